/*
 * Tests CServerSocket running the debug actor over a FakeDebugTarget that records what it is asked
 * to run or dump. The server only makes progress inside Poll, so the harness clients (curl,
 * RawClient) take the server along and poll it while waiting for replies. The tests cover the GET
 * answers for variables, trace, memory and files under a document root, Lua POSTs, and the checks
 * on Host, Origin, the token and Sec-Fetch-Site. They also cover limits on queued output,
 * deadlines, idle time, connection count and malformed requests, and listening on loopback only.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <ifaddrs.h>
#include <random>
#include <sstream>

#include "net/debug/CDebugActor.h"
#include "net/debug/ServerHarness.h"
#include "net/debug/FakeDebugTarget.h"
#include "support/TempGameFolder.h"

namespace kadrell {
namespace {

using test::curlGet;
using test::parseAnswer;
using test::RawClient;
using test::runCurl;

// A fixed 32-hex-digit token, so tests can send it and expect it back. Real servers get theirs
// from DebugAccess::newToken, tested below.
constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

std::shared_ptr<CDebugActorFactory> factoryFor(IDebugTarget& target, uint16_t port, const std::string& root = "") {
    // DebugAccess binds the port and token together; the Host and Origin checks accept only this
    // port, so the factory must be built for the port the server listens on. An empty root means
    // no document root is given.
    return std::make_shared<CDebugActorFactory>(target, root, DebugAccess(port, kToken));
}

std::string hostHeader(uint16_t port) { return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"; }

class DebugServer : public ::testing::Test {
protected:
    DebugServer() {
        // Files under site/ are served. secret.txt sits outside site/, so the traversal tests can
        // check that it never comes back.
        folder.write("site/index.html", "<p>front</p>");
        folder.write("site/js/index.html", "js front");
        folder.write("site/style.css", "p{}");
        folder.write("site/pic.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10));
        folder.write("site/photo.JPG", "jpeg bytes");
        folder.write("secret.txt", "the secret");
        target.folder = folder.path();
        target.values = {{"a", "1"}, {"b", "x\\y"}};
        // The first Poll binds and listens. Clients can connect only after it.
        server.Poll();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
    std::string host() const { return hostHeader(port); }

    const std::string tokenHeader = std::string("X-Kadrell-Token: ") + kToken;
    test::TempGameFolder folder;
    test::FakeDebugTarget target;
    uint16_t port = test::freePort();
    // Declared after target and port, so both are initialised before the server is built from
    // them.
    CServerSocket server{factoryFor(target, port, "site"), port};
};

TEST_F(DebugServer, AnswersEveryGetRequest) {
    target.positions = {{"main.iet", 12}, {"sub.iet", 3}};
    target.memory.inUse = {{"bg.png", 400}, {"ch.png", 100}};
    target.memory.cached = {{"old.png", 64}};
    target.memory.glyphAtlasBytes = 4194304;
    const struct {
        const char* path;
        const char* status;
        std::string body;
        const char* contentType;
    } cases[] = {
        {"/var", "200", "{\n\t\"a\": \"1\",\n\t\"b\": \"x\\\\y\"\n}\n", "text/html"},
        {"/var/a", "200", "1", "text/html"},
        {"/var/nosuch", "200", "undefined", "text/html"},
        {"/trace", "200", "main.iet(12): \nsub.iet(3): \n", "text/html"},
        {"/memory_layer", "200", "bg.png,400,ch.png,100,500\nold.png,64,64\n4194304\n", "text/html"},
        {"/", "200", "<p>front</p>", "text/html"},
        {"/js/", "200", "js front", "text/html"},
        {"/style.css", "200", "p{}", "text/css"},
        {"/pic.png", "200", std::string("\x89PNG\r\n\x1a\n\0\0", 10), "image/png"},
        {"/photo.JPG", "200", "jpeg bytes", "image/jpeg"},
        {"/missing.png", "404", "404 Not Found", "text/html"},
        {"/token", "200", kToken, "text/plain"},
    };
    for (const auto& c : cases) {
        const test::HttpAnswer answer = curlGet(server, c.path);
        ASSERT_TRUE(answer.ok) << c.path;
        EXPECT_EQ(answer.status, c.status) << c.path;
        EXPECT_EQ(answer.body, c.body) << c.path;
        EXPECT_NE(answer.headers.find(std::string("Content-Type: ") + c.contentType + "\r\n"), std::string::npos)
            << c.path << "\n" << answer.headers;
        // Every answer closes the connection and gives a Content-Length equal to the exact body
        // size, binary bodies included.
        EXPECT_NE(answer.headers.find("Connection: close\r\n"), std::string::npos) << c.path;
        EXPECT_NE(answer.headers.find("Content-Length: " + std::to_string(c.body.size()) + "\r\n"), std::string::npos)
            << c.path;
    }
}

TEST_F(DebugServer, DumpsTheGlyphCacheAndAnswersEmpty) {
    // The glyph cache dump needs the token. It answers with an empty body and asks the target for
    // one dump into _font_cache/.
    const test::HttpAnswer answer = parseAnswer(runCurl(server, {"-H", tokenHeader, url("/font_cache")}));
    EXPECT_EQ(answer.status, "200");
    EXPECT_EQ(answer.body, "");
    EXPECT_EQ(target.dumps, std::vector<std::string>{"_font_cache/"});
}

TEST_F(DebugServer, DateHeaderHasTheFixedForm) {
    const test::HttpAnswer answer = curlGet(server, "/var/a");
    // "Date: Mon, 07 Dec 2026 9:05:01 GMT": the hour without a leading zero.
    const std::size_t at = answer.headers.find("Date: ");
    ASSERT_NE(at, std::string::npos);
    // 6 is the length of "Date: "; the value runs to the end of that header line.
    const std::string date = answer.headers.substr(at + 6, answer.headers.find("\r\n", at) - at - 6);
    int day = 0, year = 0, hour = 0, minute = 0, second = 0;
    char weekday[4] = "", month[4] = "";
    ASSERT_EQ(std::sscanf(date.c_str(), "%3s, %2d %3s %4d %d:%2d:%2d GMT", weekday, &day, month, &year, &hour,
                          &minute, &second),
              7)
        << date;
    EXPECT_EQ(date.substr(date.size() - 4), " GMT");
    // For an hour below 10 the text must not contain " 0" plus the hour before the colon.
    EXPECT_FALSE(hour < 10 && date.find(" 0" + std::to_string(hour) + ":") != std::string::npos) << date;
}

TEST_F(DebugServer, PostsLuaAndNamesTheFunction) {
    target.luaAnswer = "done";
    // With POST /lua the body is the code and no function is named. /lua/status names the function
    // with empty code, so the target records both lists in step.
    const test::HttpAnswer chunk = parseAnswer(runCurl(server, {"-H", tokenHeader, "--data-binary", "x = 1", url("/lua")}));
    EXPECT_EQ(chunk.status, "200");
    EXPECT_EQ(chunk.body, "done");
    const test::HttpAnswer named =
        parseAnswer(runCurl(server, {"-H", tokenHeader, "-X", "POST", "-H", "Content-Length: 0", url("/lua/status")}));
    EXPECT_EQ(named.body, "done");
    EXPECT_EQ(target.luaCode, (std::vector<std::string>{"x = 1", ""}));
    EXPECT_EQ(target.luaFunctions, (std::vector<std::string>{"", "status"}));

    // A POST to any other path is answered 200 with an empty body and runs nothing, so luaCode
    // still has two entries.
    const test::HttpAnswer other = parseAnswer(runCurl(server, {"-H", tokenHeader, "--data-binary", "x = 2", url("/other")}));
    EXPECT_EQ(other.status, "200");
    EXPECT_EQ(other.body, "");
    EXPECT_EQ(target.luaCode.size(), 2u);
}

TEST_F(DebugServer, NoPathLeavesTheDocumentRoot) {
    const std::string absolute = (folder.path() / "secret.txt").string();
    // Covers plain and percent-encoded dot segments, backslashes, absolute paths, a drive-style
    // prefix and an embedded NUL. Each must get the same 404 as a missing file.
    for (const std::string& path : std::vector<std::string>{"/../secret.txt", "/%2e%2e/secret.txt", "/%2E%2e%2fsecret.txt",
                                   "/js/..%2f..%2fsecret.txt", "/..%5csecret.txt", "/%5c..%5csecret.txt",
                                   "/..\\secret.txt", "/" + absolute, "//" + absolute, "/%2f" + absolute.substr(1),
                                   "/C:%5csecret.txt", "/:root\\secret.txt", "/secret.txt%00.png"}) {
        const test::HttpAnswer answer = curlGet(server, path);
        ASSERT_TRUE(answer.ok) << path;
        EXPECT_EQ(answer.status, "404") << path;
        EXPECT_EQ(answer.body, "404 Not Found") << path;
    }
}

TEST_F(DebugServer, RefusesOtherSitesAndRequestsWithoutTheToken) {
    target.luaAnswer = "ran";
    const std::string own = std::to_string(port);
    // A port next to the server's own but different from it, for Host and Origin values that name
    // the wrong port.
    const std::string other = std::to_string(port == 49151 ? port - 1 : port + 1);
    const std::string code = "os.execute('touch pwned')";
    // Builds the curl arguments for a Lua POST carrying the given headers; each header becomes a
    // "-H" pair.
    const auto lua = [&](std::vector<std::string> headers) {
        std::vector<std::string> arguments;
        for (const std::string& header : headers) arguments.insert(arguments.end(), {"-H", header});
        arguments.insert(arguments.end(), {"--data-binary", code, url("/lua")});
        return arguments;
    };
    const auto get = [&](const std::string& header, const std::string& path) {
        return std::vector<std::string>{"-H", header, url(path)};
    };
    const struct {
        const char* what;
        std::vector<std::string> arguments;
    } refused[] = {
        {"a foreign Host", lua({"Host: evil.example:" + own, tokenHeader})},
        {"the Host of another port", lua({"Host: 127.0.0.1:" + other, tokenHeader})},
        {"a Host without the port", lua({"Host: localhost", tokenHeader})},
        {"no Host", lua({"Host:", tokenHeader})},
        {"a foreign Origin", lua({"Origin: http://evil.example", tokenHeader})},
        {"the Origin of another port", lua({"Origin: http://127.0.0.1:" + other, tokenHeader})},
        {"an https Origin", lua({"Origin: https://127.0.0.1:" + own, tokenHeader})},
        {"the null Origin", lua({"Origin: null", tokenHeader})},
        {"no token", lua({})},
        {"an empty token", lua({"X-Kadrell-Token:"})},
        {"a wrong token", lua({"X-Kadrell-Token: 0123456789abcdef0123456789abcdee"})},
        {"a token cut short", lua({"X-Kadrell-Token: 0123456789abcdef0123456789abcde"})},
        {"a token too long", lua({tokenHeader + "0"})},
        {"a glyph dump without the token", {url("/font_cache")}},
        {"a glyph dump with a wrong token", get("X-Kadrell-Token: nope", "/font_cache")},
        {"variables for a foreign Host", get("Host: evil.example:" + own, "/var")},
        {"a file for a foreign Host", get("Host: evil.example:" + own, "/style.css")},
        {"a file for a foreign Origin", get("Origin: http://evil.example", "/style.css")},
        {"the token for a foreign Host", get("Host: rebound.example:" + own, "/token")},
        {"the token for a foreign Origin", get("Origin: http://evil.example", "/token")},
        {"the token for a cross-site fetch", get("Sec-Fetch-Site: cross-site", "/token")},
        {"the token for a same-site fetch", get("Sec-Fetch-Site: same-site", "/token")},
    };
    // Every refusal is 403 and carries neither the token nor any file content (p{} is style.css).
    for (const auto& c : refused) {
        const test::HttpAnswer answer = parseAnswer(runCurl(server, c.arguments));
        EXPECT_EQ(answer.status, "403 Forbidden") << c.what;
        EXPECT_EQ(answer.body.find(kToken), std::string::npos) << c.what;
        EXPECT_EQ(answer.body.find("p{}"), std::string::npos) << c.what;
    }
    // None of the refused requests reached the target: no Lua ran and no dump was made.
    EXPECT_TRUE(target.luaCode.empty());
    EXPECT_TRUE(target.dumps.empty());

    const struct {
        const char* what;
        std::vector<std::string> arguments;
    } accepted[] = {
        {"127.0.0.1", lua({tokenHeader})},
        {"localhost", lua({"Host: localhost:" + own, tokenHeader})},
        {"a name in capitals", lua({"Host: LocalHost:" + own, tokenHeader})},
        {"the IPv6 loopback", lua({"Host: [::1]:" + own, tokenHeader})},
        {"its own Origin", lua({"Origin: http://127.0.0.1:" + own, tokenHeader})},
        {"its own Origin by name", lua({"Origin: http://localhost:" + own, tokenHeader})},
    };
    // Loopback by address, by name (in any case) and over IPv6, and the server's own Origin, are
    // all let through; each runs the code once.
    for (const auto& c : accepted) EXPECT_EQ(parseAnswer(runCurl(server, c.arguments)).body, "ran") << c.what;
    EXPECT_EQ(target.luaCode.size(), std::size(accepted));
    // A same-origin fetch gets the token, with Cache-Control no-store so it is not kept in a
    // cache.
    const test::HttpAnswer token = parseAnswer(runCurl(server, {"-H", "Sec-Fetch-Site: same-origin", url("/token")}));
    EXPECT_EQ(token.body, kToken);
    EXPECT_NE(token.headers.find("Cache-Control: no-store\r\n"), std::string::npos) << token.headers;

    // A browser asks before it sends a header of its own cross-origin; it is never told yes.
    RawClient preflight(port);
    preflight.send(server, "OPTIONS /lua HTTP/1.1\r\n" + host() +
                               "Origin: http://evil.example\r\nAccess-Control-Request-Method: POST\r\n"
                               "Access-Control-Request-Headers: x-kadrell-token\r\n\r\n");
    const std::string reply = preflight.receive(server);
    // A cross-origin preflight gets no Access-Control-Allow header of any kind and runs no code.
    EXPECT_EQ(reply.find("Access-Control-Allow"), std::string::npos) << reply;
    EXPECT_EQ(target.luaCode.size(), std::size(accepted));
}

TEST(DebugAccess, EachServerGetsAFreshRandomToken) {
    const std::optional<std::string> first = DebugAccess::newToken();
    const std::optional<std::string> second = DebugAccess::newToken();
    ASSERT_TRUE(first && second);
    // A token is 32 lowercase hex digits, and two calls give different tokens.
    EXPECT_EQ(first->size(), 32u);
    EXPECT_EQ(first->find_first_not_of("0123456789abcdef"), std::string::npos) << *first;
    EXPECT_NE(*first, *second);
}

TEST_F(DebugServer, APeerThatDoesNotReadCannotPileUpAnswers) {
    // Each "/var" answer is a quarter of a megabyte; a peer sends a thousand of them in one go
    // and reads nothing.
    target.values["big"] = std::string(256 * 1024, 'x');
    // One answer's size is estimated as the variable list text plus 200 bytes for the status line
    // and headers.
    const std::size_t answerSize = variableListText(target.values).size() + 200;
    const uint16_t slowPort = test::freePort();
    // The fourth argument is the request deadline, 1500 ms here, with the idle timeout left at its
    // default.
    CServerSocket slow(factoryFor(target, slowPort), slowPort, CServerSocket::kIdleTimeout,
                       std::chrono::milliseconds(1500));
    slow.Poll();
    std::string requests;
    for (int i = 0; i < 1000; ++i) requests += "GET /var HTTP/1.1\r\n" + hostHeader(slowPort) + "\r\n";
    RawClient greedy(slowPort);
    greedy.send(slow, requests);
    std::size_t most = 0;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500)) {
        slow.Poll();
        most = std::max(most, slow.queuedBytes());
    }
    EXPECT_GT(most, 0u);
    // The queue may pass kMaxQueuedOutput by at most one whole answer, so a thousand pipelined
    // requests cannot pile up a thousand answers.
    EXPECT_LE(most, CActor::kMaxQueuedOutput + answerSize);
    // Answers it does not take count against the request's deadline.
    while (slow.connectionCount() > 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) slow.Poll();
    // The peer that reads nothing is dropped once the request deadline passes, well inside the
    // five seconds allowed.
    EXPECT_EQ(slow.connectionCount(), 0u);

    // A peer that reads gets every pipelined answer, in order, however many there are.
    RawClient reader(port);
    std::string many;
    // Requests alternate between b (even i) and a (odd i), so the answers must alternate "x\y" and
    // "1" in the same order.
    for (int i = 0; i < 300; ++i) many += "GET /var/" + std::string(i % 2 ? "a" : "b") + " HTTP/1.1\r\n" + host() + "\r\n";
    reader.send(server, many);
    const std::string all = reader.receive(server, std::chrono::milliseconds(3000));
    std::size_t answers = 0;
    // Splits the stream at each status line. The last answer runs to the end of the text, because
    // substr with npos takes everything left.
    for (std::size_t at = all.find("HTTP/1.1 "); at != std::string::npos; at = all.find("HTTP/1.1 ", at + 1)) {
        const std::size_t next = all.find("HTTP/1.1 ", at + 1);
        EXPECT_EQ(parseAnswer(all.substr(at, next == std::string::npos ? next : next - at)).body,
                  answers % 2 ? "1" : "x\\y")
            << answers;
        ++answers;
    }
    EXPECT_EQ(answers, 300u);
}

TEST(ServerSocket, PeersThatDripBytesLoseTheirPlaceAtTheDeadline) {
    const uint16_t port = test::freePort();
    test::FakeDebugTarget target;
    target.values = {{"a", "1"}};
    // Request deadline 400 ms. Sending 16 bytes 50 ms apart takes about 800 ms, so no peer
    // finishes its request in time.
    CServerSocket server(factoryFor(target, port), port, CServerSocket::kIdleTimeout, std::chrono::milliseconds(400));
    server.Poll();
    // Every place is taken by a peer that sends a byte of its request every 50 ms: never idle,
    // never done.
    std::vector<std::unique_ptr<RawClient>> drips;
    // One peer for each place the server has, so a newcomer can be served only if the drippers are
    // dropped.
    for (std::size_t i = 0; i < CServerSocket::kMaxConnections; ++i) {
        drips.push_back(std::make_unique<RawClient>(port));
        server.Poll();
    }
    const std::string request = "GET /var/a HTTP/1.1\r\n" + hostHeader(port);
    // Only the first 16 bytes are ever sent, less than the request line, so no request completes;
    // each byte still counts as activity.
    for (std::size_t byte = 0; byte < 16; ++byte) {
        for (auto& drip : drips) drip->send(server, request.substr(byte, 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (int i = 0; i < 5; ++i) server.Poll();
    EXPECT_EQ(server.connectionCount(), 0u);
    // After the drippers are gone, a new client is served normally.
    EXPECT_EQ(curlGet(server, "/var/a").body, "1");
}

TEST_F(DebugServer, ListensOnLoopbackOnly) {
    ASSERT_TRUE(server.listening());
    for (const int socket : server.listeningSockets()) {
        sockaddr_storage address{};
        socklen_t size = sizeof address;
        ASSERT_EQ(::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size), 0);
        if (address.ss_family == AF_INET) {
            // Each IPv4 socket must be bound to 127.0.0.1.
            EXPECT_EQ(ntohl(reinterpret_cast<sockaddr_in&>(address).sin_addr.s_addr), INADDR_LOOPBACK);
        } else {
            ASSERT_EQ(address.ss_family, AF_INET6);
            const in6_addr& v6 = reinterpret_cast<sockaddr_in6&>(address).sin6_addr;
            EXPECT_TRUE(IN6_IS_ADDR_LOOPBACK(&v6));
            int only = 0;
            socklen_t onlySize = sizeof only;
            ::getsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &only, &onlySize);
            // IPV6_V6ONLY set to 1 keeps the IPv6 loopback socket from also taking IPv4
            // connections.
            EXPECT_EQ(only, 1);
        }
    }

    // What the kernel lists as listening on the port: loopback addresses only.
    char portHex[8];
    // The port as four uppercase hex digits, the form the local address column of /proc/net/tcp
    // uses after the colon.
    std::snprintf(portHex, sizeof portHex, "%04X", port);
    int found = 0;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            // Keeps only the rows for listening sockets on this port; the first line of each table
            // is its header, read and dropped above.
            if (state != "0A" || local.substr(local.find(':') + 1) != portHex) continue;
            ++found;
            const std::string host = local.substr(0, local.find(':'));
            // The two accepted values are the IPv4 and IPv6 loopback addresses as these tables
            // print them.
            EXPECT_TRUE(host == "0100007F" || host == "00000000000000000000000001000000") << table << " " << host;
        }
    }
    EXPECT_GE(found, 1);

    // And a connection to one of this machine's other addresses is refused.
    ifaddrs* interfaces = nullptr;
    ASSERT_EQ(::getifaddrs(&interfaces), 0);
    for (ifaddrs* entry = interfaces; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        sockaddr_in address = reinterpret_cast<sockaddr_in&>(*entry->ifa_addr);
        if ((ntohl(address.sin_addr.s_addr) >> 24) == 127) continue;
        address.sin_port = htons(port);
        const int client = ::socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_NE(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << entry->ifa_name;
        ::close(client);
    }
    ::freeifaddrs(interfaces);
}

TEST_F(DebugServer, ReadsRequestsSplitAcrossReceivesAndSeveralInOne) {
    target.luaAnswer = "ran";
    RawClient split(port);
    // The request is cut in the middle of the Content-Length header name, so the reader must keep
    // the partial header line across receives.
    split.send(server, "POST /lua HTTP/1.1\r\n" + host() + tokenHeader + "\r\nContent-Le");
    split.receive(server, std::chrono::milliseconds(50));
    split.send(server, "ngth: 5\r\n\r\nx");
    // Only one of the five body bytes has arrived, so nothing may be answered yet.
    EXPECT_EQ(split.receive(server, std::chrono::milliseconds(50)), "");
    split.send(server, " = 1");
    const test::HttpAnswer answer = parseAnswer(split.receive(server));
    EXPECT_EQ(answer.body, "ran");
    EXPECT_EQ(target.luaCode, std::vector<std::string>{"x = 1"});

    RawClient pipelined(port);
    // The second request has a header continued on a folded line starting with spaces; it must
    // still be read, along with the Host that follows it.
    pipelined.send(server, "GET /var/a HTTP/1.1\r\n" + host() + "\r\nGET /var/b HTTP/1.1\r\nX-Long: a\r\n  folded\r\n" +
                               host() + "\r\n");
    const std::string both = pipelined.receive(server);
    const std::size_t second = both.find("HTTP/1.1 ", 1);
    ASSERT_NE(second, std::string::npos) << both;
    EXPECT_EQ(parseAnswer(both.substr(0, second)).body, "1");
    EXPECT_EQ(parseAnswer(both.substr(second)).body, "x\\y");
}

TEST_F(DebugServer, HostileRequestsGetAnErrorOrNothingAndTheServerGoesOn) {
    // Requests that pass the access checks, so the reader's own limits are what answers.
    const std::string post = "POST /lua HTTP/1.1\r\n" + host() + tokenHeader + "\r\n";
    const struct {
        const char* what;
        std::string request;
        const char* status; // "" for no answer
    } cases[] = {
        {"huge path", "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\n\r\n", "414 URI Too Long"},
        {"huge header", "GET / HTTP/1.1\r\nX: " + std::string(100000, 'b') + "\r\n\r\n", "431 Request Header Fields Too Large"},
        {"endless headers", "GET / HTTP/1.1\r\n" + [] {
             std::string lines;
             for (int i = 0; i < 1000; ++i) lines += "X-" + std::to_string(i) + ": v\r\n";
             return lines;
         }(), "431 Request Header Fields Too Large"},
        {"length not a number", post + "Content-Length: abc\r\n\r\n", "400 Bad Request"},
        {"negative length", post + "Content-Length: -5\r\n\r\n", "400 Bad Request"},
        {"gigabyte length", post + "Content-Length: 4000000000\r\n\r\n", "413 Payload Too Large"},
        {"overflowing length", post + "Content-Length: 99999999999999999999999\r\n\r\n", "413 Payload Too Large"},
        {"no length", post + "\r\nx = 1", "411 Length Required"},
        {"other method", "DELETE / HTTP/1.1\r\n\r\n", ""},
        {"endless method", std::string(5000, 'G'), ""},
        {"CR without LF", "GET / HTTP/1.1\rX\r\n\r\n", ""},
    };
    for (const auto& c : cases) {
        RawClient client(port);
        client.send(server, c.request);
        const std::string reply = client.receive(server, std::chrono::milliseconds(2000));
        // A case with a status must get exactly that answer; one with an empty status must get no
        // bytes at all.
        if (*c.status) EXPECT_EQ(parseAnswer(reply).status, c.status) << c.what;
        else EXPECT_EQ(reply, "") << c.what;
        // Whether answered or not, the server closes each of these connections.
        EXPECT_TRUE(client.closedByServer()) << c.what;
    }
    EXPECT_TRUE(target.luaCode.empty());

    // Fixed seed, so the 50 rounds of 1 to 6000 random bytes are the same on every run.
    std::mt19937 random(22);
    for (int round = 0; round < 50; ++round) {
        std::string noise(1 + random() % 6000, '\0');
        for (char& c : noise) c = static_cast<char>(random());
        RawClient client(port);
        client.send(server, noise);
        client.receive(server, std::chrono::milliseconds(5));
    }
    // After all the noise, the server still answers a normal request.
    EXPECT_EQ(curlGet(server, "/var/a").body, "1");
}

TEST_F(DebugServer, AFloodOfConnectionsCannotStopIt) {
    std::vector<std::unique_ptr<RawClient>> idle;
    // Twenty more peers than the server has places. The count must stay at or below
    // kMaxConnections, and a later client must still be served once some peers go.
    for (std::size_t i = 0; i < CServerSocket::kMaxConnections + 20; ++i) {
        idle.push_back(std::make_unique<RawClient>(port));
        server.Poll();
    }
    for (int i = 0; i < 5; ++i) server.Poll();
    EXPECT_LE(server.connectionCount(), CServerSocket::kMaxConnections);
    idle.resize(10); // some peers leave, making room again
    for (int i = 0; i < 5; ++i) server.Poll();
    EXPECT_EQ(curlGet(server, "/var/a").body, "1");
}

TEST(ServerSocket, TheBaseActorEchoes) {
    const uint16_t port = test::freePort();
    // The base CActorFactory's actor sends back what it receives.
    CServerSocket server(std::make_shared<CActorFactory>(), port);
    server.Poll();
    RawClient client(port);
    client.send(server, "hello");
    EXPECT_EQ(client.receive(server, std::chrono::milliseconds(200)), "hello");
}

TEST(ServerSocket, SilentConnectionsAreClosed) {
    const uint16_t port = test::freePort();
    test::FakeDebugTarget target;
    // Idle timeout 100 ms. The talking peer sends every 60 ms, so it is never idle that long,
    // while the silent peer is dropped.
    CServerSocket server(factoryFor(target, port), port, std::chrono::milliseconds(100));
    server.Poll();
    RawClient silent(port);
    RawClient talking(port);
    for (int i = 0; i < 5; ++i) server.Poll();
    EXPECT_EQ(server.connectionCount(), 2u);
    for (int i = 0; i < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        talking.send(server, "GET /var/a HTTP/1.1\r\n" + hostHeader(port) + "\r\n");
    }
    silent.receive(server, std::chrono::milliseconds(100));
    EXPECT_TRUE(silent.closedByServer());
    EXPECT_FALSE(talking.closedByServer());
    EXPECT_EQ(server.connectionCount(), 1u);
}

TEST(ServerSocket, ABusyPortFailsQuietlyAndIsTriedAgain) {
    const uint16_t port = test::freePort();
    test::FakeDebugTarget target;
    CServerSocket first(factoryFor(target, port), port);
    // Poll returns false when it succeeds, and here that success includes binding the port.
    ASSERT_FALSE(first.Poll());
    CServerSocket second(factoryFor(target, port), port);
    EXPECT_TRUE(second.Poll());
    // A port already in use makes Poll return true with BindFailed instead of throwing.
    EXPECT_EQ(second.errorLocation(), CServerSocket::BindFailed);
    first.Close();
    // Each Poll tries the bind again, so once the first server closes, the second takes the port.
    EXPECT_FALSE(second.Poll());
    EXPECT_TRUE(second.listening());
}

} // namespace
} // namespace kadrell
