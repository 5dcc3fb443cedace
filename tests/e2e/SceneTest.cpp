// Scenes built by scripts, run by the headless executable and checked in its --shot pictures.
#include "support/HeadlessGame.h"

using kadrell::test::ProgramResult;

namespace kadrell {
namespace {

// runTo requests one frame more than `frame` because frames are counted from 0, so the shot it
// takes is of the last frame run.
class Scene : public test::HeadlessGame {
  protected:
    // Runs the game up to `frame` and takes the shot of that frame.
    ProgramResult runTo(const std::string& script, int frame, const std::string& events = "") {
        return run(script, frame + 1, events);
    }
};

TEST_F(Scene, APictureAppearsWhereTheScriptPutsItAfterTheFlip) {
    // 0xFFFF0000 is opaque red written as ARGB; at() returns RGB only, hence 0xFF0000 below.
    writePicture("red.png", 8, 4, 0xFFFF0000u);
    ProgramResult result = runTo("[lyc id=bg width=64 height=48 color=FFFFFF]\n"
                                 "[lyc id=box file=red.png]\n[lyprop id=box left=10 top=20]\n"
                                 "[flip]\n[stop]\n",
                                 2);
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    // An 8 x 4 picture at (10, 20) covers x 10 to 17 and y 20 to 23; the checks take two inside
    // corners and the first pixel beyond the left, right and bottom edges.
    EXPECT_EQ(at(10, 20), 0xFF0000u);
    EXPECT_EQ(at(17, 23), 0xFF0000u);
    EXPECT_EQ(at(9, 20), 0xFFFFFFu);
    EXPECT_EQ(at(18, 20), 0xFFFFFFu);
    EXPECT_EQ(at(10, 24), 0xFFFFFFu);
}

TEST_F(Scene, StagedLayersStayHiddenUntilTheFlip) {
    ProgramResult result = runTo("[lyc id=bg width=64 height=48 color=0000FF]\n[stop]\n", 2);
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    // Without [flip] the blue layer is only staged, so the shot is still the black empty screen.
    EXPECT_EQ(at(5, 5), 0x000000u);
}

TEST_F(Scene, AHalfTransparentLayerBlendsWithWhatIsBelow) {
    // Alpha 0x80 red over white keeps red at 255 and brings green and blue to about 255 x (1 -
    // 128/255), roughly 127.
    ProgramResult result =
        runTo("[lyc id=bg width=64 height=48 color=FFFFFF]\n"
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
    ProgramResult result = runTo("[lyc id=bar width=20 height=10 color=00FF00]\n"
                                 "[lyprop id=bar left=10 top=10 rotate=90]\n[flip]\n[stop]\n",
                                 2);
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    // The bar spans x 10 to 29 and y 10 to 19; turned, it covers about x 15 to 24 and y 5 to 24,
    // and each outside pixel below is checked a little beyond that box.
    EXPECT_EQ(at(16, 6), 0x00FF00u);
    EXPECT_EQ(at(24, 24), 0x00FF00u);
    EXPECT_EQ(at(14, 15), 0x000000u) << "left of the turned box";
    EXPECT_EQ(at(26, 15), 0x000000u) << "right of the turned box";
    EXPECT_EQ(at(20, 4), 0x000000u) << "above it";
    EXPECT_EQ(at(20, 26), 0x000000u) << "below it";
}

TEST_F(Scene, AClickOnAButtonChangesTheScene) {
    // A click at (10, 10) on frame 5 lands inside the 20 x 20 red button and sends the script to
    // *next, which removes the button and flips in blue.
    ProgramResult result =
        runTo("*title\n[lyc id=button width=20 height=20 color=FF0000]\n"
              "[setonclick id=button label=next]\n[flip]\n[stop]\n"
              "*next\n[lydel id=button]\n[lyc id=bg width=64 height=48 color=0000FF]\n"
              "[flip]\n[stop]\n",
              12, "5 click 10 10\n");
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(at(10, 10), 0x0000FFu);
}

// The click on a button is spent on it: the page it leads to waits for a click of its own,
// whether the handler jumps or calls.
TEST_F(Scene, TheClickOnAButtonDoesNotAlsoPassTheNextClickWait) {
    // The second form makes the handler a call instead of a jump, and both must behave the same.
    for (const std::string handler : {"label=next", "label=next call=1"}) {
        SCOPED_TRACE(handler);
        const std::string script = "[lyc id=button width=20 height=20 color=FF0000]\n"
                                   "[setonclick id=button " + handler + "]\n[flip]\n[stop]\n"
                                   "*next\n[var name=f.reached data=1]\n@\n[var name=f.passed data=1]\n[stop]\n";
        ASSERT_EQ(run(script, 12, "5 click 10 10\n").exitStatus, 0) << log();
        EXPECT_EQ(variable("f.reached"), "1");
        // With a single click the script reaches the @ wait but does not pass it, so f.passed is
        // absent from the dump.
        EXPECT_EQ(variable("f.passed"), "(missing)");
        // A second click on frame 8, away from the button, is what passes the wait.
        ASSERT_EQ(run(script, 12, "5 click 10 10\n8 click 40 40\n").exitStatus, 0) << log();
        EXPECT_EQ(variable("f.passed"), "1");
    }
}

// ---- transitions ----
// The tween of a transition started on frame 0 takes its first step on frame 1 (t = 1016 ms);
// frame 31 is 500 ms later.

class Transition : public Scene {
  protected:
    // Red is shown, blue is staged.
    static std::string redThenBlue() {
        // The first flip shows red; the second [lyc] replaces bg only on the staged page, so the
        // transition that follows reveals blue.
        return "[lyc id=bg width=64 height=48 color=FF0000]\n[flip]\n"
               "[lyc id=bg width=64 height=48 color=0000FF]\n";
    }
    // A greyscale rule whose value is 4 x the column.
    void writeRule(const std::string& name) {
        // create and save both return false on success, hence ASSERT_FALSE; the values run from 0
        // at column 0 to 252 at column 63.
        CSurface rule;
        ASSERT_FALSE(rule.create(64, 48, ISurface::kFormatGray8));
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                rule.getRow(y)[x] = static_cast<uint8_t>(4 * x);
        ASSERT_FALSE(CPng().save(rule, path("game/" + name)));
    }
};

TEST_F(Transition, HalfWayThroughACrossFadeBothPagesAreMixedEvenly) {
    // Frame 31 is halfway through the 1000 ms fade, so red and blue each come to about 128 and
    // green stays 0.
    ProgramResult result = runTo(redThenBlue() + "[trans type=1 time=1000]\n[stop]\n", 31);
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
        runTo(redThenBlue() + "[trans type=2 rule=rule.png vague=0 time=1000]\n[stop]\n", 31);
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    // Checking the top, middle and bottom rows shows that the edge is a straight vertical line, as
    // the rule depends on the column only.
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
    // With a 10000 ms fade the click on frame 10 ends it, and blue is complete by frame 12; with
    // input=0 the fade goes on and has barely begun.
    for (const Case& c : {Case{"", 0x0000FFu}, Case{" input=0", 0xFF0000u}}) {
        SCOPED_TRACE(c.input);
        // Clearing the previous case's shot makes sure that at() reads the picture of this run.
        shot.reset();
        ProgramResult result =
            runTo(redThenBlue() + "[trans type=1 time=10000" + c.input + "]\n[stop]\n", 12,
                  "10 click 5 5\n");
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
    // A missing file and a full-colour picture are both refused as rules; red stays on screen and
    // the log reports the rule picture.
    for (const char* rule : {"missing.png", "colour.png"}) {
        SCOPED_TRACE(rule);
        shot.reset();
        ProgramResult result =
            runTo(redThenBlue() + "[trans type=2 rule=" + rule + " time=1000]\n[stop]\n", 5);
        ASSERT_EQ(result.exitStatus, 0) << result.output;
        EXPECT_EQ(at(5, 5), 0xFF0000u);
        EXPECT_NE(folder.read("log.txt").find("ルール画像"), std::string::npos);
    }
}

TEST_F(Scene, ShotsOfFramesNeverReachedFail) {
    // [exit] ends the run long before frame 20, so the requested shot is never taken and the run
    // must fail.
    ProgramResult result = runTo("[exit]\n", 20);
    EXPECT_NE(result.exitStatus, 0);
}

} // namespace
} // namespace kadrell
