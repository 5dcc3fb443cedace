// kadrell-debugger: receives the log of a game running in debug mode 2 and prints it; with
// --port it also sends commands typed on standard input to the game's debug server.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "DebugClient.h"
#include "net/debug/CProcessCommunication.h"

using namespace kadrell;

namespace {

// Set by the signal handler and read by the main loop, which ends at its next pass.
std::atomic<bool> g_stop{false};

void onSignal(int) { g_stop = true; }

// Prints the usage with the default link name and view size filled in, and returns the status it
// is given so callers can return it directly.
int usage(std::FILE* out, int status) {
    std::fprintf(out,
                 "Usage: kadrell-debugger [--name NAME] [--port PORT] [--token TOKEN] [--view-size BYTES]\n"
                 "                        [--keep]\n"
                 "\n"
                 "Creates the debugger link and prints the log of a game that runs with debug mode 2\n"
                 "([debug mode=2] or DEBUG_MODE=2 in system.ini). Start it before the game, or within\n"
                 "a second of it: the game looks for the link once a second.\n"
                 "\n"
                 "  --name NAME        the link's name (default %s; the game reads KADRELL_DEBUG_LINK)\n"
                 "  --port PORT        the game's debug server ([debug server=PORT]): commands typed on\n"
                 "                     standard input go there, one a line:\n"
                 "                       var            every variable\n"
                 "                       var NAME       one variable\n"
                 "                       trace          the script positions\n"
                 "                       memory         picture and glyph memory\n"
                 "                       lua CODE       runs a line of Lua in the game\n"
                 "                       call FUNCTION  calls a Lua function and prints its answer\n"
                 "  --token TOKEN      the token the game's log shows when its debug server starts\n"
                 "                     (\"debug server on ... token TOKEN\"); lua and call send it, as\n"
                 "                     the server runs code only for requests that carry it. Default:\n"
                 "                     the environment variable KADRELL_DEBUG_TOKEN, else the token is\n"
                 "                     asked of the server (GET /token) before each lua or call\n"
                 "  --view-size BYTES  size of the shared memory (default %zu); longer messages are cut\n"
                 "  --keep             wait for the next game after one ends\n"
                 "  --version          the version\n",
                 kDebugLinkName, CDebuggerLink::kDefaultViewSize);
    return status;
}

// The token for requests that run code: the given one, else the one the server hands its own
// pages (it changes when the game starts again, so it is asked for every time).
std::string tokenFor(uint16_t port, const std::string& given) {
    // A token from --token or KADRELL_DEBUG_TOKEN wins; otherwise the server is asked, and if that
    // fails the token is empty and the request goes without the header.
    if (!given.empty()) return given;
    const DebugAnswer answer = askDebugServer(port, "GET", "/token");
    return answer.ok && answer.status == "200" ? answer.body : std::string();
}

// Runs one typed command against the debug server and prints the answer.
void runCommand(uint16_t port, const std::string& token, const std::string& line) {
    // The verb is everything before the first space; a line with no space has an empty rest, and a
    // line that starts with a space has an empty verb and is skipped below.
    const std::size_t space = line.find(' ');
    const std::string verb = line.substr(0, space);
    const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
    DebugAnswer answer;
    // "var" alone asks for every variable at /var, and "var NAME" asks for /var/NAME.
    if (verb == "var") answer = askDebugServer(port, "GET", rest.empty() ? "/var" : "/var/" + rest);
    else if (verb == "trace") answer = askDebugServer(port, "GET", "/trace");
    else if (verb == "memory") answer = askDebugServer(port, "GET", "/memory_layer");
    else if (verb == "lua") answer = askDebugServer(port, "POST", "/lua", rest, tokenFor(port, token));
    else if (verb == "call") answer = askDebugServer(port, "POST", "/lua/" + rest, std::string(), tokenFor(port, token));
    else if (verb.empty()) return;
    else {
        std::fprintf(stderr, "kadrell-debugger: unknown command \"%s\" (var, trace, memory, lua, call)\n", verb.c_str());
        return;
    }
    // A newline is added to the output only when the body lacks one, so each answer ends its own
    // line.
    const bool lineEnds = !answer.body.empty() && answer.body.back() == '\n';
    // A failed exchange, then any status not starting with 200, goes to standard error; only a 200
    // body goes to standard output.
    if (!answer.ok) std::fprintf(stderr, "kadrell-debugger: %s\n", answer.body.c_str());
    else if (answer.status.rfind("200", 0) != 0)
        std::fprintf(stderr, "kadrell-debugger: %s: %s%s", answer.status.c_str(), answer.body.c_str(), lineEnds ? "" : "\n");
    else if (!answer.body.empty()) std::printf("%s%s", answer.body.c_str(), lineEnds ? "" : "\n");
    std::fflush(stdout);
}

// Reads what standard input has; calls `command` for every whole line. False at its end.
template <typename Command> bool readCommands(std::string& pending, Command command) {
    char buffer[4096];
    // One read per call: the caller polls first, so this read does not block the log loop.
    const ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n <= 0) return false;
    pending.append(buffer, static_cast<std::size_t>(n));
    // Each whole line is cut from pending and run; any part after the last newline stays for the
    // next read.
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        // A trailing carriage return is dropped, so lines ending in CR LF give the same commands.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        command(line);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string name = kDebugLinkName;
    // Port 0 means no debug server: standard input is then never read.
    long port = 0;
    std::size_t viewSize = CDebuggerLink::kDefaultViewSize;
    bool keep = false;
    const char* tokenVariable = std::getenv("KADRELL_DEBUG_TOKEN");
    std::string token = tokenVariable ? tokenVariable : "";
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // An option that needs a value but comes last has no value and falls through to the usage
        // error.
        const bool hasValue = i + 1 < argc;
        if (argument == "--help" || argument == "-h") return usage(stdout, 0);
        if (argument == "--version") {
            std::printf("kadrell-debugger %s\n", KADRELL_VERSION);
            return 0;
        }
        if (argument == "--keep") keep = true;
        else if (argument == "--name" && hasValue) name = argv[++i];
        else if (argument == "--token" && hasValue) token = argv[++i];
        else if (argument == "--port" && hasValue) {
            // A value that is not a number parses as 0 and fails the range check.
            port = std::strtol(argv[++i], nullptr, 10);
            if (port < 1 || port > 65535) {
                std::fprintf(stderr, "kadrell-debugger: --port needs a port from 1 to 65535\n");
                return 2;
            }
        } else if (argument == "--view-size" && hasValue) {
            // A value that is not a number gives 0, below the lower bound of 64.
            viewSize = std::strtoull(argv[++i], nullptr, 10);
            if (viewSize < 64 || viewSize > (1u << 30)) {
                std::fprintf(stderr, "kadrell-debugger: --view-size needs 64 to 1073741824 bytes\n");
                return 2;
            }
        } else {
            return usage(stderr, 2);
        }
    }
    // The name is checked after all options are read, so it covers both the default and --name.
    if (name.empty() || name.find('/') != std::string::npos) {
        std::fprintf(stderr, "kadrell-debugger: the link's name must not be empty or hold '/'\n");
        return 2;
    }

    struct sigaction action {};
    action.sa_handler = onSignal;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);

    // The link is created before the game runs; the usage says the game looks for it once a
    // second.
    CDebuggerLink link(name, viewSize);
    if (!link.ready()) {
        std::fprintf(stderr, "kadrell-debugger: %s\n", link.error().c_str());
        return 1;
    }
    std::fprintf(stderr, "kadrell-debugger: waiting for the game on link \"%s\"\n", name.c_str());
    bool commands = port != 0;
    std::string pending;
    while (!g_stop) {
        std::string message;
        // With commands enabled, the wait is cut from 200 to 50 ms, so typed lines are handled at
        // least that often while the log is quiet.
        if (link.receive(message, commands ? 50 : 200)) {
            // Each received message is answered with reply before it is printed.
            link.reply();
            // Only the text before the first NUL byte is used.
            const std::string text = message.substr(0, message.find('\0'));
            // "EXIT" marks the game's end; with --keep the loop goes on waiting for the next game
            // on the same link.
            if (text == "EXIT") {
                std::fprintf(stderr, "kadrell-debugger: the game ended\n");
                if (!keep) break;
                continue;
            }
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::fflush(stdout);
        }
        if (commands) {
            // A zero timeout only checks whether standard input has data, so the loop goes
            // straight back to the log.
            pollfd input{0, POLLIN, 0};
            if (::poll(&input, 1, 0) > 0 &&
                !readCommands(pending, [&](const std::string& line) { runCommand(static_cast<uint16_t>(port), token, line); }))
                commands = false; // standard input ended: go on printing the log
        }
    }
    // Reached after EXIT without --keep or after SIGINT or SIGTERM; setup failures return 1 and
    // wrong arguments 2 above.
    return 0;
}
