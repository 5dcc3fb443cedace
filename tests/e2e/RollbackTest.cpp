// Rollback played headless: pages read with clicks, stepped back with PageUp or a button, and
// compared with the frames and variables of their first reading; a choice made again; the
// limit of the ring; the back button clicked during a transition.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/RunProgram.h"
#include "support/TempGameFolder.h"

using kadrell::test::ProgramResult;
using kadrell::test::runBuiltProgram;
using kadrell::test::TempGameFolder;

namespace kadrell {
namespace {

// Five pages that change variables, pictures and music, the fourth inside a call, then a
// choice of two links. The button at the top right steps back.
constexpr const char* kStory = R"([splay file=bgm.ogg]
[var name=f.page data=1]
[lyc id=bg file=scene.png]
[lyc id=undo file=button.png]
[lyprop id=undo left=600 top=20]
[setonclick id=undo handler=rollback]
[flip]
[chgmsg id=msg]
[font face="ＭＳ ゴシック" size=24 left=40 top=440 width=720 height=140]
Page one.@
[rp]
[var name=f.page data=2]
[var name=f.total data=$f.total+10]
[var name=s.setting data=$s.setting+1]
Page two.@
[rp]
[lyc id=bg file=night.png]
[trans type=1 time=1000 input=0]
[var name=f.page data=3]
[var name=t.seen data=3]
[var name=g.seen data=3]
Page three.@
[rp]
[splay file=click.ogg]
[call label=aside]
[var name=f.page data=5]
Page five.@
[rp]
[var name=f.page data=choice]
[link label=sea]The sea road[/link][rt]
[link label=forest]The forest road[/link]
[stop]
*sea
[var name=f.ending data=sea]
[rp]
By the sea.@
[jump label=end]
*forest
[var name=f.ending data=forest]
[rp]
Through the forest.@
*end
[var name=f.over data=1]
[stop]
*aside
[var name=f.page data=4]
[var name=f.depth data=inside]
Page four, in a call.@
[var name=f.depth data=outside]
[rp]
[return]
)";

// A click a page: page two is up by frame 90, three (after its transition) by 200, four by
// 280, five by 340, the choice by 400.
constexpr const char* kReadFive = "60 click 400 300\n120 click 400 300\n240 click 400 300\n300 click 400 300\n";
constexpr const char* kToChoice =
    "60 click 400 300\n120 click 400 300\n240 click 400 300\n300 click 400 300\n360 click 400 300\n";
constexpr int kPageUp = 33;

std::string pageUpAt(int frame) {
    return std::to_string(frame) + " down " + std::to_string(kPageUp) + "\n" + std::to_string(frame + 1) +
           " up " + std::to_string(kPageUp) + "\n";
}

class Rollback : public ::testing::Test {
  protected:
    void SetUp() override { writeGame(10); }

    void writeGame(int steps) {
        const std::filesystem::path demo = KADRELL_DEMO_DIR;
        std::filesystem::create_directories(folder.path() / "game");
        for (const char* file : {"scene.png", "night.png", "button.png", "bgm.ogg", "click.ogg"})
            std::filesystem::copy_file(demo / file, folder.path() / "game" / file,
                                       std::filesystem::copy_options::overwrite_existing);
        folder.write("game/system.ini", "[WINDOWS]\nWIDTH=800\nHEIGHT=600\nCHARSET=UTF-8\nDEBUG_MODE=1\n"
                                        "DEBUG_LEVEL=1\nROLLBACK=" + std::to_string(steps) + "\n");
        folder.write("game/main.iet", kStory);
    }
    // Runs `frames` frames; `name`.png is the last frame, `name`.json the variables, `name`.log
    // the log.
    void run(const std::string& name, const std::string& events, int frames) {
        folder.write(name + ".events", events);
        const ProgramResult result = runBuiltProgram(
            "src/kadrell", {"--headless", "--frames", std::to_string(frames), "--events", path(name + ".events"),
                            "--shot", std::to_string(frames - 1) + ":" + path(name + ".png"), "--dump-vars",
                            path(name + ".json"), "--log", path(name + ".log"), "--save-dir", path(name + "-save"),
                            path("game")});
        ASSERT_EQ(result.exitStatus, 0) << result.output << folder.read(name + ".log");
    }
    std::string path(const std::string& name) const { return (folder.path() / name).string(); }
    // The lines of the story's own variables in the dump, as written: no "s.", "g." or "t.".
    std::string storyVars(const std::string& name) const {
        std::istringstream in(folder.read(name + ".json"));
        std::string kept, line;
        while (std::getline(in, line)) {
            const bool player = line.find("\"s.") != std::string::npos || line.find("\"g.") != std::string::npos ||
                                line.find("\"t.") != std::string::npos;
            if (!player) kept += line + "\n";
        }
        return kept;
    }
    std::string variable(const std::string& name, const std::string& variable) const {
        const std::string vars = folder.read(name + ".json");
        const std::string key = "\"" + variable + "\": \"";
        const std::size_t at = vars.find(key);
        if (at == std::string::npos) return "(unset)";
        const std::size_t start = at + key.size();
        return vars.substr(start, vars.find('"', start) - start);
    }
    bool sameFrame(const std::string& a, const std::string& b) const {
        const std::string first = folder.read(a + ".png"), second = folder.read(b + ".png");
        return !first.empty() && first == second;
    }

    TempGameFolder folder;
};

TEST_F(Rollback, ThreePagesBackIsThatPageAsFirstReadAndReadsOnFromThere) {
    run("page2", kReadFive, 100);
    run("page3", kReadFive, 230);
    run("back", std::string(kReadFive) + pageUpAt(400) + pageUpAt(420) + pageUpAt(440), 500);
    EXPECT_EQ(variable("back", "f.page"), "2");
    EXPECT_TRUE(sameFrame("page2", "back")) << "the picture, the text and the button of page two";
    // Game variables as they were; s., g. and t. variables are the player's and stay.
    EXPECT_EQ(storyVars("back"), storyVars("page2"));
    EXPECT_EQ(variable("back", "t.seen"), "3");
    EXPECT_EQ(variable("back", "g.seen"), "3");
    EXPECT_EQ(variable("back", "s.setting"), "1") << "page two is not counted again";
    EXPECT_EQ(variable("back", "s.rollback.size"), "1");

    // Reading on runs page three again: its transition, its picture, its variables.
    run("again", std::string(kReadFive) + pageUpAt(400) + pageUpAt(420) + pageUpAt(440) +
                     "500 click 400 300\n",
        630);
    EXPECT_TRUE(sameFrame("page3", "again"));
    EXPECT_EQ(variable("again", "f.page"), "3");
    EXPECT_EQ(variable("again", "s.rollback.size"), "2");
}

TEST_F(Rollback, TheButtonStepsBackIntoACallAndTheScriptReturnsFromItAgain) {
    run("page4", kReadFive, 290);
    run("page5", kReadFive, 350);
    // The click on the button is not also a click that reads on.
    run("back", std::string(kReadFive) + "400 click 640 40\n", 460);
    EXPECT_TRUE(sameFrame("page4", "back"));
    EXPECT_EQ(variable("back", "f.depth"), "inside");
    run("on", std::string(kReadFive) + "400 click 640 40\n460 click 400 300\n", 520);
    EXPECT_TRUE(sameFrame("page5", "on"));
    EXPECT_EQ(storyVars("on"), storyVars("page5"));
}

TEST_F(Rollback, AnotherLinkAfterSteppingBackLeadsToTheOtherEnding) {
    run("sea", std::string(kToChoice) + "420 click 100 460\n450 click 400 300\n", 480);
    EXPECT_EQ(variable("sea", "f.ending"), "sea");
    EXPECT_EQ(variable("sea", "f.over"), "1");
    const std::string size = variable("sea", "s.rollback.size");
    // The link's click is spent on the link: its page waits, and one step back is the choice.
    run("forest", std::string(kToChoice) + "420 click 100 460\n" + pageUpAt(480) +
                      "540 click 100 492\n570 click 400 300\n",
        600);
    EXPECT_EQ(variable("forest", "f.ending"), "forest");
    EXPECT_EQ(variable("forest", "f.over"), "1");
    // The sea's page went with the rollback; the forest's took its place.
    EXPECT_EQ(variable("forest", "s.rollback.size"), size);
}

TEST_F(Rollback, TheRingKeepsAtMostItsLimitAndNothingWhenOff) {
    struct Case {
        int limit;
        std::string size; // after five pages
        std::string page; // after three PageUps
        bool toldNothingIsKept;
    };
    for (const Case& c : {Case{0, "(unset)", "5", false}, Case{2, "2", "3", true}, Case{1, "1", "4", true}}) {
        SCOPED_TRACE(c.limit);
        writeGame(c.limit);
        run("five", kReadFive, 390);
        EXPECT_EQ(variable("five", "s.rollback.size"), c.size);
        run("back", std::string(kReadFive) + pageUpAt(400) + pageUpAt(420) + pageUpAt(440), 500);
        EXPECT_EQ(variable("back", "f.page"), c.page);
        EXPECT_EQ(folder.read("back.log").find("rollback: no earlier page is kept") != std::string::npos,
                  c.toldNothingIsKept)
            << folder.read("back.log");
        if (c.limit == 0) {
            EXPECT_TRUE(sameFrame("five", "back")) << "PageUp does nothing";
        }
    }
}

TEST_F(Rollback, AButtonClickedDuringATransitionGoesNowhereAndLeavesNothingStuck) {
    // The transition to page three runs from frame 121 to 181; the button is clicked at 140.
    run("during", "60 click 400 300\n120 click 400 300\n140 click 640 40\n", 230);
    EXPECT_EQ(variable("during", "f.page"), "3");
    EXPECT_EQ(variable("during", "s.rollback.size"), "2");
    run("on", "60 click 400 300\n120 click 400 300\n140 click 640 40\n240 click 400 300\n", 300);
    EXPECT_EQ(variable("on", "f.page"), "4");
}

} // namespace
} // namespace kadrell
