// Scenes built by scripts, run by the headless executable and checked in its --shot pictures.
#include <gtest/gtest.h>

#include <filesystem>

#include "data/file/CFile.h"
#include "graphics/CSurface.h"
#include "graphics/image/CPng.h"
#include "support/RunProgram.h"
#include "support/TempGameFolder.h"

using kadrell::test::ProgramResult;
using kadrell::test::runBuiltProgram;
using kadrell::test::TempGameFolder;

namespace kadrell {
namespace {

class Scene : public ::testing::Test {
protected:
    void SetUp() override {
        folder.write("game/system.ini",
                     "[WINDOWS]\nWIDTH=64\nHEIGHT=48\nCHARSET=UTF-8\nDEBUG_MODE=1\nDEBUG_LEVEL=1\n");
    }
    // Runs the game and loads the shot of `frame`.
    ProgramResult run(const std::string& script, int frame, const std::string& events = "") {
        folder.write("game/main.iet", script);
        folder.write("events.txt", events);
        return runBuiltProgram("src/kadrell",
                               {"--headless", "--frames", std::to_string(frame + 1), "--events",
                                path("events.txt"), "--shot", std::to_string(frame) + ":" + path("shot.png"),
                                "--log", path("log.txt"), path("game")});
    }
    std::string path(const std::string& name) const { return (folder.path() / name).string(); }
    void writePicture(const std::string& name, int width, int height, uint32_t argb) {
        CSurface picture;
        ASSERT_FALSE(picture.create(width, height, ISurface::kFormatBGRA));
        picture.fill(argb);
        ASSERT_FALSE(CPng().save(picture, path("game/" + name)));
    }
    // The shot's pixel as 0xRRGGBB.
    uint32_t at(int x, int y) {
        if (!shot) {
            shot = std::make_unique<CSurface>();
            CFile file;
            EXPECT_FALSE(file.Open(path("shot.png")));
            EXPECT_FALSE(CPng().load(*shot, file));
        }
        return static_cast<uint32_t>(shot->getPixel({x, y})) & 0xFFFFFF;
    }

    TempGameFolder folder;
    std::unique_ptr<CSurface> shot;
};

TEST_F(Scene, APictureAppearsWhereTheScriptPutsItAfterTheFlip) {
    writePicture("red.png", 8, 4, 0xFFFF0000u);
    ProgramResult result = run("[lyc id=bg width=64 height=48 color=FFFFFF]\n"
                               "[lyc id=box file=red.png]\n[lyprop id=box left=10 top=20]\n"
                               "[flip]\n[stop]\n",
                               2);
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(at(10, 20), 0xFF0000u);
    EXPECT_EQ(at(17, 23), 0xFF0000u);
    EXPECT_EQ(at(9, 20), 0xFFFFFFu);
    EXPECT_EQ(at(18, 20), 0xFFFFFFu);
    EXPECT_EQ(at(10, 24), 0xFFFFFFu);
}

TEST_F(Scene, StagedLayersStayHiddenUntilTheFlip) {
    ProgramResult result = run("[lyc id=bg width=64 height=48 color=0000FF]\n[stop]\n", 2);
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(at(5, 5), 0x000000u);
}

TEST_F(Scene, AHalfTransparentLayerBlendsWithWhatIsBelow) {
    ProgramResult result = run("[lyc id=bg width=64 height=48 color=FFFFFF]\n"
                               "[lyc id=veil width=64 height=48 color=80FF0000]\n[flip]\n[stop]\n",
                               2);
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    const uint32_t p = at(30, 30);
    EXPECT_EQ(p >> 16, 0xFFu);
    EXPECT_NEAR(static_cast<int>((p >> 8) & 0xFF), 127, 2);
    EXPECT_NEAR(static_cast<int>(p & 0xFF), 127, 2);
}

TEST_F(Scene, ARotatedLayerCoversItsTurnedBoundingBox) {
    // 20 x 10 turned by 90 degrees about its centre (20, 15): 10 wide and 20 tall.
    ProgramResult result = run("[lyc id=bar width=20 height=10 color=00FF00]\n"
                               "[lyprop id=bar left=10 top=10 rotate=90]\n[flip]\n[stop]\n",
                               2);
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(at(16, 6), 0x00FF00u);
    EXPECT_EQ(at(24, 24), 0x00FF00u);
    EXPECT_EQ(at(14, 15), 0x000000u) << "left of the turned box";
    EXPECT_EQ(at(26, 15), 0x000000u) << "right of the turned box";
    EXPECT_EQ(at(20, 4), 0x000000u) << "above it";
    EXPECT_EQ(at(20, 26), 0x000000u) << "below it";
}

TEST_F(Scene, AClickOnAButtonChangesTheScene) {
    ProgramResult result = run("*title\n[lyc id=button width=20 height=20 color=FF0000]\n"
                               "[setonclick id=button label=next]\n[flip]\n[stop]\n"
                               "*next\n[lydel id=button]\n[lyc id=bg width=64 height=48 color=0000FF]\n"
                               "[flip]\n[stop]\n",
                               12, "5 click 10 10\n");
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(at(10, 10), 0x0000FFu);
}

// ---- transitions ----
// The tween of a transition started on frame 0 takes its first step on frame 1 (t = 1016 ms);
// frame 31 is 500 ms later.

class Transition : public Scene {
protected:
    // Red is shown, blue is staged.
    static std::string redThenBlue() {
        return "[lyc id=bg width=64 height=48 color=FF0000]\n[flip]\n"
               "[lyc id=bg width=64 height=48 color=0000FF]\n";
    }
    // A greyscale rule whose value is 4 x the column.
    void writeRule(const std::string& name) {
        CSurface rule;
        ASSERT_FALSE(rule.create(64, 48, ISurface::kFormatGray8));
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                rule.getRow(y)[x] = static_cast<uint8_t>(4 * x);
        ASSERT_FALSE(CPng().save(rule, path("game/" + name)));
    }
};

TEST_F(Transition, HalfWayThroughACrossFadeBothPagesAreMixedEvenly) {
    ProgramResult result = run(redThenBlue() + "[trans type=1 time=1000]\n[stop]\n", 31);
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    const uint32_t p = at(20, 20);
    EXPECT_NEAR(static_cast<int>(p >> 16), 128, 1);
    EXPECT_EQ((p >> 8) & 0xFF, 0u);
    EXPECT_NEAR(static_cast<int>(p & 0xFF), 128, 1);
}

TEST_F(Transition, ARuleWithoutVaguenessShowsAHardEdgeAtTheStep) {
    writeRule("rule.png");
    // 500 ms of 1000: step 127, so rule values up to 124 (column 31) have turned over.
    ProgramResult result =
        run(redThenBlue() + "[trans type=2 rule=rule.png vague=0 time=1000]\n[stop]\n", 31);
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    for (int y : {0, 24, 47}) {
        EXPECT_EQ(at(0, y), 0x0000FFu);
        EXPECT_EQ(at(31, y), 0x0000FFu);
        EXPECT_EQ(at(32, y), 0xFF0000u);
        EXPECT_EQ(at(63, y), 0xFF0000u);
    }
}

TEST_F(Transition, AClickEndsItUnlessInputIsZero) {
    struct Case {
        const char* input;
        uint32_t shown;
    };
    for (const Case& c : {Case{"", 0x0000FFu}, Case{" input=0", 0xFF0000u}}) {
        SCOPED_TRACE(c.input);
        shot.reset();
        ProgramResult result = run(redThenBlue() + "[trans type=1 time=10000" + c.input + "]\n[stop]\n",
                                   12, "10 click 5 5\n");
        ASSERT_EQ(result.exitStatus, 0) << result.output;
        if (c.shown == 0xFF0000u) {
            EXPECT_GE(at(5, 5) >> 16, 0xF0u) << "barely begun";
        } else {
            EXPECT_EQ(at(5, 5), c.shown);
        }
    }
}

TEST_F(Transition, AnUnusableRulePictureLeavesTheOldPage) {
    writePicture("colour.png", 64, 48, 0xFF808080u);
    for (const char* rule : {"missing.png", "colour.png"}) {
        SCOPED_TRACE(rule);
        shot.reset();
        ProgramResult result =
            run(redThenBlue() + "[trans type=2 rule=" + rule + " time=1000]\n[stop]\n", 5);
        ASSERT_EQ(result.exitStatus, 0) << result.output;
        EXPECT_EQ(at(5, 5), 0xFF0000u);
        EXPECT_NE(folder.read("log.txt").find("ルール画像"), std::string::npos);
    }
}

TEST_F(Scene, ShotsOfFramesNeverReachedFail) {
    ProgramResult result = run("[exit]\n", 20);
    EXPECT_NE(result.exitStatus, 0);
}

} // namespace
} // namespace kadrell
