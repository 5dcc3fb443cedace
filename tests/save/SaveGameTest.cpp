// Games saved and loaded by the headless executable: the loaded game shows, plays and goes on
// exactly as the game that saved it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "data/serial/CSerializer.h"
#include "save/SaveContainer.h"
#include "support/RunProgram.h"
#include "support/TempGameFolder.h"

using kadrell::test::ProgramResult;
using kadrell::test::runBuiltProgram;
using kadrell::test::TempGameFolder;

namespace kadrell {
namespace {

namespace fs = std::filesystem;

const fs::path kSound = "/usr/share/sounds/freedesktop/stereo/bell.oga";

class SaveGame : public ::testing::Test {
protected:
    void SetUp() override { writeIni(""); }
    void writeIni(const std::string& extra) {
        folder.write("game/system.ini", "[WINDOWS]\nWIDTH=64\nHEIGHT=48\nCHARSET=UTF-8\nDEBUG_MODE=1\n"
                                        "DEBUG_LEVEL=1\n" + extra);
    }
    // Runs the game with `main` as its boot script; shots of `frames` go to PREFIX-FRAME.png.
    ProgramResult run(const std::string& main, int frames, const std::string& prefix,
                      const std::vector<int>& shots = {}, const std::string& events = "") {
        folder.write("game/main.iet", main);
        folder.write("events.txt", events);
        std::vector<std::string> arguments = {"--headless", "--frames", std::to_string(frames),
                                              "--save-dir", path("saves"), "--events", path("events.txt"),
                                              "--log", path(prefix + ".log"), "--dump-vars", path(prefix + ".json"),
                                              "--audio-out", path(prefix + ".wav")};
        std::string shotList;
        for (int frame : shots) {
            if (!shotList.empty()) shotList += ",";
            shotList += std::to_string(frame) + ":" + path(prefix + "-" + std::to_string(frame) + ".png");
        }
        if (!shotList.empty()) {
            arguments.push_back("--shot");
            arguments.push_back(shotList);
        }
        arguments.push_back(path("game"));
        return runBuiltProgram("src/kadrell", arguments);
    }
    std::string path(const std::string& name) const { return (folder.path() / name).string(); }
    bool saved(const std::string& name) const { return fs::exists(folder.path() / "saves" / name); }
    std::string read(const std::string& name) const { return folder.read(name); }

    TempGameFolder folder;
};

constexpr const char* kSaver = "[jump file=scene.iet]\n";
constexpr const char* kLoader = "[load file=s1.dat]\n[var name=f.loadfailed data=1]\n[stop]\n";

// Layers, a finished and an endless tween, an animation, a looping BGM and SE, variables of
// every scope, a local frame inside a macro, the call stack, modes and a key handler; saved
// inside the macro at a click wait. Whatever started at frame 0 in the original starts at
// frame 0 of the loading run too, so the frames after the save match exactly; the
// continuation after the click checks what came back.
const std::string kScene =
    "[var name=f.a data=1]\n[var name=g.count data=3]\n[var name=s.volume data=700]\n"
    "[lyc id=bg width=64 height=48 color=203040]\n"
    "[lyc id=box width=8 height=8 color=FF0000]\n[lyprop id=box left=4 top=4]\n"
    "[lytween id=box param=top from=4 to=30 time=50]\n"
    "[lyc id=spin width=10 height=4 color=00FF00]\n[lyprop id=spin left=30 top=10]\n"
    "[lytween id=spin param=left from=30 to=50 time=400 loop=-1]\n"
    "[anime mode=init id=ani file=red.png loop=1]\n[anime mode=add id=ani file=blue.png time=100]\n"
    "[anime mode=end id=ani time=200]\n[lyprop id=ani left=50 top=36]\n"
    "[flip]\n"
    "[splay file=bgm.ogg loop=1]\n[seplay id=rain file=bgm.ogg loop=1 gain=500]\n"
    "[skip allow=0]\n[autosave allow=1]\n"
    "[setonpush key=65 label=pressed]\n"
    "[wait time=200]\n" // the box's tween ends before the save
    "[inside local=5]\n"
    "[var name=f.back data=1]\n[stop]\n"
    "*pressed\n[var name=f.pressed data=1]\n[stop]\n";
const std::string kMacros =
    "*inside\n[save file=s1.dat]\n[@]\n[var name=f.sawlocal data=$local]\n[return]\n";

} // namespace

TEST_F(SaveGame, ALoadedGameLooksSoundsAndGoesOnLikeTheOriginal) {
    if (!fs::exists(kSound)) GTEST_SKIP() << "no freedesktop sound theme";
    fs::copy_file(kSound, folder.path() / "game/bgm.ogg");
    // The animation's frames, written by the engine itself.
    folder.write("game/scene.iet", kScene);
    folder.write("game/macro.iet", kMacros);
    ProgramResult maker = run("[lyc id=r width=4 height=4 color=FF0000]\n[lysave id=r file=red.png]\n"
                              "[lyc id=b width=4 height=4 color=0000FF]\n[lysave id=b file=blue.png]\n",
                              2, "maker");
    ASSERT_EQ(maker.exitStatus, 0) << maker.output;
    ASSERT_TRUE(saved("red.png")) << read("maker.log");
    fs::copy_file(folder.path() / "saves/red.png", folder.path() / "game/red.png");
    fs::copy_file(folder.path() / "saves/blue.png", folder.path() / "game/blue.png");

    const std::vector<int> shots = {20, 45, 70};
    const std::string click = "50 down 1\n51 up 1\n";
    ProgramResult original = run(kSaver, 80, "original", shots, click);
    ASSERT_EQ(original.exitStatus, 0) << original.output;
    ASSERT_TRUE(saved("s1.dat")) << read("original.log");
    ProgramResult loaded = run(kLoader, 80, "loaded", shots, click);
    ASSERT_EQ(loaded.exitStatus, 0) << loaded.output;

    for (int frame : shots)
        EXPECT_EQ(read("original-" + std::to_string(frame) + ".png"), read("loaded-" + std::to_string(frame) + ".png"))
            << "frame " << frame;
    EXPECT_EQ(read("original.wav"), read("loaded.wav"));
    EXPECT_GT(read("original.wav").size(), 100000u);
    const std::string vars = read("loaded.json");
    EXPECT_EQ(read("original.json"), vars);
    EXPECT_NE(vars.find("\"f.sawlocal\": \"5\""), std::string::npos) << vars;
    EXPECT_EQ(vars.find("\"local\""), std::string::npos) << vars; // it stayed in its frame
    EXPECT_NE(vars.find("\"f.back\": \"1\""), std::string::npos) << vars;
    EXPECT_EQ(vars.find("f.loadfailed"), std::string::npos) << vars;
}

// Two message layers mid-page, one in the layer tree, with ruby and a font stack: the loaded
// pages look the same and go on in the fonts they had.
TEST_F(SaveGame, MessageLayersComeBackMidPage) {
    folder.write("game/system.ini", "[WINDOWS]\nWIDTH=160\nHEIGHT=120\nCHARSET=UTF-8\nDEBUG_MODE=1\nDEBUG_LEVEL=1\n");
    folder.write("game/scene.iet",
                 "[lyc id=bg width=160 height=120 color=203040]\n"
                 "[chgmsg id=top layered=1]\n[flip]\n"
                 "[font face=\"IPAGothic\" size=16 color=FFFF00 left=0 top=0 width=160 height=50]\n"
                 "AB[ruby text=xy]C[/ruby]\n"
                 "[chgmsg id=bottom]\n"
                 "[font face=\"IPAGothic\" size=12 color=00FFFF left=0 top=60 width=160 height=60]\n"
                 "[font size=20 color=FF00FF]\nDE\n"
                 "[save file=s1.dat]\n[@]\nFG[/font]H\n[stop]\n");
    const std::vector<int> shots = {5, 30};
    const std::string click = "10 down 1\n11 up 1\n";
    ASSERT_EQ(run(kSaver, 32, "original", shots, click).exitStatus, 0);
    ASSERT_TRUE(saved("s1.dat")) << read("original.log");
    ASSERT_EQ(run(kLoader, 32, "loaded", shots, click).exitStatus, 0);
    for (int frame : shots)
        EXPECT_EQ(read("original-" + std::to_string(frame) + ".png"), read("loaded-" + std::to_string(frame) + ".png"))
            << "frame " << frame;
    EXPECT_NE(read("original-5.png"), read("original-30.png")); // the page went on
    EXPECT_EQ(read("loaded.log").find("error"), std::string::npos) << read("loaded.log");
}

TEST_F(SaveGame, EditedScriptsRepairThePositionOrSayTheyCannot) {
    const std::string before = "[var name=f.step data=1]\n[save file=s1.dat]\n[var name=f.after data=1]\n[stop]\n";
    folder.write("game/scene.iet", before);
    ASSERT_EQ(run(kSaver, 3, "save").exitStatus, 0);

    folder.write("game/scene.iet", "[var name=f.x data=1]\n[var name=f.y data=1]\n" + before);
    ProgramResult moved = run(kLoader, 3, "moved");
    ASSERT_EQ(moved.exitStatus, 0) << moved.output;
    EXPECT_NE(read("moved.log").find("ロードデータを自己修復しました file:scene.iet index:2->4"), std::string::npos)
        << read("moved.log");
    EXPECT_NE(read("moved.json").find("\"f.after\": \"1\""), std::string::npos);
    EXPECT_EQ(read("moved.json").find("\"f.x\""), std::string::npos); // resumed after the save

    folder.write("game/scene.iet", "[var name=f.step data=1]\n[save file=s1.dat]\n[stop]\n");
    ProgramResult deleted = run(kLoader, 3, "deleted");
    ASSERT_EQ(deleted.exitStatus, 0) << deleted.output;
    EXPECT_NE(read("deleted.log").find("ロードデータの自己修復に失敗しました file:scene.iet index:2"), std::string::npos)
        << read("deleted.log");
}

// Older files: version 1001 (no compression) and 1000 (inline tables, written here field by
// field) load; 2000 and broken files are refused and the game goes on as it was.
TEST_F(SaveGame, OlderVersionsLoadAndBadFilesAreRefused) {
    folder.write("game/scene.iet", "[var name=f.a data=1]\n[save file=s1.dat]\n[var name=f.after data=1]\n[stop]\n");
    ASSERT_EQ(run(kSaver, 3, "save").exitStatus, 0);
    const std::string good = read("saves/s1.dat");
    const auto decoded = decodeSaveFile(CMemory(std::vector<uint8_t>(good.begin(), good.end())));
    ASSERT_TRUE(decoded);
    auto asFile = [](const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); };

    folder.write("saves/s1.dat", asFile(encodeSaveFile(SaveKind::Slot, decoded->stream, 1001)));
    EXPECT_EQ(run(kLoader, 3, "v1001").exitStatus, 0);
    EXPECT_NE(read("v1001.json").find("\"f.after\": \"1\""), std::string::npos) << read("v1001.log");

    struct Caret {
        void save(CSerializer& s) const {
            s.putString(1, "scene.iet");
            s.putInt(2, 2);
        }
    };
    struct Variables {
        void save(CSerializer& s) const {
            s.putBytes(1, "'");
            s.putStringMap(2, {{"f.old", "7"}});
        }
    };
    CSerializer old = CSerializer::writer(false, 0, CSerializer::Placement::Inline);
    old.putInt(5, 0);
    old.putObject(3, Caret{});
    old.putObject(30, Variables{});
    folder.write("saves/s1.dat", asFile(encodeSaveFile(SaveKind::Slot, old.finish(), 1000)));
    EXPECT_EQ(run(kLoader, 3, "v1000").exitStatus, 0);
    EXPECT_NE(read("v1000.json").find("\"f.old\": \"7\""), std::string::npos) << read("v1000.log");
    EXPECT_NE(read("v1000.json").find("\"f.after\": \"1\""), std::string::npos);

    std::string newer = good;
    newer[4] = static_cast<char>(2000 & 0xFF), newer[5] = static_cast<char>(2000 >> 8);
    std::string truncated = good.substr(0, good.size() / 2);
    for (const auto& [name, bytes] : {std::pair{"v2000", newer}, {"truncated", truncated}, {"empty", std::string()}}) {
        folder.write("saves/s1.dat", bytes);
        ASSERT_EQ(run(kLoader, 3, name).exitStatus, 0);
        EXPECT_NE(read(std::string(name) + ".json").find("\"f.loadfailed\": \"1\""), std::string::npos) << name;
    }
}

TEST_F(SaveGame, GlobalFilesFollowChangesAndNoSaveWritesNothing) {
    folder.write("game/scene.iet", "[var name=g.x data=1]\n[save file=s1.dat]\n[stop]\n");
    ASSERT_EQ(run(kSaver, 3, "save").exitStatus, 0);
    EXPECT_TRUE(saved("s1.dat") && saved("saveg.dat") && saved("system.dat"));
    EXPECT_EQ(read("save.json").find("\"g.x\""), read("save.json").find("\"g.x\": \"1\""));

    // Mode 1 with no global change: the click waits write nothing; a change is written.
    fs::remove_all(folder.path() / "saves");
    folder.write("game/scene.iet", "[autosave allow=1]\n[@]\n[@]\n[stop]\n");
    ASSERT_EQ(run(kSaver, 3, "quiet").exitStatus, 0);
    EXPECT_FALSE(saved("saveg.dat"));
    folder.write("game/scene.iet", "[autosave allow=2]\n[var name=g.y data=2]\n[@]\n");
    ASSERT_EQ(run(kSaver, 3, "mode2").exitStatus, 0);
    EXPECT_TRUE(saved("autosave.dat") && saved("saveg.dat"));

    // A global read back at the next start is text, like everything read from a file.
    ASSERT_EQ(run("[var name=f.same data=\"$g.y == '2'\"]\n", 2, "restart").exitStatus, 0);
    EXPECT_NE(read("restart.json").find("\"f.same\": \"1\""), std::string::npos) << read("restart.json");

    fs::remove_all(folder.path() / "saves");
    writeIni("NO_SAVE=1\n");
    folder.write("game/scene.iet", "[var name=g.x data=5]\n[save file=s1.dat]\n[autosave allow=2]\n[@]\n");
    ASSERT_EQ(run(kSaver, 3, "nosave", {}, "1 close\n").exitStatus, 0);
    EXPECT_FALSE(fs::exists(folder.path() / "saves") && !fs::is_empty(folder.path() / "saves"));
}

// What the player has read is kept in saveg.dat across runs.
TEST_F(SaveGame, ReadBlocksAreRememberedByTheNextRun) {
    const std::string script = "[var name=f.a data=1]\n[var name=f.read data=$s.status.alreadyread]\n";
    ASSERT_EQ(run(script, 3, "first").exitStatus, 0);
    ASSERT_EQ(run(script, 3, "second").exitStatus, 0);
    EXPECT_NE(read("first.json").find("\"f.read\": \"0\""), std::string::npos) << read("first.json");
    EXPECT_NE(read("second.json").find("\"f.read\": \"1\""), std::string::npos) << read("second.json");
}

// Closing the window saves: the whole game to autosave.dat unless autosave is off.
TEST_F(SaveGame, ClosingTheWindowSavesByTheAutosaveMode) {
    for (const char* mode : {"0", "1"}) {
        fs::remove_all(folder.path() / "saves");
        folder.write("game/scene.iet", std::string("[autosave allow=") + mode + "]\n[var name=f.x data=3]\n[@]\n");
        ASSERT_EQ(run(kSaver, 10, "close", {}, "2 close\n").exitStatus, 0);
        EXPECT_EQ(saved("autosave.dat"), mode[0] == '1') << mode;
        EXPECT_TRUE(saved("saveg.dat") && saved("system.dat")) << mode;
    }
}

// Some waits are ended only by what their tag started: the typing of ime, a sync tween, a
// transition that ignores clicks. A game closed in one of them loads into a script that goes
// on; ime starts again, so the player can still type.
TEST_F(SaveGame, AGameClosedInAWaitOfItsOwnTagGoesOnAfterLoading) {
    struct Case {
        const char* name;
        const char* wait;
        const char* eventsAfterLoad;
        const char* typed;
    };
    const Case cases[] = {
        {"ime", "[ime varname=f.name default=ab]\n", "4 text c\n5 down 13\n6 up 13\n", "abc"},
        {"text field", "[ime type=field varname=f.name left=0 top=0 width=60 height=16 default=ab]\n",
         "4 text c\n75 down 13\n76 up 13\n", "abc"}, // the field takes Enter after its first second
        {"sync tween", "[lytween id=box param=left from=0 to=40 time=100000 sync=1]\n", "", ""},
        {"transition ignoring clicks", "[lyprop id=box left=30]\n[trans type=1 time=100000 input=0]\n", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder.path() / "saves");
        folder.write("game/scene.iet", std::string("[autosave allow=1]\n[lyc id=box width=8 height=8 color=FF0000]\n[flip]\n") +
                                           c.wait + "[var name=f.after data=1]\n[stop]\n");
        ASSERT_EQ(run(kSaver, 10, "closed", {}, "5 close\n").exitStatus, 0);
        ASSERT_TRUE(saved("autosave.dat")) << read("closed.log");
        EXPECT_EQ(read("closed.json").find("\"f.after\""), std::string::npos) << "the wait was passed before the close";
        ASSERT_EQ(run("[load file=autosave.dat]\n[var name=f.loadfailed data=1]\n[stop]\n", 80, "loaded", {},
                      c.eventsAfterLoad).exitStatus, 0);
        const std::string vars = read("loaded.json");
        EXPECT_NE(vars.find("\"f.after\": \"1\""), std::string::npos) << vars << read("loaded.log");
        EXPECT_EQ(vars.find("f.loadfailed"), std::string::npos) << vars;
        if (*c.typed) {
            EXPECT_NE(vars.find(std::string("\"f.name\": \"") + c.typed + "\""), std::string::npos) << vars;
        }
    }
}

// A game that saves every frame, killed at random moments: every file there is whole.
TEST_F(SaveGame, KillingTheGameWhileItSavesLeavesWholeFiles) {
    folder.write("game/scene.iet", "*top\n[var name=g.n data=\"$g.n + 1\"]\n[var name=f.n data=$g.n]\n"
                                   "[save file=s1.dat]\n[wait time=1]\n[jump label=top]\n");
    folder.write("game/main.iet", kSaver);
    const std::string program = std::string(std::getenv("KADRELL_BINARY_DIR")) + "/src/kadrell";
    std::mt19937 random(12345);
    for (int kill = 0; kill < 20; ++kill) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const std::string saves = path("saves"), game = path("game"), log = path("crash.log");
            ::execl(program.c_str(), program.c_str(), "--headless", "--save-dir", saves.c_str(), "--log",
                    log.c_str(), game.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(5, 120)(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the game ended by itself";
        for (const char* name : {"s1.dat", "saveg.dat", "system.dat"}) {
            if (!saved(name)) continue; // killed before the first save
            const std::string bytes = read(std::string("saves/") + name);
            const auto decoded = decodeSaveFile(CMemory(std::vector<uint8_t>(bytes.begin(), bytes.end())));
            ASSERT_TRUE(decoded) << name << " after kill " << kill;
            EXPECT_FALSE(CSerializer::reader(decoded->stream, false).failed()) << name;
        }
    }
    // And the last slot loads.
    ProgramResult loaded = run(kLoader, 2, "after");
    ASSERT_EQ(loaded.exitStatus, 0) << loaded.output;
    EXPECT_EQ(read("after.json").find("f.loadfailed"), std::string::npos) << read("after.log");
}

} // namespace kadrell
