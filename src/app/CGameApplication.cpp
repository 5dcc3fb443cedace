/*
 * Runs the start-up in order. It parses and anchors the command line, moves into the game folder,
 * applies the archive key and the choice of main archive, and loads system.ini. Then it enforces
 * the single-instance and screen-saver settings, settles the save folder and hands a window
 * request to the host. Each result is turned into an exit status and a message. runMainWindow
 * picks the headless run or an SDL window and shows boxes for window and boot failures.
 */
#include "app/CGameApplication.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unistd.h>

#include "app/CommandLine.h"
#include "app/CMainWindow.h"
#include "app/HeadlessRunner.h"
#include "app/StartupReport.h"
#include "app/SystemIni.h"
#include "app/VariableDump.h"
#include "core/CDynamicVariables.h"
#include "data/file/CPackFile.h"
#include "data/file/HostFileSystem.h"
#include "platform/Clock.h"
#include "platform/NamedMutex.h"
#include "platform/SpecialFolders.h"
#include "platform/sdl/CSdlWindow.h"
#include "script/CKadrell.h"

namespace kadrell {

namespace {

// readlink does not add a terminator, so the returned length bounds the string. The fallback name
// is used when the link cannot be read.
std::string runningExecutable() {
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : "kadrell";
}

// realpath allocates the result with malloc, which is freed here. An empty string means the folder
// could not be resolved, which run reports as an unusable game folder.
std::string absoluteFolder(const std::string& folder) {
    char* resolved = ::realpath(folder.c_str(), nullptr);
    if (!resolved) return {};
    std::string absolute = resolved;
    std::free(resolved);
    return absolute;
}

// Precedence: a non-empty --save-dir, then the game folder when ini.SavePath is empty, then
// SavePath under a special folder, or under the game folder when the CSIDL is negative. For
// example, SavePath "save" with CSIDL -1 and game folder "/g" gives "/g\save".
std::string saveDataPath(const CDynamicVariables& settings, const ArgumentMap& arguments,
                         const std::string& gameDataPath) {
    if (auto it = arguments.find("-save-dir"); it != arguments.end() && !it->second.empty())
        return fromUtf8(it->second, engineEncoding());
    const std::string savePath = settings.getString("ini.SavePath");
    if (savePath.empty()) return gameDataPath;
    const int csidl = settings.getInt("ini.SavePathCSIDL");
    const std::string base =
        csidl < 0 ? gameDataPath : fromUtf8(specialFolderPath(csidl), engineEncoding());
    return base + "\\" + savePath;
}

// The engine's own file options name files from where the command was given; the game
// folder becomes the current folder before they are used.
void anchorFileOptions(ArgumentMap& arguments) {
    // Empty values stay empty, so "no file" never turns into the current folder.
    auto anchor = [](const std::string& path) {
        return path.empty() ? path : std::filesystem::absolute(path).lexically_normal().string();
    };
    // This runs before run() changes into the game folder, so relative names resolve against the
    // folder the command was given in.
    for (const char* name : {"-events", "-log", "-dump-vars", "-save-dir", "-audio-out", "-speech-out"})
        if (auto it = arguments.find(name); it != arguments.end()) it->second = anchor(it->second);
    // A malformed list is left as it is for the headless run to report.
    if (auto it = arguments.find("-shot"); it != arguments.end()) {
        // Each frame:file pair is rebuilt with the file made absolute; "10:a.png" given in /w
        // becomes "10:/w/a.png".
        if (const auto shots = parseShots(it->second)) {
            std::string anchored;
            for (const auto& [frame, file] : *shots) {
                if (!anchored.empty()) anchored += ',';
                // Appended piece by piece: GCC 12 at -O3 wrongly flags "literal" + a
                // temporary string as an overlapping copy (-Wrestrict, its bug 105651).
                anchored += std::to_string(frame);
                anchored += ':';
                anchored += anchor(file);
            }
            it->second = anchored;
        }
    }
}

} // namespace

MainWindowResult runMainWindow(const MainWindowRequest& request, const MessageBoxPresenter& show) {
    // The arguments are those run() stored in the settings, so this must be called after them.
    const auto arguments = CDynamicVariables::instance().getMap("ApplicationArguments");
    if (arguments.count("-headless")) return runHeadless(request, arguments, show);

    auto window = std::make_unique<CSdlWindow>();
    if (window->failed()) {
        show({"kadrell", std::string("cannot open a window: ") + window->error(), MessageBoxIcon::Error});
        return MainWindowResult::Failed;
    }
    auto clock = std::make_unique<CSteadyClock>();
    auto main = std::make_unique<CMainWindow>(*window, window->device(), window->device(), *clock,
                                              showMessageBoxWithSdl);
    const MainWindowResult created = main->create(request, arguments);
    // The start-up writes these failures to standard error; the player also gets a box.
    if (created == MainWindowResult::NoWindow)
        showSdlMessageBox({kStartupErrorCaption, kWindowFailureText, MessageBoxIcon::Error});
    if (created == MainWindowResult::EngineFailed) {
        const CDynamicVariables& settings = CDynamicVariables::instance();
        showSdlMessageBox({kStartupErrorCaption,
                           buildBootFailureReport(CArchiveCache::instance().mainArchive(),
                                                  settings.getString("GameDataPath"),
                                                  settings.getString("SaveDataPath"),
                                                  settings.getString("ini.Boot")),
                           MessageBoxIcon::Error});
    }
    // Any result other than Finished goes back to the caller, which reports it too.
    if (created != MainWindowResult::Finished) return created;
#ifdef __EMSCRIPTEN__
    // The browser runs the frames after this stack is gone: the window and the game live as
    // long as the page.
    static_cast<void>(window.release());
    static_cast<void>(clock.release());
    main.release()->run();
#endif
    main->run();
    // The variables are dumped after the game ends; a true return from dumpVariables means the
    // file could not be written.
    if (auto dump = arguments.find("-dump-vars"); dump != arguments.end())
        if (dumpVariables(main->engine().variables(), dump->second)) {
            show({"kadrell", "cannot write the variables to \"" + dump->second + "\"",
                  MessageBoxIcon::Error});
            return MainWindowResult::Failed;
        }
    return MainWindowResult::Finished;
}

const std::vector<std::string>& CGameApplication::valuelessOptions() {
    // Listing these keeps the parser from taking the next word as their value.
    static const std::vector<std::string> options = {"--headless", "--log-english", "/fsr", "-fsr"};
    return options;
}

int CGameApplication::fail(const std::string& text) {
    m_host.showMessage({"kadrell", text, MessageBoxIcon::Error});
    return 1;
}

int CGameApplication::run(const std::vector<std::string>& argumentList) {
    CDynamicVariables& settings = CDynamicVariables::instance();
    // lastArgumentIsGameFolder tells joinArguments whether the final argument is the game folder
    // rather than an option's value.
    ArgumentMap arguments = parseCommandLine(joinArguments(
        argumentList, valuelessOptions(), lastArgumentIsGameFolder(argumentList, valuelessOptions())));
    anchorFileOptions(arguments);
    // Stored in the settings so runMainWindow and the headless run read the same anchored
    // arguments.
    settings.setMap("ApplicationArguments", arguments);
    // The encoding starts as UTF-8; the paths are converted further down if it is Shift-JIS once
    // system.ini has been loaded.
    setEngineEncoding(TextEncoding::Utf8);

    // The game folder is given on the command line or is the current folder; it is where the
    // engine works from, as the executable's folder is on Windows.
    std::string executable =
        m_host.executablePath.empty() ? runningExecutable() : m_host.executablePath;
    // Positional argument "0" is the game folder; without it the current folder is used.
    auto positional = arguments.find("0");
    const std::string givenFolder = positional == arguments.end() ? "." : positional->second;
    const std::string gameFolder = absoluteFolder(givenFolder);
    // A true return from SetCurrentDir is treated as failure, like an unresolvable folder.
    if (gameFolder.empty() || SetCurrentDir(gameFolder, TextEncoding::Utf8))
        return fail(describeUnusableGameFolder(givenFolder));

    if (auto date = arguments.find("-date"); date != arguments.end() && !parseDateOption(date->second))
        return fail("--date needs a real date and time as YYYY-MM-DDTHH:MM:SS, such as "
                    "2024-04-01T09:30:00");
    // The key's index table is installed before the main archive is chosen and read.
    if (auto key = arguments.find("packkey"); key != arguments.end()) {
        const auto table = parseArchiveKey(key->second);
        if (!table) return fail("packkey must be 40 hexadecimal digits");
        CArchiveCache::instance().setIndexTable(*table);
    }
    std::string packPath = chooseMainArchive(executable, gameFolder);
    CArchiveCache::instance().setMainArchive(packPath);

    loadSystemIni(settings);

    // The mutex lives until run returns, so the lock is held for the whole game. A second instance
    // exits with status 0 and no message.
    CNamedMutex singleInstance;
    if (const std::string name = settings.getString("ini.PreventMultipleProcess"); !name.empty())
        if (singleInstance.acquire(name) == CNamedMutex::Result::HeldElsewhere) return 0;

    std::string gameDataPath = gameFolder;
    // Under Shift-JIS, the stored paths and the main archive's path are converted so they match
    // the engine's encoding.
    if (engineEncoding() == TextEncoding::ShiftJis) {
        executable = fromUtf8(executable, TextEncoding::ShiftJis);
        gameDataPath = fromUtf8(gameDataPath, TextEncoding::ShiftJis);
        packPath = fromUtf8(packPath, TextEncoding::ShiftJis);
        CArchiveCache::instance().setMainArchive(packPath);
    }
    settings.setString("ApplicationPath", executable);
    settings.setString("GameDataPath", gameDataPath);

    // In screen-saver mode a preview request (p) exits at once, and a run without s only shows the
    // title. Only s goes on to run the game.
    if (settings.getBool("ini.ScreenSaver")) {
        auto has = [&](const char* a, const char* b) {
            return arguments.count(a) || arguments.count(b);
        };
        if (has("p", "P")) return 0; // preview requests get nothing
        if (!has("s", "S")) {
            m_host.showMessage({"", toUtf8(settings.getString("ini.ScreenSaverTitle"),
                                           engineEncoding()),
                                MessageBoxIcon::None});
            return 0;
        }
    }

    const std::string saveFolder = saveDataPath(settings, arguments, gameDataPath);
    settings.setString("SaveDataPath", saveFolder);
    if (!settings.getBool("ini.NoSave")) {
        // A probe file is created in the save folder and removed again when creation reports no
        // failure.
        const std::string probe = saveFolder + "\\dummy";
        if (!CreateFileForWrite(probe, engineEncoding())) RemoveFile(probe, engineEncoding());
    }

    MainWindowRequest window;
    window.width = settings.getInt("ini.Width");
    window.height = settings.getInt("ini.Height");
    // Frameless takes precedence over resizable; neither gives a fixed window.
    window.style = settings.getBool("ini.Frameless")   ? kStylePopup
                   : settings.getBool("ini.Resizable") ? kStyleOverlapped
                                                       : kStyleFixed;
    // A host with no window runner yields NotAvailable.
    const MainWindowResult result = m_host.runMainWindow ? m_host.runMainWindow(window)
                                                         : MainWindowResult::NotAvailable;
    switch (result) {
    case MainWindowResult::Finished: return 0;
    // A window failure shows its message but still exits with status 0.
    case MainWindowResult::NoWindow:
        m_host.showMessage({kStartupErrorCaption, kWindowFailureText, MessageBoxIcon::Error});
        return 0;
    // An engine failure shows the boot report, then a second message describing what the probe
    // found, and exits with status 1.
    case MainWindowResult::EngineFailed: {
        const std::string bootScript = settings.getString("ini.Boot");
        m_host.showMessage({kStartupErrorCaption,
                            buildBootFailureReport(packPath, gameDataPath, saveFolder, bootScript),
                            MessageBoxIcon::Error});
        return fail(describeBootFailure(
            probeBootFailure(executable, gameDataPath, packPath, bootScript)));
    }
    case MainWindowResult::NotAvailable:
        return fail("no window yet: this build runs games only with --headless");
    // Here the host has already told the player why.
    case MainWindowResult::Failed: return 1;
    }
    return 0;
}

} // namespace kadrell
