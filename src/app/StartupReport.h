#pragma once
// The start-up failure texts shown to the player.
#include <string>
#include <vector>

namespace kadrell {

constexpr const char* kStartupErrorCaption = "起動エラー";
constexpr const char* kWindowFailureText =
    "ウィンドウの生成に失敗しました。\nデスクトップ解像度が低すぎることが原因の可能性があります。";

// The report shown when the engine could not start (normally: the boot script did not load).
// Paths are in the engine encoding; the report is UTF-8. It lists whether the pack file can
// be opened and every patch number from 0 to 999 present next to it.
std::string buildBootFailureReport(const std::string& packPath, const std::string& gameDataPath,
                                   const std::string& saveDataPath, const std::string& bootScript);

// The plain English lines printed beside those reports, for a newcomer who reads no Japanese
// or who gave the wrong folder. Paths are UTF-8.

// Why the game folder named on the command line cannot be used.
std::string describeUnusableGameFolder(const std::string& given);

// What the start-up found in a game folder whose boot script did not load.
struct BootFailureFacts {
    std::string gameFolder;
    std::vector<std::string> archivesLookedFor; // file names, in the order they were tried
    std::string mainArchive;                    // the archive in use; empty when none was found
    bool mainArchiveReadable = false;
    bool hasSystemIni = false;
    std::string bootScript;
    bool hasBootScript = false;                 // under its name or with ".iet" added
};

// Looks at the game the way the start-up and the script loader do; the engine encoding and
// the main archive must already be set. Paths are in the engine encoding.
BootFailureFacts probeBootFailure(const std::string& executablePath, const std::string& gameFolder,
                                  const std::string& packPath, const std::string& bootScript);

// One line naming the cause: no system.ini, no boot script, which archives were tried.
std::string describeBootFailure(const BootFailureFacts& facts);

} // namespace kadrell
