// The debug server and the debugger link inside a running engine: started by the debug tag,
// polled by the frame, answering from the game's variables, positions, files and Lua.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <unistd.h>

#include "net/debug/CProcessCommunication.h"
#include "net/debug/CServerSocket.h"
#include "net/debug/ServerHarness.h"
#include "net/debug/tags/CDebugService.h"
#include "script/EngineFixture.h"

namespace kadrell {
namespace {

using test::parseAnswer;
using test::runCurl;

// Records each chunk and each hook call. `chunkFails` makes every chunk fail with a Lua-style
// error message, `callHook` fails only for "missing", and `responseText` returns whatever
// `response` holds.
class FakeLua : public ILuaService {
public:
    std::vector<std::string> chunks, calls;
    bool chunkFails = false;
    std::string response;
    bool runChunk(const std::string& code, std::string& output) override {
        chunks.push_back(code);
        output = chunkFails ? "[string \"x\"]:1: syntax error" : "";
        return !chunkFails;
    }
    bool callHook(const std::string& function, std::string& error) override {
        calls.push_back(function);
        if (function == "missing") {
            error = "no such function";
            return false;
        }
        return true;
    }
    std::string responseText() override { return response; }
};

// Installs a debug service bound to `linkName` in the engine and binds a `var` tag that sets a
// string variable, so scripts can prepare state that the server then reports.
class EngineDebug : public test::EngineFixture {
protected:
    std::string logText() const {
        std::string text;
        for (const std::string& line : log) text += line + "\n";
        return text;
    }
    EngineDebug() {
        auto service = std::make_unique<CDebugService>(engine, std::weak_ptr<CSurfaceManager>(), linkName);
        // A raw view of the engine-owned service. A test that replaces the service must refresh
        // this pointer, as the port test does.
        debug = service.get();
        engine.services().debug = std::move(service);
        engine.tags().bind("var", [this](CScriptBlock& block, bool) {
            engine.variables().SetString(block.get("name"), block.get("data"));
        });
    }
    test::HttpAnswer request(const std::vector<std::string>& arguments) {
        // runCurl runs `frame()` while curl waits, because the server is polled from the frame and
        // answers nothing without it.
        return parseAnswer(runCurl([this] { frame(); }, arguments));
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
    std::string tokenHeader() const { return "X-Kadrell-Token: " + debug->token(); }

    const std::string linkName = "KadrellTest_" + std::to_string(::getpid()) + "_engine";
    uint16_t port = test::freePort();
    CDebugService* debug = nullptr;
};

// Ports 80 and 1023 lie below the range, and 49152 and 65535 lie above it. "abc" is not a number,
// so it starts no server either.
TEST_F(EngineDebug, TheTagStartsTheServerOnlyOnPortsFrom1024To49151) {
    const struct {
        const char* port;
        int started; // 0: none
    } cases[] = {{"80", 0}, {"1023", 0}, {"1024", 1024}, {"49151", 49151}, {"49152", 0}, {"65535", 0}, {"abc", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        // A fresh service for each case, so a server started by an earlier case cannot satisfy a
        // later one.
        engine.services().debug = std::make_unique<CDebugService>(engine, std::weak_ptr<CSurfaceManager>(), linkName);
        debug = static_cast<CDebugService*>(engine.services().debug.get());
        engine.scripts().clear();
        boot(std::string("[debug server=") + c.port + " server_root=site]\n[stop]\n");
        frame();
        if (c.started) {
            ASSERT_NE(debug->server(), nullptr);
            EXPECT_EQ(debug->server()->port(), c.started);
        } else {
            EXPECT_EQ(debug->server(), nullptr);
        }
    }
}

TEST_F(EngineDebug, AnswersFromTheRunningGame) {
    boot("[var name=f.hero data=Aki]\n[call file=sub.iet]\n[exit]\n",
         {{"sub.iet", "; a subroutine\n[debug server=" + std::to_string(port) + " server_root=site]\n[stop]\n[return]\n"},
          {"site/index.html", "<title>debug</title>"}});
    frame();
    ASSERT_NE(debug->server(), nullptr) << logText();
    // Set after boot; the /var listing below must show it with the newline escaped as \n.
    engine.variables().SetString("t.note", "two\nlines");

    EXPECT_EQ(request({url("/var/f.hero")}).body, "Aki");
    EXPECT_EQ(request({url("/var/f.nobody")}).body, "undefined");
    const std::string all = request({url("/var")}).body;
    EXPECT_NE(all.find("\n\t\"f.hero\": \"Aki\""), std::string::npos) << all;
    EXPECT_NE(all.find("\n\t\"t.note\": \"two\\nlines\""), std::string::npos) << all;
    // Each position names the block that runs next there.
    EXPECT_EQ(request({url("/trace")}).body, "sub.iet(4): \nmain.iet(3): \n");
    const test::HttpAnswer memory = request({url("/memory_layer")});
    EXPECT_EQ(memory.body.substr(0, 4), "0\n0\n") << memory.body;
    EXPECT_EQ(request({url("/")}).body, "<title>debug</title>");
    // A path that climbs above server_root gets 404, not main.iet.
    EXPECT_EQ(request({url("/../main.iet")}).status, "404");
}

// A bodyless POST to /lua/name still runs an empty chunk before it calls the function, hence the
// two "" entries. When the chunk fails, its error is the answer and "status" is not called, so
// `calls` ends with "missing".
TEST_F(EngineDebug, LuaPostsRunThroughTheLuaService) {
    auto lua = std::make_unique<FakeLua>();
    FakeLua& fake = *lua;
    engine.services().lua = std::move(lua);
    boot("[debug server=" + std::to_string(port) + "]\n[stop]\n");
    frame();

    EXPECT_EQ(request({"-H", tokenHeader(), "--data-binary", "x = 1", url("/lua")}).body, "");
    fake.response = "status text";
    EXPECT_EQ(request({"-H", tokenHeader(), "-X", "POST", "-H", "Content-Length: 0", url("/lua/status")}).body,
              "status text");
    EXPECT_EQ(request({"-H", tokenHeader(), "-X", "POST", "-H", "Content-Length: 0", url("/lua/missing")}).body,
              "no such function");
    fake.chunkFails = true;
    EXPECT_EQ(request({"-H", tokenHeader(), "--data-binary", "x = = 1", url("/lua/status")}).body,
              "[string \"x\"]:1: syntax error");
    EXPECT_EQ(fake.chunks, (std::vector<std::string>{"x = 1", "", "", "x = = 1"}));
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"status", "missing"}));
}

// With no Lua service installed, the POST is answered with a message instead.
TEST_F(EngineDebug, WithoutLuaAPostSaysSo) {
    boot("[debug server=" + std::to_string(port) + "]\n[stop]\n");
    frame();
    EXPECT_EQ(request({"-H", tokenHeader(), "--data-binary", "x = 1", url("/lua")}).body, "Lua is not available");
}

// The token (32 characters) is logged and can be read from /token without itself. A POST to /lua
// without it gets 403 and runs nothing, and /font_cache without it gets 403 and writes nothing;
// with the token, /font_cache writes _font_cache/index.dat.
TEST_F(EngineDebug, TheLogAnnouncesTheServerWithItsTokenAndOnlyRequestsWithItChangeTheGame) {
    auto lua = std::make_unique<FakeLua>();
    FakeLua& fake = *lua;
    engine.services().lua = std::move(lua);
    boot("[debug server=" + std::to_string(port) + "]\n[stop]\n");
    frame();
    ASSERT_EQ(debug->token().size(), 32u);
    EXPECT_TRUE(logged("debug server on http://127.0.0.1:" + std::to_string(port) + "/ token " + debug->token()))
        << logText();
    EXPECT_EQ(request({url("/token")}).body, debug->token());

    EXPECT_EQ(request({"--data-binary", "x = 1", url("/lua")}).status, "403 Forbidden");
    EXPECT_EQ(request({url("/font_cache")}).status, "403 Forbidden");
    EXPECT_TRUE(fake.chunks.empty());
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "_font_cache"));
    EXPECT_EQ(request({"-H", tokenHeader(), url("/font_cache")}).status, "200");
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "_font_cache" / "index.dat"));

    // Another run has a token of its own; one server moved to another port keeps it.
    const std::string first = debug->token();
    // A second service makes a token of its own, while restarting an existing service on a new
    // port keeps the one it has.
    CDebugService other(engine, std::weak_ptr<CSurfaceManager>(), linkName);
    other.startServer(test::freePort(), "");
    EXPECT_NE(other.token(), first);
    debug->startServer(test::freePort(), "");
    EXPECT_EQ(debug->token(), first);
}

// The root "ui" is itself a link. Links that stay inside are served, each link leading out gets
// 404 with body "404 Not Found", and names are matched without regard to case.
TEST_F(EngineDebug, FilesAreServedOnlyFromInsideTheRoot) {
    namespace fs = std::filesystem;
    folder.write("tools/ui/index.html", "<title>debug</title>");
    folder.write("secret.txt", "the secret");
    fs::create_directory_symlink("tools/ui", folder.path() / "ui");   // the root itself is a link
    fs::create_symlink("index.html", folder.path() / "tools/ui/start.html");
    fs::create_symlink("../../secret.txt", folder.path() / "tools/ui/leak.txt");
    fs::create_symlink(folder.path() / "secret.txt", folder.path() / "tools/ui/absolute.txt");
    fs::create_directory_symlink("../..", folder.path() / "tools/ui/up");
    fs::create_symlink("/etc/passwd", folder.path() / "tools/ui/passwd");
    boot("[debug server=" + std::to_string(port) + " server_root=ui]\n[stop]\n");
    frame();
    const struct {
        const char* path;
        const char* status;
        const char* body;
    } cases[] = {
        {"/", "200", "<title>debug</title>"},
        {"/start.html", "200", "<title>debug</title>"},
        {"/INDEX.HTML", "200", "<title>debug</title>"}, // names as a game made on Windows spells them
        {"/leak.txt", "404", "404 Not Found"},
        {"/absolute.txt", "404", "404 Not Found"},
        {"/up/secret.txt", "404", "404 Not Found"},
        {"/passwd", "404", "404 Not Found"},
    };
    for (const auto& c : cases) {
        const test::HttpAnswer answer = request({url(c.path)});
        EXPECT_EQ(answer.status, c.status) << c.path;
        EXPECT_EQ(answer.body, c.body) << c.path;
    }
}

TEST_F(EngineDebug, DebugModeTwoStreamsTheLogToTheDebuggerAndSaysExitAtTheEnd) {
    CDebuggerLink debugger(linkName);
    ASSERT_TRUE(debugger.ready()) << debugger.error();
    std::vector<std::string> received;
    // Replies after each message; the reader stops at the 5-byte "EXIT" (with its NUL) or after
    // 3000 with nothing received.
    std::thread reader([&] {
        std::string message;
        while (debugger.receive(message, 3000)) {
            received.push_back(message);
            debugger.reply();
            if (message == std::string("EXIT", 5)) return;
        }
    });
    boot("[debug mode=2 level=1]\n[debugprint level=1 data=first]\n[debugprint level=1 data=second]\n"
         "[debugprint level=2 data=hidden]\n[stop]\n");
    frames_(3);
    // Destroying the service makes it send EXIT, which ends the reader thread.
    engine.services().debug.reset();
    reader.join();

    ASSERT_GE(received.size(), 2u);
    // Both prints arrive batched in one message ending in a NUL byte. The level-2 print is
    // filtered out by level=1.
    EXPECT_EQ(received.front(), "main.iet(2): first\nmain.iet(3): second\n" + std::string(1, '\0'));
    EXPECT_EQ(received.back(), std::string("EXIT", 5));
    EXPECT_FALSE(logged("first")); // it went to the debugger, not the console
}

TEST_F(EngineDebug, DebugModeTwoWithoutADebuggerKeepsTheUsualLog) {
    boot("[debug mode=2 level=1]\n[debugprint level=1 data=\"still here\"]\n[stop]\n");
    frames_(2);
    EXPECT_TRUE(logged("still here"));
}

// The link is opened only after the game has started, and the loop polls it for up to 400 frames
// with a zero timeout until the print arrives.
TEST_F(EngineDebug, ADebuggerStartedLaterIsFound) {
    boot("[debug mode=2 level=1]\n[wait time=3000]\n[debugprint level=1 data=later]\n[stop]\n");
    frames_(2);
    CDebuggerLink debugger(linkName);
    ASSERT_TRUE(debugger.ready());
    std::string message;
    for (int i = 0; i < 400 && message.empty(); ++i) {
        frame();
        if (debugger.receive(message, 0)) debugger.reply();
    }
    EXPECT_EQ(message, "main.iet(3): later\n" + std::string(1, '\0'));
}

TEST_F(EngineDebug, ADebuggerThatGoesAwayIsReplacedByTheNextOne) {
    boot("[debug mode=2 level=1]\n[debugprint level=1 data=first]\n[wait time=8000]\n"
         "[debugprint level=1 data=second]\n[stop]\n");
    std::string message;
    {
        CDebuggerLink gone(linkName);
        frames_(3);
        ASSERT_TRUE(gone.receive(message, 1000)); // and never answers
    }
    CDebuggerLink next(linkName);
    ASSERT_TRUE(next.ready());
    message.clear();
    for (int i = 0; i < 700 && message.find("second") == std::string::npos; ++i) {
        frame();
        if (next.receive(message, 0)) next.reply();
    }
    EXPECT_EQ(message, "main.iet(4): second\n" + std::string(1, '\0'));
}

} // namespace
} // namespace kadrell
