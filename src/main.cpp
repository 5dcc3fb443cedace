// The kadrell executable: runs the game in GAME_DIR (default: the current folder).
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "LintCommand.h"
#include "app/CGameApplication.h"
#include "app/StarterGame.h"
#include "platform/Memory.h"

namespace {

// Only printed here; the options themselves are read by application.run and by runLintCommand.
constexpr const char* kUsage =
    "Usage: kadrell [OPTION]... [GAME_DIR]\n"
    "Plays the story game in GAME_DIR (default: the current folder) in a window.\n"
    "GAME_DIR holds system.ini and the game's scripts, pictures and archives; give it last.\n"
    "\n"
    "Options:\n"
    "  --headless              run without a window, on a virtual clock of 60 frames a second\n"
    "  --frames N              headless: stop after N frames\n"
    "  --seed N                seed of the engine's random numbers (default: the time)\n"
    "  --events FILE           headless: scripted input, one event a line\n"
    "  --shot FRAME:FILE[,...] headless: write the frame shown at FRAME as a PNG file\n"
    "  --dump-vars FILE        when the run ends, however it ends, write every variable to\n"
    "                          FILE as JSON (bytes that are not UTF-8 become U+FFFD)\n"
    "  --log FILE              write the engine log to FILE (system.ini's DEBUG_MODE and\n"
    "                          DEBUG_LEVEL decide what is logged); each line starts with\n"
    "                          #FRAME, the frame it was written in\n"
    "  --log-english           follow each of the engine's messages in the log by its\n"
    "                          English meaning (or LOG_LANGUAGE=en in system.ini)\n"
    "  --save-dir DIR          keep save files in DIR\n"
    "  --audio-out FILE        headless: write all sound mixed to FILE as a 16-bit stereo\n"
    "                          44.1 kHz WAV file\n"
    "  --speech-out FILE       headless: write what self-voicing says, one utterance a line\n"
    "                          with its frame number (UTF-8)\n"
    "  --date YYYY-MM-DDTHH:MM:SS\n"
    "                          the date and time scripts see at the first frame; it advances\n"
    "                          with the game's clock (headless default: 2000-01-01T00:00:00)\n"
    "  -packkey HEX            the 40-hex-digit table the game's archives were packed with\n"
    "  /fsr                    draw with the software renderer\n"
    "  --new FOLDER            write a starter game into FOLDER (new or empty) and exit: a\n"
    "                          title, a story with a choice, a menu with save, load and\n"
    "                          config screens; play it with `kadrell FOLDER`\n"
    "  --lint                  check GAME_DIR for mistakes instead of playing it (the same\n"
    "                          checks as kadrell-lint; kadrell --lint --help tells more)\n"
    "  --help                  show this help and exit\n"
    "  --version               show the version and exit\n"
    "\n"
    "In play, V turns self-voicing on and off (the text read aloud), and Tab, the arrow keys\n"
    "and Enter choose links and buttons without a mouse.\n"
    "\n"
    "A script's [debug server=PORT] starts the debug server on 127.0.0.1:PORT; the log line\n"
    "that announces it shows the run's token, which requests that run Lua or write files must\n"
    "send in the header X-Kadrell-Token (the debug page and kadrell-debugger fetch it).\n"
    "\n"
    "Environment:\n"
    "  SSL_CERT_FILE           https: a file of trusted authorities (PEM), read in place of\n"
    "                          the system's file; the system's folder stays trusted\n"
    "  SSL_CERT_DIR            https: a folder of trusted authorities named by hash (as\n"
    "                          `openssl rehash` makes), read in place of /etc/ssl/certs\n"
    "\n"
    "Exit status: 0 when the game ends (or headless, when --frames is reached), 1 when it\n"
    "cannot start.\n";

// Matches whole arguments only, so a value such as --helpful does not count as --help.
bool hasArgument(const std::vector<std::string>& arguments, const char* name) {
    return std::find(arguments.begin(), arguments.end(), name) != arguments.end();
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // --lint is checked first and may stand anywhere, so kadrell --lint --help or --lint --new
    // reach the lint command rather than the branches below. It is removed, and every other
    // argument passes on unchanged.
    if (const auto lint = std::find(arguments.begin(), arguments.end(), "--lint");
        lint != arguments.end()) {
        arguments.erase(lint);
        return kadrell::runLintCommand("kadrell --lint", arguments);
    }
    // --new may also stand anywhere, and the argument right after it is taken as the folder even
    // when it looks like an option.
    if (const auto option = std::find(arguments.begin(), arguments.end(), "--new");
        option != arguments.end()) {
        // --new as the last argument leaves no folder, which is an error rather than a fall back
        // to the current folder.
        if (option + 1 == arguments.end()) {
            std::fputs("kadrell --new: give the folder to write the starter game into\n", stderr);
            return 1;
        }
        const std::string folder = *(option + 1);
        // createStarterGame reports failure with a non-empty message and success with an empty
        // one.
        if (const std::string error = kadrell::createStarterGame(folder); !error.empty()) {
            std::fprintf(stderr, "kadrell --new: %s\n", error.c_str());
            return 1;
        }
        std::printf("A starter game is in %s; play it with: kadrell %s\n", folder.c_str(), folder.c_str());
        return 0;
    }
    // --help and --version are honoured only when neither --lint nor --new is present, and --help
    // wins when both are given; neither starts the engine.
    if (hasArgument(arguments, "--help")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (hasArgument(arguments, "--version")) {
        // The version is joined to the literal at compile time, so KADRELL_VERSION must expand to
        // a string literal.
        std::puts("kadrell " KADRELL_VERSION);
        return 0;
    }
    // Reached only on the path that plays a game; the lint, starter game, help and version paths
    // all return before it.
    kadrell::keepLargeBlocksInOwnMappings();
    kadrell::CGameApplication application({});
    // Every remaining argument, GAME_DIR included, goes to run unparsed, and run's result becomes
    // the exit status.
    return application.run(arguments);
}
