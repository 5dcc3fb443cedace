// The debug server's request reader: any bytes, cut into receives at any points, must end in
// answers or a closed connection, never in a crash, a read past a buffer or unbounded memory.
// Requests reach the handlers only with "Host: 127.0.0.1:8080" (and "X-Kadrell-Token: t" for
// Lua posts and the glyph dump); a corpus should hold such requests.
#include <cstddef>
#include <cstdint>
#include <sys/socket.h>
#include <unistd.h>

#include "net/debug/CDebugActor.h"
#include "net/debug/DocumentPath.h"

namespace {

class NullTarget : public kadrell::IDebugTarget {
public:
    std::map<std::string, std::string> variables() override { return {{"a", "1"}, {"b", "x\\y\n"}}; }
    std::optional<std::string> variable(const std::string& name) override {
        if (name == "a") return std::string("1");
        return std::nullopt;
    }
    std::vector<TracePosition> trace() override { return {{"main.iet", 1}}; }
    PictureMemory pictureMemory() override { return {}; }
    void dumpGlyphCache(const std::string&) override {}
    bool readDocument(const std::string& root, const std::string& relative, std::string& bytes) override {
        bytes = kadrell::underRoot(root, relative); // no disk: the name the guard let through
        return relative.find("..") == std::string::npos && relative.find(':') == std::string::npos;
    }
    std::string runLua(const std::string& code, const std::string&) override { return code.substr(0, 16); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    NullTarget target;
    // Answers go out through a socket pair and are thrown away, so requests held back while
    // answers wait are read too.
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sockets) != 0) return 0;
    kadrell::CDebugActor actor(sockets[0], "127.0.0.1", target, "root", kadrell::DebugAccess(8080, "t"));
    const auto takeAnswers = [&] {
        char sink[65536];
        while (actor.queuedBytes() > 0 && !actor.sendQueued())
            while (::read(sockets[1], sink, sizeof sink) > 0) {
            }
    };
    // The first byte picks the receive size, so requests are split everywhere.
    const size_t piece = 1 + data[0] % 64;
    for (size_t offset = 1; offset < size; offset += piece) {
        const size_t length = std::min(piece, size - offset);
        if (actor.OnReceive(reinterpret_cast<const char*>(data + offset), length)) break;
        takeAnswers();
        if (actor.OnSent()) break;
    }
    ::close(sockets[0]);
    ::close(sockets[1]);
    return 0;
}
