// The kadrell executable run headless on small games, checked through its variable dump and log.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "support/RunProgram.h"
#include "support/TempGameFolder.h"

using kadrell::test::ProgramResult;
using kadrell::test::runBuiltProgram;
using kadrell::test::runInstalledProgram;
using kadrell::test::TempGameFolder;

namespace {

class Headless : public ::testing::Test {
protected:
    void SetUp() override {
        folder.write("game/system.ini", "[WINDOWS]\nCHARSET=UTF-8\nDEBUG_MODE=1\nDEBUG_LEVEL=1\n");
    }
    ProgramResult run(const std::string& events, std::vector<std::string> extra = {}) {
        folder.write("events.txt", events);
        std::vector<std::string> arguments = {"--headless", "--events", path("events.txt"),
                                              "--dump-vars", path("vars.json"), "--log",
                                              path("log.txt"), "--seed", "7"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        arguments.push_back(path("game"));
        return runBuiltProgram("src/kadrell", arguments);
    }
    std::string path(const std::string& name) const { return (folder.path() / name).string(); }
    // The dumped variables; the dump has one "name": "value" pair a line.
    std::map<std::string, std::string> vars() const {
        std::map<std::string, std::string> all;
        std::istringstream json(folder.read("vars.json"));
        for (std::string line; std::getline(json, line);) {
            const std::size_t colon = line.find("\": \"");
            const std::size_t open = line.find('"');
            const std::size_t close = line.rfind('"');
            if (colon == std::string::npos || open >= colon) continue;
            all[line.substr(open + 1, colon - open - 1)] = line.substr(colon + 4, close - colon - 4);
        }
        return all;
    }
    std::string log() const { return folder.read("log.txt"); }

    TempGameFolder folder;
};

} // namespace

TEST_F(Headless, ClickWaitEndsOnTheFrameOfTheClick) {
    folder.write("game/main.iet", "[var name=f.before data=1]\n@\n[var name=f.after data=1]\n"
                                  "[wait time=10000]\n");
    ProgramResult result = run("30 click 10 10\n", {"--frames", "29"});
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(vars()["f.before"], "1");
    EXPECT_EQ(vars().count("f.after"), 0u); // frames 0-28 ran: no click yet

    result = run("30 click 10 10\n", {"--frames", "31"});
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(vars()["f.after"], "1");
}

TEST_F(Headless, TimedWaitEndsOnTheRightFrame) {
    // Frame N runs at 1000 + N * 1000 / 60 ms: a wait started at frame 0 for 500 ms ends at
    // frame 31, the first past 1500 ms.
    folder.write("game/main.iet", "[wait time=500]\n[var name=f.done data=1]\n[wait time=10000]\n");
    run("", {"--frames", "31"});
    EXPECT_EQ(vars().count("f.done"), 0u);
    run("", {"--frames", "32"});
    EXPECT_EQ(vars()["f.done"], "1");
}

TEST_F(Headless, AutoModeRunsThroughClickWaits) {
    folder.write("game/main.iet", "[automode allow=1]\n[var name=s.automodewait data=100]\n"
                                  "@\n[var name=f.one data=1]\n@\n[var name=f.two data=1]\n[exit]\n");
    // 'A' (65) turns auto mode on; each click wait then ends 100 ms after it began.
    ProgramResult result = run("2 down 65\n3 up 65\n", {"--frames", "100"});
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(vars()["f.two"], "1");
}

TEST_F(Headless, CommandSkipStopsAtUnreadText) {
    folder.write("game/main.iet",
                 "*again\n[var name=f.n data=$f.n+1]\n[wait time=20]\n@\n"
                 "[if estimate=$f.n<2][jump label=again][/if]\n@\n[var name=f.end data=1]\n[wait time=10000]\n");
    // A click ends the first pass; Shift (16) then skips the click wait already read and stops
    // at the new one.
    run("5 click 1 1\n12 down 16\n13 up 16\n", {"--frames", "30"});
    EXPECT_EQ(vars()["f.n"], "2");
    EXPECT_EQ(vars()["s.status.commandskip"], "0");
    EXPECT_EQ(vars().count("f.end"), 0u);
}

TEST_F(Headless, OnePressEntersOrLeavesTheRightClickScriptOnce) {
    // The right button (2) and Escape (27) both open and leave the script. The press that opens
    // it must not also leave it when the script stops in the same frame, and the press that
    // leaves must not open it again once the story is back in its wait.
    folder.write("game/main.iet", "[rclick allow=1]\n[stop]\n");
    folder.write("game/rclick.iet", "[var name=f.opened data=$f.opened+1]\n[stop]\n"
                                    "*leave\n[var name=f.left data=$f.left+1]\n[return]\n");
    for (const char* key : {"2", "27"}) {
        const auto press = [key](int frame) {
            return std::to_string(frame) + " down " + key + "\n" + std::to_string(frame + 2) + " up " + key + "\n";
        };
        ProgramResult result = run(press(60), {"--frames", "100"});
        ASSERT_EQ(result.exitStatus, 0) << result.output;
        EXPECT_EQ(vars()["f.opened"], "1") << key;
        EXPECT_EQ(vars().count("f.left"), 0u) << key;

        result = run(press(60) + press(90) + press(120), {"--frames", "150"});
        ASSERT_EQ(result.exitStatus, 0) << result.output;
        EXPECT_EQ(vars()["f.left"], "1") << key;
        EXPECT_EQ(vars()["f.opened"], "2") << key;
        EXPECT_EQ(log().find("seems to be looping"), std::string::npos) << log();
    }
}

TEST_F(Headless, MacrosTagDataAndUnknownTags) {
    folder.write("game/macro.iet", "*twice\n[var name=f.result data=$value*2]\n[return]\n");
    folder.write("game/main.iet", "[twice value=21]\n[tag data=\"var,name,f.built,data,yes\"]\n"
                                  "[nosuch a=1]\n[var name=f.after data=1]\n");
    ProgramResult result = run("");
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(vars()["f.result"], "42");
    EXPECT_EQ(vars()["f.built"], "yes");
    EXPECT_EQ(vars()["f.after"], "1");
    EXPECT_NE(log().find("main.iet(3): [nosuch a=\"1\"] 未知のタグ、または未定義のマクロです。"),
              std::string::npos)
        << log();
}

// Each log line starts with its frame; the engine's messages keep their words, and English
// is added after them only when asked for, by option or by system.ini.
TEST_F(Headless, LogLinesCarryTheirFrameAndEnglishOnRequest) {
    folder.write("game/main.iet", "[nosuch]\n[wait time=100]\n[lyprop id=gone left=1]\n"
                                  "[debugprint data=\"plain words\"]\n");
    const std::string unknownTag = "#0 main.iet(1): [nosuch] 未知のタグ、または未定義のマクロです。";
    const std::string layerMissing = "#7 main.iet(3): [lyprop id=\"gone\" left=\"1\"] 指定されたレイヤーが見つかりません。";
    const std::string printed = "#7 main.iet(4): plain words";
    struct Case {
        std::vector<std::string> options;
        const char* iniLine;
        bool english;
    };
    for (const Case& c : {Case{{}, "", false}, Case{{"--log-english"}, "", true},
                          Case{{}, "LOG_LANGUAGE=en\n", true}}) {
        folder.write("game/system.ini",
                     std::string("[WINDOWS]\nCHARSET=UTF-8\nDEBUG_MODE=1\nDEBUG_LEVEL=1\n") + c.iniLine);
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"--frames", "10"});
        ASSERT_EQ(run("", options).exitStatus, 0);
        std::vector<std::string> lines;
        std::istringstream in(log());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        ASSERT_GE(lines.size(), 3u) << log();
        EXPECT_EQ(lines[0], unknownTag + (c.english ? " (no tag and no macro has this name)" : ""));
        EXPECT_EQ(lines[1], layerMissing + (c.english ? " (no layer has this name)" : ""));
        EXPECT_EQ(lines[2], printed);
    }
}

TEST_F(Headless, ReturnWithAnEmptyStackEndsTheGame) {
    folder.write("game/main.iet", "[var name=f.a data=1]\n[return]\n[var name=f.b data=1]\n");
    ProgramResult result = run(""); // no frame limit: the game itself must end
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(vars()["f.a"], "1");
    EXPECT_EQ(vars().count("f.b"), 0u);
}

TEST_F(Headless, PackedGameRunsFromItsArchive) {
    folder.write("src/main.iet", "[var name=f.packed data=1]\n");
    folder.write("src/system.ini", "[WINDOWS]\nCHARSET=UTF-8\n");
    ASSERT_EQ(runBuiltProgram("tools/kadrell-pack", {"create", path("packed/root.pfs"), path("src")}).exitStatus, 0);
    folder.write("events.txt", "");
    ProgramResult result = runBuiltProgram(
        "src/kadrell", {"--headless", "--dump-vars", path("vars.json"), path("packed")});
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(vars()["f.packed"], "1");
}

TEST_F(Headless, ShiftJisGameDumpsUtf8) {
    folder.write("game/system.ini", "[WINDOWS]\n");
    folder.write("game/main.iet", "[var name=f.text data=\"\x93\xfa\x96\x7b\"]\n"); // 日本 in Shift_JIS
    run("");
    EXPECT_EQ(vars()["f.text"], "日本");
}

TEST_F(Headless, VariablesAreWrittenWhenTheRunEndsBeforeAShot) {
    folder.write("game/main.iet", "[var name=f.a data=1]\n[wait time=100]\n[exit]\n");
    // Ended by the game itself at frame 6, and by the frame limit.
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{"--shot", "50:" + path("shot.png")},
          std::vector<std::string>{"--frames", "3", "--shot", "1:" + path("one.png") + ",50:" + path("shot.png")}}) {
        std::filesystem::remove(folder.path() / "vars.json");
        const ProgramResult result = run("", extra);
        EXPECT_NE(result.exitStatus, 0);
        EXPECT_NE(result.output.find("the run ended before frame 50 of --shot"), std::string::npos) << result.output;
        EXPECT_EQ(vars()["f.a"], "1") << extra.front();
    }
    EXPECT_FALSE(folder.read("one.png").empty()); // the shot that was reached
}

// Bytes that are not UTF-8 (a damaged system.dat, a script written in another encoding) must
// not make the dump unreadable as JSON.
TEST_F(Headless, VariablesThatAreNotUtf8DumpAsJson) {
    folder.write("game/main.iet", "[var name=f.bad data=\"a\xc3(b\xed\xa0\x80" "c\xe2\x82x\"]\n"
                                  "[var name=f.n\xc3" "x data=1]\n");
    ASSERT_EQ(run("").exitStatus, 0);
    const ProgramResult json = runInstalledProgram("python3", {"-m", "json.tool", path("vars.json")});
    EXPECT_EQ(json.exitStatus, 0) << json.output;
    EXPECT_EQ(vars()["f.bad"], "a\uFFFD(b\uFFFD\uFFFD\uFFFDc\uFFFDx");
    EXPECT_EQ(vars()["f.n\uFFFDx"], "1");
}

TEST_F(Headless, BootFailurePrintsTheReport) {
    folder.write("game/system.ini", "[WINDOWS]\nCHARSET=UTF-8\nBOOT=missing.iet\n");
    ProgramResult result = run("");
    EXPECT_NE(result.exitStatus, 0);
    EXPECT_NE(result.output.find("起動スクリプトの読み込みに失敗しました。"), std::string::npos);
    EXPECT_NE(result.output.find("起動スクリプトパス: missing.iet\n"), std::string::npos);
}

TEST_F(Headless, CloseWithoutHandlerEndsTheRun) {
    folder.write("game/main.iet", "[var name=f.a data=1]\n[wait time=100000]\n");
    ProgramResult result = run("5 close\n");
    EXPECT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(vars()["f.a"], "1");
}

TEST_F(Headless, BadOptionsAreReported) {
    folder.write("game/main.iet", "[exit]\n");
    EXPECT_EQ(run("1 jump 3\n").exitStatus, 1);
    ProgramResult result = run("", {"--frames", "x"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.output.find("--frames"), std::string::npos);
}

TEST_F(Headless, SameSeedSameRun) {
    folder.write("game/main.iet", "[var name=f.r1 system=random]\n[var name=f.r2 system=random min=1 max=6]\n");
    run("");
    const auto first = vars();
    // The first run left what it read in saveg.dat; the second starts as fresh as the first.
    std::filesystem::remove(folder.path() / "game/saveg.dat");
    run("");
    EXPECT_EQ(vars(), first);
    EXPECT_NE(first.at("f.r1"), "");
}

TEST_F(Headless, FileOptionsAreTakenFromTheFolderOfTheCommand) {
    // The test's folder is the current one; the engine moves into the game folder at start.
    folder.write("game/main.iet", "[var name=f.done data=1]\n[stop]\n");
    folder.write("events.txt", "");
    const ProgramResult result = runBuiltProgram(
        "src/kadrell", {"--headless", "--events", "events.txt", "--dump-vars", "vars.json", "--log",
                        "log.txt", "--shot", "0:shot.png", "--frames", "5", path("game")});
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(vars()["f.done"], "1");
    EXPECT_FALSE(folder.read("shot.png").empty()) << "written beside the events file, not in the game";
}

