/*
 * Exercises the trans, takess and savess tags by booting short scripts on a stage fixture,
 * stepping frames, and then reading pixels, engine status, the stage's transition state and script
 * variables. The Transitions fixture binds a bare var tag, so f.after shows whether a script got
 * past a tag. It also adds helpers that run one tag directly, write greyscale rule PNGs and
 * compare colours byte by byte. Screenshots builds on it: it points the save and game data paths
 * at the temporary folder and reads written PNGs back, so savess output can be checked pixel by
 * pixel.
 */
#include <filesystem>
#include <string>

#include "core/CDynamicVariables.h"
#include "data/file/CFile.h"
#include "graphics/CLayer.h"
#include "graphics/tags/StageFixture.h"

using namespace kadrell;
using kadrell::test::StageFixture;

namespace {

// Log messages the tests look for with logged(): a rule picture that cannot be read (a missing
// file or an empty name), a rule that is not greyscale, savess sizes that are rejected, and savess
// run before takess.
const std::string kRuleUnreadable = "エクスターナルトランジション用のルール画像が読み込めません。";
const std::string kRuleNotGray =
    "エクスターナルトランジション用のルール画像のフォーマットがグレースケールではありません。";
const std::string kBadParameter = "不正なパラメータです。";
const std::string kNoScreenshot = "takessタグを実行せずにsavessタグが実行されました。";

// Colours in the 0xRRGGBB form that pixel() returns; expectColour compares them one byte at a
// time.
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kGreen = 0x00FF00;

// Red is shown, green is staged on the back page.
const std::string kRedThenGreen = "[lyc id=bg width=64 height=48 color=FF0000]\n[flip]\n"
                                  "[lyc id=bg width=64 height=48 color=00FF00]\n";
// f.after becomes 1 only once the script is past the transition, so has("f.after") tells whether
// trans still holds the script; the stop then leaves the engine Stopped.
const std::string kAfter = "[var name=f.after data=1]\n[stop]\n";

class Transitions : public StageFixture {
  protected:
    Transitions() {
        // Stores data under name as a string; the second argument is ignored.
        engine.tags().bind("var", [this](CScriptBlock& block, bool) {
            engine.variables().SetString(block.get("name"), block.get("data"));
        });
    }
    // Executes a one-block tag outside any booted script, so a test can fire it at an exact point
    // between frames.
    void runTag(const std::string& name, const CScriptBlock::Attributes& attributes) {
        CScriptBlock block(name, 1);
        block.setAttributes(attributes);
        engine.execute(block, false);
    }
    // A greyscale rule picture whose value is 4 x the column, or one plain value.
    void writeRule(const std::string& name, int width, int height, int value = -1) {
        CSurface rule;
        // create and save report failure as a true value, hence ASSERT_FALSE.
        ASSERT_FALSE(rule.create(width, height, ISurface::kFormatGray8));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                rule.getRow(y)[x] = static_cast<uint8_t>(value >= 0 ? value : 4 * x);
        ASSERT_FALSE(CPng().save(rule, name));
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            frameAndDraw();
    }
    // Shifts 0, 8 and 16 take blue, green and red; each may differ by 1, so the half-way fade
    // 0x7F7F00 also accepts 0x808000.
    void expectColour(uint32_t actual, uint32_t expected) {
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(static_cast<int>((actual >> shift) & 0xFF),
                        static_cast<int>((expected >> shift) & 0xFF), 1)
                << std::hex << "got " << actual << ", expected " << expected;
    }
    CStage& theStage() { return stage->stage(); }
};

// Frames run at 1000 + n x 1000 / 60 ms. A transition started on frame 0 gets its tween's first
// update on frame 1 (t = 1016); frame 16 is 250 ms later, frame 31 is 500 ms later.

TEST_F(Transitions, ACrossFadeFadesTheNewPageInThenFlipsAndTheScriptGoesOn) {
    boot(kRedThenGreen + "[trans type=1 time=500]\n" + kAfter);
    frameAndDraw();
    // TransitionWait holds the script while the fade runs; previousStatus keeps the Running state
    // the engine had before it.
    EXPECT_EQ(engine.status(), CKadrell::TransitionWait);
    EXPECT_EQ(engine.previousStatus(), CKadrell::Running);
    EXPECT_EQ(theStage().transitionState(), CStage::kCrossFade);
    // A running transition owns a non-zero tween id, which returns to 0 when the transition ends.
    EXPECT_NE(stage->transitionTween(), 0);
    EXPECT_EQ(pixel(5, 5), kRed);
    frames(16);
    // Frame 16 is 250 of 500 ms, so alpha is 0.5: red falls from 0xFF and green rises from 0x00,
    // each to about 0x7F.
    expectColour(pixel(5, 5), 0x7F7F00);
    // Frame 30 is about 483 ms in, still short of the 500 ms end.
    frames(14); // frame 30
    EXPECT_EQ(engine.status(), CKadrell::TransitionWait);
    EXPECT_FALSE(has("f.after"));
    frameAndDraw(); // frame 31: the tween ends
    EXPECT_EQ(var("f.after"), "1");
    EXPECT_EQ(engine.status(), CKadrell::Stopped);
    EXPECT_EQ(theStage().transitionState(), CStage::kNoTransition);
    EXPECT_EQ(stage->transitionTween(), 0);
    EXPECT_EQ(pixel(5, 5), kGreen);
}

TEST_F(Transitions, ATransitionOfTimeZeroEndsOnTheFrameAfterItsFirst) {
    boot(kRedThenGreen + "[trans type=1 time=0]\n" + kAfter);
    frameAndDraw();
    frameAndDraw(); // the tween's first update shows alpha 0
    EXPECT_EQ(pixel(5, 5), kRed);
    EXPECT_FALSE(has("f.after"));
    // The next update finds the zero-length tween done, flips the page and releases the script.
    frameAndDraw();
    EXPECT_EQ(var("f.after"), "1");
    EXPECT_EQ(pixel(5, 5), kGreen);
}

TEST_F(Transitions, TheInputAttributeDecidesWhetherAClickEndsTheTransition) {
    struct Case {
        const char* input; // null: absent
        bool skipping;
        CKadrell::STATUS status;
        bool clickEnds;
    };
    // With input absent or 1, trans waits in TransitionWait and a click finishes it; with 0 or 2
    // the engine is only Waiting and a click is ignored.
    const Case cases[] = {
        {nullptr, false, CKadrell::TransitionWait, true},
        {"1", false, CKadrell::TransitionWait, true},
        {"0", false, CKadrell::Waiting, false},
        {"2", false, CKadrell::Waiting, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input ? c.input : "(absent)");
        // Clears the previous case's scripts so that boot starts from the new script alone.
        engine.scripts().clear();
        const std::string input = c.input ? std::string(" input=") + c.input : "";
        boot(kRedThenGreen + "[trans type=1 time=5000" + input + "]\n" + kAfter);
        engine.variables().SetString("f.after", "0"); // left from the case before
        frameAndDraw();
        EXPECT_EQ(engine.status(), c.status);
        // The click lands a few milliseconds into a 5000 ms fade.
        press(kClick);
        theStage().draw();
        EXPECT_EQ(var("f.after") == "1", c.clickEnds);
        if (c.clickEnds) {
            EXPECT_EQ(pixel(5, 5), kGreen);
            // A click that ends a transition also sets s.clickskip to 1.
            EXPECT_EQ(var("s.clickskip"), "1");
        } else {
            // Only a few milliseconds of the 5000 ms fade have passed, so red is still near 0xFF.
            EXPECT_GT(pixel(5, 5) >> 16, 0xF0u) << "barely begun";
            EXPECT_EQ(theStage().transitionState(), CStage::kCrossFade);
            // It still ends by itself.
            for (int i = 0; i < 320 && var("f.after") != "1"; ++i)
                frame();
            EXPECT_EQ(var("f.after"), "1");
        }
    }
}

TEST_F(Transitions, InputTwoWhileSkippingEndsAtOnce) {
    boot(kRedThenGreen + "[trans type=1 time=5000 input=2]\n" + kAfter);
    // With skipping on, input=2 ends the transition on its first frame, unlike the input=2 case
    // above, where no skip is running.
    engine.setPassUnread(true);
    engine.commandSkip(true, true);
    frameAndDraw();
    EXPECT_EQ(theStage().transitionState(), CStage::kNoTransition);
    EXPECT_EQ(pixel(5, 5), kGreen);
    // The script moves past trans only on the frame after that.
    frame();
    EXPECT_EQ(var("f.after"), "1");
}

TEST_F(Transitions, ClicksDoNotReachLayersWhileATransitionRuns) {
    boot("[lyc id=btn width=20 height=20 color=FF0000]\n[setonclick id=btn label=hit]\n[flip]\n"
         "[trans type=1 time=500 input=0]\n[stop]\n*hit\n[var name=f.hit data=1]\n[stop]\n");
    frameAndDraw();
    ASSERT_EQ(engine.status(), CKadrell::Waiting);
    // The cursor sits on the 20 by 20 button, whose click handler jumps to *hit.
    device.setCursor({5, 5});
    press(kClick);
    EXPECT_FALSE(has("f.hit"));
    // 40 frames are about 666 ms, past the 500 ms fade.
    frames(40);
    ASSERT_EQ(engine.status(), CKadrell::Stopped);
    press(kClick);
    EXPECT_EQ(var("f.hit"), "1") << "the same click once the transition is over";
}

TEST_F(Transitions, TypeZeroFlipsAtOnceAndWaitsForTheNextFrame) {
    boot(kRedThenGreen + "[trans type=0]\n" + kAfter);
    frameAndDraw();
    // Type 0 shows the new page at once, yet the script stays Waiting until the next frame, when
    // f.after is set.
    EXPECT_EQ(engine.status(), CKadrell::Waiting);
    EXPECT_EQ(pixel(5, 5), kGreen);
    EXPECT_FALSE(has("f.after"));
    frame();
    EXPECT_EQ(var("f.after"), "1");
}

TEST_F(Transitions, UnknownTypesAndDebugSkippingDoNothing) {
    // A type of 3 and a missing type both start no transition, so the script runs straight through
    // and the green page stays staged.
    boot(kRedThenGreen + "[trans type=3 time=100]\n[trans time=100]\n" + kAfter);
    frameAndDraw();
    EXPECT_EQ(var("f.after"), "1");
    EXPECT_EQ(theStage().transitionState(), CStage::kNoTransition);
    // With a debug skip target set, both trans types do nothing, not even the flip that type 0
    // would make.
    engine.setDebugSkipTarget(1000);
    runTag("trans", {{"type", "0"}});
    runTag("trans", {{"type", "1"}, {"time", "100"}});
    EXPECT_EQ(theStage().transitionState(), CStage::kNoTransition);
    frameAndDraw();
    EXPECT_EQ(pixel(5, 5), kRed) << "no flip either";
}

TEST_F(Transitions, ARuleTransitionMovesAHardEdgeThroughTheRuleValues) {
    writeRule("rule.png", 64, 48);
    boot(kRedThenGreen + "[trans type=2 rule=rule.png vague=0 time=1000]\n" + kAfter);
    frameAndDraw();
    EXPECT_EQ(engine.status(), CKadrell::TransitionWait);
    EXPECT_EQ(theStage().transitionState(), CStage::kRuleTransition);
    EXPECT_EQ(theStage().transitionVague(), 0);
    frames(31); // 500 ms in: step 127
    EXPECT_EQ(theStage().transitionStep(), 127);
    // Step 127 falls between column 31's rule value of 124 and column 32's value of 128, so only
    // columns to the left of that edge show the new page.
    EXPECT_EQ(pixel(31, 10), kGreen) << "rule 124";
    EXPECT_EQ(pixel(32, 10), kRed) << "rule 128";
    // The default input lets a click end the rule transition, so even column 63, with rule value
    // 252, shows green.
    press(kClick);
    theStage().draw();
    EXPECT_EQ(var("f.after"), "1");
    EXPECT_EQ(pixel(63, 10), kGreen);
}

TEST_F(Transitions, ASoftRuleStartsWithNothingShownAndTilesSmallerRules) {
    writeRule("small.png", 4, 4, 200);
    boot(kRedThenGreen + "[trans type=2 rule=small.png vague=64 time=1000]\n" + kAfter);
    frameAndDraw();
    // The step starts at -vague, so no pixel, even one with rule value 0, begins on the new page.
    EXPECT_EQ(theStage().transitionStep(), -64);
    frameAndDraw();
    EXPECT_EQ(pixel(40, 40), kRed);
    // The 4 by 4 rule is tiled out to the 64 by 48 stage, and its value of 200 reaches the far
    // corner.
    EXPECT_EQ(theStage().rulePicture()->getWidth(), 64);
    EXPECT_EQ(theStage().rulePicture()->getRow(47)[63], 200);
}

TEST_F(Transitions, AnUnusableRuleLeavesTheOldPageAndTheScriptGoesOn) {
    writePicture("rgb.png", 64, 48, 0xFF808080u);
    struct Case {
        const char* rule;
        const std::string& message;
    };
    // A missing file and an empty name are unreadable, while the RGB picture is readable but not
    // greyscale; in each case the script goes on and the red page stays shown.
    const Case cases[] = {
        {"missing.png", kRuleUnreadable}, {"", kRuleUnreadable}, {"rgb.png", kRuleNotGray}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        engine.scripts().clear();
        // Cleared so that logged() sees only this case's messages.
        log.clear();
        boot(kRedThenGreen + "[trans type=2 rule=\"" + c.rule + "\" time=1000]\n" + kAfter);
        frameAndDraw();
        EXPECT_TRUE(logged(c.message));
        EXPECT_EQ(var("f.after"), "1");
        EXPECT_EQ(engine.status(), CKadrell::Stopped);
        EXPECT_EQ(theStage().transitionState(), CStage::kNoTransition);
        EXPECT_EQ(stage->transitionTween(), 0);
        EXPECT_EQ(pixel(5, 5), kRed);
    }
}

TEST_F(Transitions, ANewTransitionReplacesOneStillRunning) {
    boot(kRedThenGreen + "[trans type=1 time=100 input=0]\n[stop]\n");
    frameAndDraw();
    const int32_t first = stage->transitionTween();
    // Started while the 100 ms transition runs, this 5000 ms transition takes its place under a
    // new tween id.
    runTag("trans", {{"type", "1"}, {"time", "5000"}});
    EXPECT_NE(stage->transitionTween(), first);
    frames(20); // the first tween would have ended and flipped by now
    EXPECT_EQ(theStage().transitionState(), CStage::kCrossFade);
}

// ---- takess and savess ----

class Screenshots : public Transitions {
  protected:
    Screenshots() {
        // savess writes under SaveDataPath, so the save folder is made ahead of time.
        CDynamicVariables::instance().setString("SaveDataPath", (folder.path() / "save").string());
        CDynamicVariables::instance().setString("GameDataPath", folder.path().string());
        std::filesystem::create_directories(folder.path() / "save");
    }
    std::unique_ptr<CSurface> readPng(const std::filesystem::path& path) {
        auto picture = std::make_unique<CSurface>();
        CFile file;
        // Returns null when the file cannot be opened or decoded; Open and load both report
        // failure as true.
        if (file.Open(path.string()) || CPng().load(*picture, file)) return nullptr;
        return picture;
    }
};

TEST_F(Screenshots, SavessWritesTheGamePictureWithoutTheBands) {
    // A frame twice as wide as the game: bands left and right.
    ASSERT_FALSE(renderer->create(128, 48, ISurface::kFormatBGRX));
    // Called after the frame buffer is resized to 128 by 48, so that the 64-wide game is drawn
    // with bands beside it.
    theStage().updateViewport();
    boot("[lyc id=bg width=64 height=48 color=FF0000]\n[flip]\n[stop]\n");
    frameAndDraw();
    ASSERT_EQ(pixel(5, 5), 0x000000u) << "a band";
    runTag("takess", {});
    // A name without an extension gets .png and is written under the save folder, subfolder
    // included: save/sav/thumb.png.
    runTag("savess", {{"width", "16"}, {"height", "12"}, {"file", "sav/thumb"}});
    // With no size given, the picture has the game's 64 by 48 size, without the bands.
    runTag("savess", {{"file", "whole.png"}});
    EXPECT_EQ(std::filesystem::current_path(), folder.path()) << "back in the game folder";

    struct Case {
        const char* file;
        int width, height;
    };
    for (const Case& c : {Case{"save/sav/thumb.png", 16, 12}, Case{"save/whole.png", 64, 48}}) {
        SCOPED_TRACE(c.file);
        const auto picture = readPng(folder.path() / c.file);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->getWidth(), c.width);
        EXPECT_EQ(picture->getHeight(), c.height);
        EXPECT_EQ(picture->getFormat(), ISurface::kFormatBGRX) << "RGB without alpha";
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                ASSERT_EQ(static_cast<uint32_t>(picture->getPixel({x, y})) & 0xFFFFFF, kRed)
                    << x << "," << y;
    }
}

TEST_F(Screenshots, SavessErrors) {
    boot("[stop]\n");
    frameAndDraw();
    runTag("savess", {{"file", "a"}});
    EXPECT_TRUE(logged(kNoScreenshot));
    runTag("takess", {});
    // Rejected sizes: zero, negative, non-numeric and far too large; none of them may write a
    // file.
    for (const auto& [width, height] :
         {std::pair{"0", "10"}, {"10", "-1"}, {"x", "10"}, {"100000", "10"}}) {
        log.clear();
        runTag("savess", {{"width", width}, {"height", height}, {"file", "a"}});
        EXPECT_TRUE(logged(kBadParameter)) << width << " x " << height;
    }
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "save" / "a.png"));
}

TEST_F(Screenshots, TheWrittenPictureIsReadAgainNotTakenFromTheCache) {
    // Thumbnails written where the game reads pictures.
    CDynamicVariables::instance().setString("SaveDataPath", folder.path().string());
    boot("[lyc id=bg width=64 height=48 color=FF0000]\n[flip]\n[stop]\n");
    frameAndDraw();
    runTag("takess", {});
    runTag("savess", {{"width", "8"}, {"height", "6"}, {"file", "thumb.png"}});
    auto first = surfaces->get("thumb.png");
    ASSERT_TRUE(first);
    EXPECT_EQ(static_cast<uint32_t>(first->getPixel({1, 1})) & 0xFFFFFF, kRed);
    surfaces->release(first); // kept in the cache
    first.reset();

    // The background is staged blue and shown, so a second screenshot differs from the first.
    runTag("lyc", {{"id", "bg"}, {"width", "64"}, {"height", "48"}, {"color", "0000FF"}});
    runTag("flip", {});
    frameAndDraw();
    runTag("takess", {});
    runTag("savess", {{"width", "8"}, {"height", "6"}, {"file", "thumb.png"}});
    const auto second = surfaces->get("thumb.png");
    ASSERT_TRUE(second);
    // Blue here means savess's new file was read again, not the red copy still held in the cache.
    EXPECT_EQ(static_cast<uint32_t>(second->getPixel({1, 1})) & 0xFFFFFF, 0x0000FFu);
    surfaces->release(second);
}

} // namespace
