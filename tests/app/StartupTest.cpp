/*
 * Drives CGameApplication's start-up with a host whose main-window callback records the request
 * and returns a chosen result, and whose message callback collects message boxes. start() appends
 * the temporary game folder as the last argument. The tests check how system.ini, archives in the
 * folder, the executable's name and switches become the settings singleton, the window request,
 * the main archive and the reports shown on failure. The settings are destroyed before and after
 * each test and the encoding is reset afterwards, because start-up changes both process-wide.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "app/CGameApplication.h"
#include "app/StartupReport.h"
#include "core/CDynamicVariables.h"
#include "data/file/ArchiveFormat.h"
#include "platform/NamedMutex.h"
#include "support/TempGameFolder.h"

using namespace kadrell;
using kadrell::test::TempGameFolder;

namespace {

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override { CDynamicVariables::destroy(); }
    void TearDown() override {
        CDynamicVariables::destroy();
        setEngineEncoding(TextEncoding::Utf8);
    }

    // Runs the start-up on the game folder; the window records what it was asked for.
    int start(std::vector<std::string> arguments = {},
              MainWindowResult result = MainWindowResult::Finished) {
        CGameApplication::Host host;
        // The executable's name, game, is what start-up matches against game.pfs in the game
        // folder.
        host.executablePath = (folder.path() / "bin" / "game.exe").string();
        host.showMessage = [this](const MessageBoxRequest& box) { messages.push_back(box); };
        host.runMainWindow = [this, result](const MainWindowRequest& request) {
            window = request;
            windowOpened = true;
            return result;
        };
        // The folder goes last, where the command line expects the game folder.
        arguments.push_back(folder.path().string());
        return CGameApplication(host).run(arguments);
    }

    const CDynamicVariables& settings() { return CDynamicVariables::instance(); }

    TempGameFolder folder;
    std::vector<MessageBoxRequest> messages;
    MainWindowRequest window;
    bool windowOpened = false;
};

// Packs the named text entries with the same arguments SystemIniComesFromThePackArchive uses and
// returns the bytes as a string, so a case table can hold them next to plain files.
std::string buildArchiveText(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::vector<ArchiveFileToPack> files;
    for (const auto& [name, text] : entries)
        files.push_back({name, std::vector<uint8_t>(text.begin(), text.end())});
    const std::vector<uint8_t> bytes = buildArchive(9, files, kDefaultArchiveIndexTable);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

// With no system.ini and no SAVEPATH, both the data path and the save path fall back to the game
// folder itself, and the encoding switches to Shift_JIS.
TEST_F(StartupTest, NoSystemIniGivesTheDefaults) {
    EXPECT_EQ(start(), 0);
    ASSERT_TRUE(windowOpened);
    EXPECT_EQ(window.width, 800);
    EXPECT_EQ(window.height, 600);
    EXPECT_EQ(window.style, kStyleFixed);
    EXPECT_EQ(settings().getString("ini.Boot"), "main.iet");
    EXPECT_EQ(settings().getString("ini.Charset"), "SHIFT_JIS");
    EXPECT_EQ(settings().getInt("ini.SavePathCSIDL"), -1);
    EXPECT_EQ(engineEncoding(), TextEncoding::ShiftJis);
    EXPECT_EQ(settings().getString("GameDataPath"), folder.path().string());
    EXPECT_EQ(settings().getString("SaveDataPath"), folder.path().string());
    EXPECT_TRUE(messages.empty());
}

// Only the WINDOWS section is read, so the WIDTH under OTHER is ignored. An empty value keeps the
// default and a value without digits reads as 0. RESIZABLE=1 gives the overlapped style, the
// charset is upper-cased, values are trimmed of spaces and a non-numeric SCREEN_SAVER is false.
TEST_F(StartupTest, SystemIniValuesAndConversions) {
    folder.write("system.ini", "[WINDOWS]\nWIDTH=\nHEIGHT=abc\nCHARSET=utf-8\nSIDECUT=2\n"
                               "RESIZABLE=1\nBOOT = first.iet \nSCREEN_SAVER=x\n"
                               "SAVEPATH_CSIDL=5\n[OTHER]\nWIDTH=1\n");
    EXPECT_EQ(start(), 0);
    EXPECT_EQ(window.width, 800);  // empty keeps the default
    EXPECT_EQ(window.height, 0);   // no digits reads as 0
    EXPECT_EQ(window.style, kStyleOverlapped);
    EXPECT_EQ(settings().getString("ini.Charset"), "UTF-8");
    EXPECT_EQ(engineEncoding(), TextEncoding::Utf8);
    EXPECT_TRUE(settings().getBool("ini.SideCut"));
    EXPECT_FALSE(settings().getBool("ini.ScreenSaver"));
    EXPECT_EQ(settings().getString("ini.Boot"), "first.iet");
    EXPECT_EQ(settings().getInt("ini.SavePathCSIDL"), 5);
}

// UTF8 without a hyphen is not recognised, so the encoding stays Shift_JIS. FRAMELESS=1 wins over
// RESIZABLE=1 and gives the popup style.
TEST_F(StartupTest, CharsetUtf8WithoutHyphenIsShiftJis) {
    folder.write("system.ini", "[WINDOWS]\nCHARSET=UTF8\nFRAMELESS=1\nRESIZABLE=1\n");
    start();
    EXPECT_EQ(engineEncoding(), TextEncoding::ShiftJis);
    EXPECT_EQ(window.style, kStylePopup);
}

// With no loose system.ini, it is read from inside root.pfs.
TEST_F(StartupTest, SystemIniComesFromThePackArchive) {
    const std::string ini = "[WINDOWS]\nWIDTH=1280\nHEIGHT=720\nCHARSET=UTF-8\n";
    folder.write("root.pfs", buildArchive(9, {{"system.ini", {ini.begin(), ini.end()}}},
                                          kDefaultArchiveIndexTable));
    start();
    EXPECT_EQ(window.width, 1280);
    EXPECT_EQ(window.height, 720);
}

// Each start sees the files added so far. With no archive the executable itself is the main
// archive, root.pfs is taken over it, and game.pfs, named after the executable, is taken over
// root.pfs.
TEST_F(StartupTest, PackArchiveChoice) {
    const auto empty = buildArchive(1, {}, kDefaultArchiveIndexTable);
    start();
    EXPECT_EQ(CArchiveCache::instance().mainArchive(), (folder.path() / "bin/game.exe").string());
    folder.write("root.pfs", empty);
    start();
    EXPECT_EQ(CArchiveCache::instance().mainArchive(), (folder.path() / "root.pfs").string());
    folder.write("game.pfs", empty);
    start();
    EXPECT_EQ(CArchiveCache::instance().mainArchive(), (folder.path() / "game.pfs").string());
}

TEST_F(StartupTest, ExecutableNameUpToItsFirstDot) {
    // The archive name is the executable's file name up to its first dot, so my.game.exe looks for
    // my.pfs.
    folder.write("my.pfs", buildArchive(1, {}, kDefaultArchiveIndexTable));
    CGameApplication::Host host;
    host.executablePath = "/opt/games/my.game.exe";
    host.runMainWindow = [](const MainWindowRequest&) { return MainWindowResult::Finished; };
    CGameApplication(host).run({folder.path().string()});
    EXPECT_EQ(CArchiveCache::instance().mainArchive(), (folder.path() / "my.pfs").string());
}

TEST_F(StartupTest, SaveFolderIsCreatedUnlessNoSave) {
    // SAVEPATH is appended to the game folder as written, backslashes included, yet the folder is
    // created with the backslashes read as separators, so save\data becomes the nested folders
    // save/data.
    folder.write("system.ini", "[WINDOWS]\nSAVEPATH=save\\data\nCHARSET=UTF-8\n");
    start();
    EXPECT_EQ(settings().getString("SaveDataPath"), folder.path().string() + "\\save\\data");
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "save/data"));
    // No placeholder file is left in the created folder.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "save/data/dummy"));

    // With NO_SAVE=1 nothing is created on disk.
    folder.write("system.ini", "[WINDOWS]\nSAVEPATH=other\nNO_SAVE=1\n");
    start();
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "other"));
}

// SAVEPATH_CSIDL=26 puts the save folder under XDG_DATA_HOME, which the test points into the
// temporary folder and unsets afterwards. --save-dir replaces the save path directly, and that
// folder is created as well.
TEST_F(StartupTest, SaveFolderUnderASpecialFolderAndFromTheCommandLine) {
    const std::string home = (folder.path() / "home").string();
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    folder.write("system.ini", "[WINDOWS]\nSAVEPATH=MyGame\nSAVEPATH_CSIDL=26\nCHARSET=UTF-8\n");
    start();
    unsetenv("XDG_DATA_HOME");
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "home/MyGame"));

    const std::string saves = (folder.path() / "elsewhere").string();
    start({"--save-dir", saves});
    EXPECT_EQ(settings().getString("SaveDataPath"), saves);
    EXPECT_TRUE(std::filesystem::is_directory(saves));
}

// With SCREEN_SAVER=1, the /p switch opens nothing, /c shows the saver's title in a box without a
// caption, and /S opens the window.
TEST_F(StartupTest, ScreenSaverSwitches) {
    folder.write("system.ini", "[WINDOWS]\nSCREEN_SAVER=1\nSCREEN_SAVER_TITLE=My saver\n");
    EXPECT_EQ(start({"/p", "1234"}), 0);
    EXPECT_FALSE(windowOpened);
    EXPECT_TRUE(messages.empty());

    EXPECT_EQ(start({"/c"}), 0);
    EXPECT_FALSE(windowOpened);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "My saver");
    EXPECT_EQ(messages[0].caption, "");

    start({"/S"});
    EXPECT_TRUE(windowOpened);
}

TEST_F(StartupTest, SecondInstanceLeavesSilently) {
    // The process id keeps the lock name apart from other test processes. With the lock already
    // held by this process, start-up returns 0 without a window or a message.
    const std::string name = "kadrell-test-" + std::to_string(::getpid());
    folder.write("system.ini", "[WINDOWS]\nPREVENT_MULTIPLE_PROCESS=" + name + "\n");
    CNamedMutex first;
    ASSERT_EQ(first.acquire(name), CNamedMutex::Result::Acquired);
    EXPECT_EQ(start(), 0);
    EXPECT_FALSE(windowOpened);
    EXPECT_TRUE(messages.empty());
}

TEST(NamedMutex, NamesCannotLeaveTheLockFolder) {
    // Backslash, slash and space are percent-escaped (%5C, %2F, %20), so the name stays one file
    // in the lock folder and its .. cannot climb out.
    const std::string path = CNamedMutex::lockFilePath("Global\\../x y");
    EXPECT_EQ(path.substr(path.rfind('/') + 1), "kadrell-Global%5C..%2Fx%20y.lock");
}

TEST_F(StartupTest, WindowFailures) {
    // NoWindow shows the Japanese error box and still returns 0.
    EXPECT_EQ(start({}, MainWindowResult::NoWindow), 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].caption, "起動エラー");
    EXPECT_EQ(messages[0].text, "ウィンドウの生成に失敗しました。\nデスクトップ解像度が低すぎることが原因の可能性があります。");
    EXPECT_EQ(messages[0].icon, MessageBoxIcon::Error);

    messages.clear();
    folder.write("system.ini", "[WINDOWS]\nCHARSET=UTF-8\nBOOT=start.iet\n");
    folder.write("root.pfs", buildArchive(1, {}, kDefaultArchiveIndexTable));
    folder.write("root.pfs.003", "x");
    folder.write("root.pfs.120", "x");
    // EngineFailed returns non-zero and shows the boot-failure report. The report marks root.pfs
    // as OK and lists the patch files found, by their numeric suffixes 3 and 120, and a second
    // message with the cause follows.
    EXPECT_NE(start({}, MainWindowResult::EngineFailed), 0);
    ASSERT_EQ(messages.size(), 2u); // the report, then its cause in plain English
    const std::string dir = folder.path().string();
    EXPECT_EQ(messages[0].text,
              "起動スクリプトの読み込みに失敗しました。\n\nパックファイルパス: " + dir +
                  "/root.pfs <OK>\nパッチファイル状況: 3 120 \nホームディレクトリ: " + dir +
                  "\nセーブディレクトリ: " + dir + "\n起動スクリプトパス: start.iet\n");
}

TEST(StartupReport, MissingPackIsNg) {
    TempGameFolder folder;
    setEngineEncoding(TextEncoding::Utf8);
    // A pack that does not exist is marked NG and the patch list is empty.
    EXPECT_EQ(buildBootFailureReport("none.pfs", "/g", "/s", "main.iet"),
              "起動スクリプトの読み込みに失敗しました。\n\nパックファイルパス: none.pfs <NG>\n"
              "パッチファイル状況: \nホームディレクトリ: /g\nセーブディレクトリ: /s\n"
              "起動スクリプトパス: main.iet\n");
}

TEST_F(StartupTest, BadGameFolderKeyOrDateIsReported) {
    CGameApplication::Host host;
    host.showMessage = [this](const MessageBoxRequest& box) { messages.push_back(box); };
    folder.write("notes.txt", "");
    const std::string notes = (folder.path() / "notes.txt").string();
    // A missing folder, a file given as the folder, a bad -packkey and an impossible --date each
    // end with exit code 1 and one message, and the window never opens.
    EXPECT_EQ(CGameApplication(host).run({"/no/such/folder"}), 1);
    EXPECT_EQ(CGameApplication(host).run({notes}), 1);
    EXPECT_EQ(start({"-packkey", "123"}), 1);
    EXPECT_EQ(start({"--date", "2024-02-30T00:00:00"}), 1);
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0].text, "there is no folder \"/no/such/folder\" to play (give the game folder last)");
    EXPECT_EQ(messages[1].text, "\"" + notes + "\" is not a folder: give the folder that holds the game");
    EXPECT_NE(messages[2].text.find("packkey"), std::string::npos);
    EXPECT_NE(messages[3].text.find("YYYY-MM-DDTHH:MM:SS"), std::string::npos);
    EXPECT_FALSE(windowOpened);
}

// The line printed after the boot-failure report names what is missing, as the start-up found
// the folder.
TEST_F(StartupTest, BootFailureCauseInPlainEnglish) {
    // The cases run from an empty folder to a boot script that is present but fails: no archive
    // with a BOOT script named, an archive without main.iet and no system.ini, an archive that
    // cannot be read, and a loose main.iet that does not load.
    const std::string dir = folder.path().string();
    struct Case {
        std::map<std::string, std::string> files;
        std::string cause;
    } cases[] = {
        {{},
         "\"" + dir + "\" is not a game folder: it has no system.ini, no main.iet and no archive "
         "(looked for game.pfs or root.pfs)"},
        {{{"system.ini", "[WINDOWS]\nBOOT=start.iet\n"}},
         "the boot script start.iet is not in \"" + dir +
             "\", which has no archive (looked for game.pfs or root.pfs)"},
        {{{"root.pfs", buildArchiveText({{"other.iet", "x"}})}},
         "the boot script main.iet is neither in root.pfs and its patches nor a loose file in \"" +
             dir + "\"; there is no system.ini to name another with BOOT="},
        {{{"root.pfs", "not an archive at all"}},
         "cannot read the archive " + dir +
             "/root.pfs (damaged, or packed with another -packkey), so the boot script main.iet "
             "was not found"},
        {{{"main.iet", "x"}}, "the boot script main.iet is there but did not load"},
    };
    for (const Case& c : cases) {
        // Every case starts from an empty folder, a cleared archive cache and fresh settings, so
        // nothing from the previous case can be found.
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            std::filesystem::remove_all(entry.path());
        TempGameFolder::resetArchives();
        CDynamicVariables::destroy();
        for (const auto& [name, bytes] : c.files) folder.write(name, bytes);
        messages.clear();
        EXPECT_EQ(start({}, MainWindowResult::EngineFailed), 1);
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[1].caption, "kadrell");
        // The cause is the second message, after the report, under the caption kadrell.
        EXPECT_EQ(messages[1].text, c.cause);
    }
}
