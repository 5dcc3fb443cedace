// The debug server's answer time over loopback: "/var" with 10,000 variables against one
// variable ("/var/NAME", the fixed cost of a request) and a 16.7 ms frame.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "data/variables/CKadrellVariables.h"
#include "net/debug/CDebugActor.h"
#include "net/debug/CServerSocket.h"

using namespace kadrell;

namespace {

// What the engine's target does for variables, over a store of its own.
class StoreTarget : public IDebugTarget {
public:
    // The store the debug target answers from; Server's constructor fills it before any request is
    // made.
    CKadrellVariables store;
    // Builds a new map from the whole store on every call, so its cost grows with the number of
    // variables held.
    std::map<std::string, std::string> variables() override {
        std::map<std::string, std::string> all;
        store.ListVariables(all);
        return all;
    }
    // Returns nullopt when the name is not in the store, otherwise the value's string form.
    std::optional<std::string> variable(const std::string& name) override {
        const CVariant* value = store.Find(name);
        if (!value) return std::nullopt;
        return value->GetString();
    }
    // The rest of the interface answers empty or false, so only variable lookups carry work here.
    std::vector<TracePosition> trace() override { return {}; }
    PictureMemory pictureMemory() override { return {}; }
    void dumpGlyphCache(const std::string&) override {}
    bool readDocument(const std::string&, const std::string&, std::string&) override { return false; }
    std::string runLua(const std::string&, const std::string&) override { return {}; }
};

// Owns the target, the listening socket and one loopback client connection, which ask() reuses for
// every request.
struct Server {
    StoreTarget target;
    uint16_t port = 0;
    std::unique_ptr<CServerSocket> socket;
    int client = -1;

    // Variable names are zero-padded to five digits, so i = 5000 gives "f.variable05000", the name
    // BM_OneVarOf10000 asks for; odd i store two lines of text, even i store "12345".
    explicit Server(int variables) {
        char name[32];
        for (int i = 0; i < variables; ++i) {
            std::snprintf(name, sizeof name, "f.variable%05d", i);
            target.store.SetString(name, i % 2 ? "a line of text\nand another" : "12345");
        }
        // Tries ports 40000 to 40099 and keeps the first one for which Poll() returns false.
        for (port = 40000; port < 40100; ++port) {
            // A new factory is made for each attempt because each one is moved into its socket;
            // DebugAccess is given the same port.
            auto factory = std::make_shared<CDebugActorFactory>(target, "", DebugAccess(port, "token"));
            socket = std::make_unique<CServerSocket>(std::move(factory), port);
            if (!socket->Poll()) break;
        }
        // Made non-blocking after connecting, so recv() in ask() returns at once when nothing has
        // arrived and the loop can poll the server again.
        client = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::fcntl(client, F_SETFL, O_NONBLOCK);
        socket->Poll();
    }
    ~Server() { ::close(client); }

    // One request and its whole answer, the server polled as a frame would poll it.
    std::size_t ask(const std::string& path) {
        const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
        ::send(client, request.data(), request.size(), MSG_NOSIGNAL);
        std::string answer;
        // Stays npos until the header is complete; then it becomes the header end plus 4 plus
        // Content-Length. A header ending at offset 100 with Content-Length 50 gives 154.
        std::size_t needed = std::string::npos;
        char buffer[65536];
        while (answer.size() < needed) {
            socket->Poll();
            // When no data is ready, recv() returns a negative value, nothing is appended, and the
            // loop polls again.
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n > 0) answer.append(buffer, static_cast<std::size_t>(n));
            const std::size_t head = answer.find("\r\n\r\n");
            if (needed == std::string::npos && head != std::string::npos) {
                const std::size_t length = answer.find("Content-Length: ");
                // std::stoul reads the digits after "Content-Length: " and stops at the following
                // "\r".
                needed = head + 4 + std::stoul(answer.substr(length + 16));
            }
        }
        // The count includes the header bytes, not only the body.
        return answer.size();
    }
};

void BM_VarList10000(benchmark::State& state) {
    Server server(10000);
    std::size_t bytes = 0;
    // The server and its 10,000 variables are built once, outside the timed loop; each iteration
    // is one full request and answer, and the size of the last answer is reported.
    for (auto _ : state) bytes = server.ask("/var");
    state.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_VarList10000)->Unit(benchmark::kMillisecond);

void BM_OneVarOf10000(benchmark::State& state) {
    Server server(10000);
    for (auto _ : state) benchmark::DoNotOptimize(server.ask("/var/f.variable05000"));
}
BENCHMARK(BM_OneVarOf10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
