/*
 * Builds the start-up failure texts. The Japanese report probes the pack file and its numbered
 * patches directly, while the English lines first gather facts with probeBootFailure and then
 * reduce them to one cause with describeBootFailure.
 */
#include "app/StartupReport.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "data/file/CFile.h"
#include "data/file/CPackFile.h"

namespace kadrell {

std::string buildBootFailureReport(const std::string& packPath, const std::string& gameDataPath,
                                   const std::string& saveDataPath,
                                   const std::string& bootScript) {
    const TextEncoding encoding = engineEncoding();
    CFile probe;
    std::string report = "起動スクリプトの読み込みに失敗しました。\n\nパックファイルパス: ";
    report += toUtf8(packPath, encoding);
    // Open returns false when the file opens, so a true result marks the pack as unreadable.
    report += probe.Open(packPath) ? " <NG>" : " <OK>";
    report += "\nパッチファイル状況: ";
    // Tries each suffix from .000 to .999, a thousand opens, and lists the numbers that opened, as
    // in "0 1 5 " with a trailing space.
    for (int i = 0; i <= 999; ++i) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, ".%03d", i);
        if (!probe.Open(packPath + suffix)) report += std::to_string(i) + " ";
    }
    report += "\nホームディレクトリ: " + toUtf8(gameDataPath, encoding);
    report += "\nセーブディレクトリ: " + toUtf8(saveDataPath, encoding);
    report += "\n起動スクリプトパス: " + toUtf8(bootScript, encoding) + "\n";
    return report;
}

namespace {

// "a", "a or b", "a, b or c"
std::string listWithOr(const std::vector<std::string>& items) {
    // {"a","b","c"} gives "a, b or c"; one item stays as it is, and none gives "".
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += i + 1 == items.size() ? " or " : ", ";
        text += items[i];
    }
    return text;
}

std::string fileNameOf(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

} // namespace

std::string describeUnusableGameFolder(const std::string& given) {
    std::error_code error;
    // Errors from status are not checked: a path whose status cannot be read is reported as
    // missing, and only an existing folder reaches the last case.
    const auto status = std::filesystem::status(given, error);
    if (!std::filesystem::exists(status))
        return "there is no folder \"" + given + "\" to play (give the game folder last)";
    if (!std::filesystem::is_directory(status))
        return "\"" + given + "\" is not a folder: give the folder that holds the game";
    return "cannot enter the folder \"" + given + "\" (no permission?)";
}

BootFailureFacts probeBootFailure(const std::string& executablePath, const std::string& gameFolder,
                                  const std::string& packPath, const std::string& bootScript) {
    const TextEncoding encoding = engineEncoding();
    BootFailureFacts facts;
    facts.gameFolder = toUtf8(gameFolder, encoding);
    const std::string executableName = fileNameOf(toUtf8(executablePath, encoding));
    // The executable's name up to its first dot, plus .pfs: game.exe gives game.pfs, my.game.exe
    // gives my.pfs, and a name with no dot keeps all of it.
    facts.archivesLookedFor = {executableName.substr(0, executableName.find('.')) + ".pfs",
                               "root.pfs"};
    // Without a separate archive the executable itself is tried, for one appended to it.
    CPackFile archive;
    const bool readable = archive.LoadArchive(packPath) != nullptr;
    // mainArchive stays empty only when packPath is the executable itself and no archive loaded
    // from it.
    if (packPath != executablePath || readable) {
        facts.mainArchive = toUtf8(packPath, encoding);
        facts.mainArchiveReadable = readable;
    }
    // Open returns false on success, hence the negation.
    facts.hasSystemIni = !CKadrellPackFile().Open("system.ini");
    facts.bootScript = toUtf8(bootScript, encoding);
    facts.hasBootScript = !CKadrellPackFile().Open(bootScript) ||
                          !CKadrellPackFile().Open(bootScript + ".iet");
    return facts;
}

std::string describeBootFailure(const BootFailureFacts& facts) {
    const std::string folder = "\"" + facts.gameFolder + "\"";
    const std::string script = "the boot script " + facts.bootScript;
    // Causes are checked in order: an unreadable archive, then a boot script that exists but
    // failed, then a folder with neither archive nor system.ini, and last the places the script
    // was looked for.
    if (!facts.mainArchive.empty() && !facts.mainArchiveReadable)
        return "cannot read the archive " + facts.mainArchive +
               " (damaged, or packed with another -packkey), so " + script + " was not found";
    if (facts.hasBootScript) return script + " is there but did not load";
    if (facts.mainArchive.empty() && !facts.hasSystemIni)
        return folder + " is not a game folder: it has no system.ini, no " + facts.bootScript +
               " and no archive (looked for " + listWithOr(facts.archivesLookedFor) + ")";
    std::string where = facts.mainArchive.empty()
                            ? "is not in " + folder + ", which has no archive (looked for " +
                                  listWithOr(facts.archivesLookedFor) + ")"
                            : "is neither in " + fileNameOf(facts.mainArchive) +
                                  " and its patches nor a loose file in " + folder;
    if (!facts.hasSystemIni) where += "; there is no system.ini to name another with BOOT=";
    return script + " " + where;
}

} // namespace kadrell
