// kadrell-debugger against a headless run of the engine: the log of debug mode 2 reaches the
// tool over the link, commands typed into the tool reach the game's debug server (Lua with the
// server's token), and the tool ends with the game.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "net/debug/ServerHarness.h"
#include "support/TempGameFolder.h"

namespace kadrell {
namespace {

// A program of the build run with its standard input and output on pipes.
class Child {
public:
    // Starts `program` from the build folder (KADRELL_BINARY_DIR, or the current directory when
    // that is unset) with `path` as argv[0]. In the forked child, standard input comes from one
    // pipe, and standard output and standard error both go to a second pipe, so `output()` holds
    // both streams. KADRELL_DEBUG_LINK is set to `linkName`, then `environment` is applied. If
    // execv fails, the child exits with 127.
    Child(const std::string& program, std::vector<std::string> arguments, const std::string& linkName,
          const std::vector<std::pair<std::string, std::string>>& environment = {}) {
        const char* buildDir = std::getenv("KADRELL_BINARY_DIR");
        const std::string path = std::string(buildDir ? buildDir : ".") + "/" + program;
        arguments.insert(arguments.begin(), path);
        int in[2], out[2];
        // When a pipe cannot be made, no child is started and `m_pid` stays -1, so the destructor
        // sends no signal.
        if (::pipe(in) != 0 || ::pipe(out) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);
            ::close(in[1]);
            ::close(out[0]);
            ::setenv("KADRELL_DEBUG_LINK", linkName.c_str(), 1);
            // These entries are set after KADRELL_DEBUG_LINK, so an entry with that name replaces
            // `linkName`.
            for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
            std::vector<char*> argv;
            // execv takes mutable `char*`; these pointers stay valid because `arguments` lives
            // until execv replaces the process.
            for (std::string& argument : arguments) argv.push_back(argument.data());
            argv.push_back(nullptr);
            ::execv(path.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        // The parent keeps only the write end of standard input and the read end of the output.
        // Its copy of the output's write end is closed, so reads see end of file once the child is
        // gone.
        m_in = in[1];
        // Non-blocking, so `read()` returns as soon as the pipe is empty instead of stalling the
        // polling loops.
        m_out = out[0];
        ::fcntl(m_out, F_SETFL, O_NONBLOCK);
    }
    // A child that `wait()` never reaped gets SIGTERM and is reaped here, so a failed assertion
    // leaves no program running.
    ~Child() {
        if (m_pid > 0 && !m_exited) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_in >= 0) ::close(m_in);
        if (m_out >= 0) ::close(m_out);
    }
    // The write's result is discarded. Text is sent exactly as given, so callers end each command
    // with "\n" themselves.
    void type(const std::string& text) { (void)!::write(m_in, text.data(), text.size()); }
    // Gathers output until it holds `text` (true) or `seconds` pass.
    bool waitFor(const std::string& text, int seconds = 20) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        // The search covers all output gathered so far, never just new output. Waiting again for
        // text that was already seen succeeds at once.
        while (m_output.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            read();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    // The exit status, waiting up to `seconds`; -1 when it did not end.
    int wait(int seconds = 20) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        int status = 0;
        // Output is drained on every pass so the child cannot stall on a full pipe while this loop
        // waits for it to end.
        while (std::chrono::steady_clock::now() < deadline) {
            read();
            // With WNOHANG, waitpid returns 0 while the child still runs; the loop then sleeps 10
            // ms and tries again.
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                // Marks the child as reaped, so the destructor neither kills nor waits for it
                // again.
                m_exited = true;
                // Picks up whatever the child wrote just before it ended.
                read();
                // A child ended by a signal reports -1, the same value as a timeout.
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    const std::string& output() const { return m_output; }

private:
    // Loops until `::read` returns 0 at end of file or -1 when the non-blocking pipe is empty.
    void read() {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(m_out, buffer, sizeof buffer)) > 0) m_output.append(buffer, static_cast<std::size_t>(n));
    }
    pid_t m_pid = -1;
    int m_in = -1, m_out = -1;
    bool m_exited = false;
    // Everything the child has written; it is only appended to, never trimmed.
    std::string m_output;
};

// The tool is started first and waits. The game is then pointed at the same link name, so its
// debug-mode-2 log goes to the tool, and the tool forwards typed commands to the game's debug
// server on `port`.
TEST(DebuggerTool, PrintsTheGamesLogAndSendsCommandsToItsServer) {
    test::TempGameFolder folder;
    const uint16_t port = test::freePort();
    // The process id keeps the link names of concurrent test runs apart.
    const std::string link = "KadrellTest_" + std::to_string(::getpid()) + "_tool";
    folder.write("game/system.ini", "[WINDOWS]\nCHARSET=UTF-8\nWIDTH=320\nHEIGHT=240\nDEBUG_MODE=2\nDEBUG_LEVEL=1\n");
    folder.write("game/main.iet", "[debug server=" + std::to_string(port) + "]\n[var name=f.hero data=Aki]\n"
                                  "[debugprint level=1 data=\"hello, debugger\"]\n[wait time=6000]\n"
                                  "[debugprint level=1 data=goodbye]\n[exit]\n");

    Child tool("tools/kadrell-debugger/kadrell-debugger", {"--name", link, "--port", std::to_string(port)}, link);
    ASSERT_TRUE(tool.waitFor("waiting for the game")) << tool.output();
    // Headless for at most 3000 frames, so the game cannot run forever if [exit] is never reached.
    Child game("src/kadrell", {"--headless", "--frames", "3000", (folder.path() / "game").string()}, link);

    ASSERT_TRUE(tool.waitFor("main.iet(3): hello, debugger\n")) << tool.output();
    tool.type("var f.hero\n");
    // The variable's value arrives on a line of its own.
    EXPECT_TRUE(tool.waitFor("\nAki\n")) << tool.output();
    tool.type("nonsense\n");
    EXPECT_TRUE(tool.waitFor("unknown command \"nonsense\"")) << tool.output();
    // The log names the server's token; the tool, given none, asks the server for it.
    EXPECT_TRUE(tool.waitFor("debug server on http://127.0.0.1:" + std::to_string(port) + "/ token ")) << tool.output();
    // Defines a Lua function that sets the HTTP response. `call answer` then runs it through the
    // server, and the tool prints that response.
    tool.type("lua function answer(e) e:setHttpResponse('from lua') end\n");
    tool.type("call answer\n");
    EXPECT_TRUE(tool.waitFor("\nfrom lua\n")) << tool.output();

    // A token given to the tool (here in its environment variable) is the one it sends.
    Child wrong("tools/kadrell-debugger/kadrell-debugger", {"--name", link + "_wrong", "--port", std::to_string(port)},
                link + "_wrong", {{"KADRELL_DEBUG_TOKEN", "0123456789abcdef0123456789abcdef"}});
    ASSERT_TRUE(wrong.waitFor("waiting for the game")) << wrong.output();
    wrong.type("call answer\n");
    EXPECT_TRUE(wrong.waitFor("403 Forbidden: This request needs the debug server's token")) << wrong.output();

    EXPECT_EQ(game.wait(), 0) << game.output();
    // The tool exits with status 0 once the game has ended.
    EXPECT_EQ(tool.wait(), 0) << tool.output();
    EXPECT_NE(tool.output().find("main.iet(5): goodbye\n"), std::string::npos) << tool.output();
    EXPECT_NE(tool.output().find("the game ended"), std::string::npos) << tool.output();
    // The tool removes the shared-memory entry named after the link once it is done.
    EXPECT_FALSE(std::filesystem::exists("/dev/shm/" + link + "_map")); // the tool cleans up
}

// Out-of-range ports, a view size of 3, a name containing a slash, and an unknown option each make
// the tool exit with status 2. The link name is never used, because the tool stops before it opens
// a link.
TEST(DebuggerTool, RefusesBadOptions) {
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--port", "0"}, {"--port", "70000"}, {"--view-size", "3"}, {"--name", "a/b"}, {"--what"}}) {
        Child tool("tools/kadrell-debugger/kadrell-debugger", arguments, "unused");
        EXPECT_EQ(tool.wait(), 2) << arguments[0] << "\n" << tool.output();
    }
}

} // namespace
} // namespace kadrell
