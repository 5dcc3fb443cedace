/*
 * Exercises lytween, lytweendel and tweenset: tweens that move layer properties with the frame
 * clock, stroke counts, easing and delay, completions by sync, delete or label, the save-data
 * records tweens leave, message-layer and root targets, and the engine's own hide and show fades.
 * run boots a script, draws its first frame and takes the next frame's clock as start.
 * advanceTo(ms) then steps whole frames up to start + ms, so each check reads layer properties,
 * pixels, the engine's tween list and layer records at a known elapsed time.
 */
#include <string>
#include <vector>

#include "graphics/CDisplayObject.h"
#include "graphics/tags/StageFixture.h"

using namespace kadrell;
using kadrell::test::StageFixture;

namespace {

// Logged when a tween names a layer or message layer that cannot be found; one test counts the
// lines that contain it.
const std::string kLayerNotFound = "指定されたレイヤーが見つかりません。";

class TweenTags : public StageFixture {
  protected:
    TweenTags() {
        // Enough of the var tag to see how far a script got.
        engine.tags().bind("var", [this](CScriptBlock& block, bool) {
            engine.variables().SetString(block.get("name"), block.get("data"));
        });
    }
    // Boots the script (ended by a stop) and runs its first frame; tweens it starts take the
    // next frame's clock value as their start.
    void run(const std::string& script) {
        // Clearing first lets a test call run again on a fresh script, as the reset test does.
        engine.scripts().clear();
        boot(script + "\n[stop]\n");
        frameAndDraw();
        start = nextFrameTime();
    }
    // Frame n runs at 1000 + n × 1000 / 60 ms with integer division: frame 1 runs at 1016 and
    // frame 16 at 1266.
    uint32_t nextFrameTime() const { return 1000 + static_cast<uint32_t>(frames * 1000 / 60); }
    // Runs frames up to and including the last one at or before `ms` after the start.
    void advanceTo(uint32_t ms) {
        // For example, with start at 1016, advanceTo(250) runs frames up to the one at 1266, which
        // is exactly 250 ms in.
        while (nextFrameTime() <= start + ms)
            frameAndDraw();
    }
    // The newest record kept for the layer, or null when it has none.
    const CScriptBlock* lastRecord(const std::string& id) const {
        const auto* list = saveData.layerRecord(id);
        return list && !list->empty() ? &list->back() : nullptr;
    }
    float left(const std::string& id) const { return stage->findLayer(id)->getLeft(); }
    // Only an exact match counts, so a partly blended pixel is not red.
    bool red(int x, int y) const { return pixel(x, y) == 0xFF0000u; }

    uint32_t start = 0;
};

// A 4×4 red box at the top left over a black background (drawn first: numeric names come
// before others), shown.
const std::string kBox = "[lyc id=0 width=64 height=48 color=000000]\n"
                         "[lyc id=a width=4 height=4 color=FF0000]\n[flip]\n";

TEST_F(TweenTags, LytweenMovesTheLayerFrameByFrame) {
    // The from value applies as soon as the tag runs, and lyprop and flip put the box at top 10.
    run(kBox + "[lytween id=a param=left from=0 to=60 time=600]\n[lyprop id=a top=10]\n[flip]");
    EXPECT_TRUE(red(0, 11)) << "from is set at once";
    // Linear: left = elapsed / 10. The frames at 250 and 500 ms land on whole pixels.
    advanceTo(250);
    // The box is 4 pixels wide, so at left 25 it covers columns 25 to 28.
    EXPECT_EQ(left("a"), 25.0f);
    EXPECT_FALSE(red(24, 11));
    EXPECT_TRUE(red(25, 11));
    EXPECT_TRUE(red(28, 11));
    EXPECT_FALSE(red(29, 11));
    advanceTo(500);
    EXPECT_TRUE(red(50, 11));
    EXPECT_FALSE(red(49, 11));
    advanceTo(620);
    EXPECT_EQ(left("a"), 60.0f);
    EXPECT_TRUE(red(60, 11));
    EXPECT_TRUE(red(63, 11));
    EXPECT_FALSE(red(59, 11));
    // At 620 ms the 600 ms tween is over and the engine's list is empty.
    EXPECT_EQ(engine.tweens().size(), 0u);
}

TEST_F(TweenTags, EasingDelayAndAlpha) {
    run(kBox + "[lytween id=a param=left from=0 to=60 time=600 ease=easein_quad delay=100]\n"
               "[lytween id=a param=alpha from=255 to=0 time=600]\n"
               "[lytween id=a param=xscale from=100 to=300 time=600]\n"
               "[lytween id=a param=rotate from=0 to=90 time=600 ease=nonsense]");
    auto a = stage->findLayer("a");
    // Alpha is given out of 255, and the scales are percentages.
    EXPECT_EQ(a->getAlpha(), 1.0f) << "255 is 1.0";
    EXPECT_EQ(a->getXScale(), 1.0f) << "100 % is 1.0";
    advanceTo(100);
    EXPECT_EQ(a->getLeft(), 0.0f) << "held at from during the delay";
    advanceTo(400); // 300 ms into the eased stroke: 60 × 0.5²
    EXPECT_FLOAT_EQ(a->getLeft(), 15.0f);
    // Rotate has no delay, so at 400 of 600 ms it reaches 90 × 2/3 = 60.
    EXPECT_NEAR(a->getRotate(), 60.0f, 0.1f) << "an unknown ease is linear";
    advanceTo(700);
    EXPECT_EQ(a->getAlpha(), 0.0f);
    EXPECT_EQ(a->getXScale(), 3.0f);
    // The black background reads as 0.
    EXPECT_EQ(pixel(1, 1), 0u) << "alpha 0 draws nothing";
}

TEST_F(TweenTags, AlphaFadeShowsInThePixels) {
    run(kBox + "[lytween id=a param=alpha from=255 to=0 time=600]");
    EXPECT_EQ(pixel(1, 1), 0xFF0000u);
    // At 300 of 600 ms alpha is 0.5, so red 255 over black comes to about 128.
    advanceTo(300); // alpha 0.5 over black
    const int r = static_cast<int>(pixel(1, 1) >> 16);
    EXPECT_NEAR(r, 128, 2);
    advanceTo(620);
    EXPECT_EQ(pixel(1, 1), 0u);
}

TEST_F(TweenTags, StrokeCountsEndValuesAndRecords) {
    struct Case {
        const char* strokes; // attributes of a 100 ms tween of left from 0 to 100
        int count;           // strokes run; 0 = endless
        float end;
        const char* recorded; // the lyprop left text, or empty when the tag itself is kept
    };
    // yoyo=1 runs two strokes and returns to 0. A count of 2 for yoyo, repeat or loop runs three
    // strokes that end at to. With loop set, yoyo is ignored, and repeat=0 gives one stroke. Any
    // negative count never ends.
    const Case cases[] = {
        {"yoyo=1", 2, 0, "0"},
        {"yoyo=2", 3, 100, "100"},
        {"repeat=2", 3, 100, "100"},
        {"loop=2", 3, 100, "100"},
        {"loop=2 yoyo=1", 3, 100, "100"},   // only loop counts
        {"repeat=0 yoyo=3", 1, 100, "100"}, // a repeat given hides the yoyo
        {"loop=-1", 0, 0, ""},
        {"yoyo=-1", 0, 0, ""},
        {"yoyo=-7", 0, 0, ""}, // any negative count is for ever
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strokes);
        run(kBox + "[lytween id=a param=left from=0 to=100 time=100 " + c.strokes + "]");
        if (c.count == 0) {
            advanceTo(2000);
            EXPECT_EQ(engine.tweens().size(), 1u);
            // An endless tween never finishes, so its lytween record stays.
            EXPECT_EQ(recordNames("a"), (std::vector<std::string>{"lyc", "lytween"}));
            continue;
        }
        // Checked 20 ms before and 20 ms after count × 100 ms.
        advanceTo(static_cast<uint32_t>(c.count) * 100 - 20);
        EXPECT_EQ(engine.tweens().size(), 1u) << "still running in the last stroke";
        advanceTo(static_cast<uint32_t>(c.count) * 100 + 20);
        EXPECT_EQ(engine.tweens().size(), 0u);
        EXPECT_EQ(left("a"), c.end);
        // A finished tween's lytween record is replaced by a lyprop that holds only the id and the
        // end value.
        EXPECT_EQ(recordNames("a"), (std::vector<std::string>{"lyc", "lyprop"}));
        ASSERT_TRUE(lastRecord("a"));
        EXPECT_EQ(lastRecord("a")->get("left"), c.recorded);
        EXPECT_EQ(lastRecord("a")->attributes().size(), 2u) << "id and the property only";
    }
}

TEST_F(TweenTags, TheRecordMergesIntoTheLatestLyprop) {
    // Both tweens merge their end values into the existing lyprop rather than adding records.
    run(kBox + "[lyprop id=a top=10]\n[lytween id=a param=left from=0 to=30 time=100]\n"
               "[lytween id=a param=top from=10 to=20 time=100]");
    EXPECT_EQ(recordNames("a"), (std::vector<std::string>{"lyc", "lyprop"}));
    EXPECT_EQ(lastRecord("a")->get("left"), "30");
    EXPECT_EQ(lastRecord("a")->get("top"), "20");
}

TEST_F(TweenTags, UnknownParamDoesNothingAndAMissingTargetIsReported) {
    run(kBox + "[lytween id=a param=anchorx from=0 to=50 time=100]\n"
               "[lytween id=nothere param=left from=0 to=50 time=100]\n"
               "[lytween id=~msg param=left from=0 to=50 time=100]");
    EXPECT_EQ(engine.tweens().size(), 0u);
    // An unknown param starts nothing and records nothing, and the anchor keeps its value of 2.
    EXPECT_EQ(stage->findLayer("a")->getAnchorX(), 2.0f);
    EXPECT_EQ(recordNames("a"), std::vector<std::string>{"lyc"});
    EXPECT_EQ(recordNames("nothere"), std::vector<std::string>{});
    int reports = 0;
    for (const std::string& line : log)
        if (line.find(kLayerNotFound) != std::string::npos) ++reports;
    // No message lookup is set here, so ~msg is missing too.
    EXPECT_EQ(reports, 2) << "the missing layer and the missing message layer";
}

TEST_F(TweenTags, TimeZeroShowsFromThenTo) {
    run(kBox + "[lytween id=a param=left from=10 to=40]");
    EXPECT_EQ(left("a"), 10.0f);
    // A tween with no time shows from on its first update and to on the next.
    frameAndDraw(); // the first update shows from
    EXPECT_EQ(left("a"), 10.0f);
    frameAndDraw();
    EXPECT_EQ(left("a"), 40.0f);
    EXPECT_EQ(engine.tweens().size(), 0u);
}

// ---- completions ----

TEST_F(TweenTags, SyncMakesTheScriptWaitForTheTween) {
    run(kBox + "[lytween id=a param=left from=0 to=30 time=200 sync=1 delete=1]\n"
               "[var name=f.after data=1]");
    // sync holds the script in Waiting until the 200 ms tween ends.
    EXPECT_EQ(engine.status(), CKadrell::Waiting);
    advanceTo(150);
    EXPECT_FALSE(has("f.after"));
    advanceTo(240);
    EXPECT_EQ(var("f.after"), "1");
    EXPECT_EQ(engine.status(), CKadrell::Stopped);
    EXPECT_TRUE(stage->findLayer("a")) << "sync wins over delete";
}

TEST_F(TweenTags, DeleteRemovesTheLayerAndItsRecordsAtTheEnd) {
    run(kBox + "[lytween id=a param=left from=0 to=30 time=200 delete=1]");
    // The lytween record stays while the tween runs; at the end the layer and all its records go.
    EXPECT_EQ(recordNames("a"), (std::vector<std::string>{"lyc", "lytween"}));
    advanceTo(150);
    EXPECT_TRUE(stage->findLayer("a"));
    advanceTo(240);
    EXPECT_FALSE(stage->findLayer("a"));
    EXPECT_EQ(saveData.layerRecord("a"), nullptr);
}

TEST_F(TweenTags, AHandlerCompletionRunsLikeAClickHandler) {
    // The stop keeps the script from running on into *done, which only the completion jumps to.
    run(kBox + "[lytween id=a param=left from=0 to=30 time=200 label=done]\n[stop]\n"
               "*done\n[var name=f.done data=1]");
    advanceTo(150);
    EXPECT_FALSE(has("f.done"));
    advanceTo(240);
    EXPECT_EQ(var("f.done"), "1");
}

TEST_F(TweenTags, ADeletedLayerStopsItsTweenWithoutCompletion) {
    run(kBox + "[lytween id=a param=left from=0 to=30 time=200 label=done]\n[stop]\n"
               "*done\n[var name=f.done data=1]");
    advanceTo(100);
    // Deleting the layer part-way stops its tween, and the done label never runs.
    exec("lydel", {{"id", "a"}}, false);
    exec("flip", {}, false);
    advanceTo(400);
    EXPECT_FALSE(has("f.done"));
    EXPECT_EQ(engine.tweens().size(), 0u);
}

// ---- lytweendel and tweenset ----

TEST_F(TweenTags, LytweendelFinishesTheLayersTweensAndDropsTheirRecords) {
    run(kBox + "[lytween id=a param=left from=0 to=30 time=1000 yoyo=-1]\n"
               "[lytween id=a param=top from=0 to=20 time=1000 label=done]\n[stop]\n"
               "*done\n[var name=f.done data=1]");
    advanceTo(300);
    exec("lytweendel", {{"id", "a"}}, false);
    // lytweendel finishes each of the layer's tweens at once and leaves lyprop records with their
    // end values.
    EXPECT_EQ(left("a"), 30.0f) << "an endless yoyo with no count left ends at to";
    EXPECT_EQ(stage->findLayer("a")->getTop(), 20.0f);
    EXPECT_TRUE(stage->findLayer("a")->tweens().empty());
    // The label completion runs on a later frame, not inside lytweendel.
    advanceTo(340);
    EXPECT_EQ(var("f.done"), "1");
    EXPECT_EQ(recordNames("a"), (std::vector<std::string>{"lyc", "lyprop"}));
    exec("lytweendel", {{"id", "nothere"}}, false); // not an error
    EXPECT_FALSE(logged(kLayerNotFound));
}

TEST_F(TweenTags, ATweensetRunsInTurnAndLytweendelFinishesTheRestInOrder) {
    // The set's tweens run one after another: left 0 to 10, then left 20 to 30, then top 5 to 15.
    run(kBox + "[tweenset]\n[tweenset]\n"
               "[lytween id=a param=left from=0 to=10 time=100]\n"
               "[lytween id=a param=left from=20 to=30 time=100]\n"
               "[lytween id=a param=top from=5 to=15 time=100]\n"
               "[/tweenset]");
    EXPECT_EQ(left("a"), 0.0f) << "no tween of a set applies its from before its turn";
    EXPECT_EQ(stage->findLayer("a")->getTop(), 0.0f);
    EXPECT_EQ(engine.tweens().size(), 1u) << "one id for the whole sequence";
    EXPECT_EQ(stage->findLayer("a")->tweens().size(), 1u);
    advanceTo(50);
    EXPECT_EQ(left("a"), 5.0f);
    // The second tween started at 100 ms, so at 150 ms it is half-way: 25.
    advanceTo(150); // the second started at the first's end
    EXPECT_EQ(left("a"), 25.0f);
    EXPECT_EQ(stage->findLayer("a")->getTop(), 0.0f);
    // lytweendel runs the rest of the set in order, so left ends at 30 and top at 15.
    exec("lytweendel", {{"id", "a"}}, false);
    EXPECT_EQ(left("a"), 30.0f);
    EXPECT_EQ(stage->findLayer("a")->getTop(), 15.0f);
    frameAndDraw();
    // The set's engine id is dropped on the next frame.
    EXPECT_EQ(engine.tweens().size(), 0u);
    // A lone /tweenset registers nothing.
    exec("/tweenset", {}, false);
    frameAndDraw();
    EXPECT_EQ(engine.tweens().size(), 0u);
}

TEST_F(TweenTags, ReplayRecordsNothingAndDoesNotWait) {
    run(kBox);
    // Run with true, the tag still starts a tween but neither records it nor waits, despite
    // sync=1.
    exec("lytween", {{"id", "a"}, {"param", "left"}, {"to", "30"}, {"time", "100"}, {"sync", "1"}},
         true);
    EXPECT_EQ(engine.status(), CKadrell::Stopped);
    EXPECT_EQ(recordNames("a"), std::vector<std::string>{"lyc"});
    EXPECT_EQ(engine.tweens().size(), 1u);
}

// ---- message layers and the root ----

TEST_F(TweenTags, MessageLayersAndTheRootAreTargets) {
    auto message = std::make_shared<CDisplayObject>();
    // The lookup captures message by reference and answers only for "msg"; ~msg names a message
    // layer and ! names the root.
    stage->tweenTargets().setMessageLookup([&](std::string_view name) {
        return name == "msg" ? message : std::shared_ptr<IDisplayObject>();
    });
    run(kBox + "[lytween id=~msg param=top from=0 to=40 time=200]\n"
               "[lytween id=! param=left from=0 to=8 time=200]");
    EXPECT_EQ(stage->tweenTargets().messageTweens("msg").size(), 1u);
    EXPECT_EQ(stage->root().tweens().size(), 1u);
    advanceTo(100);
    EXPECT_EQ(message->getTop(), 20.0f);
    // At 100 ms the root's left is 4, so the whole tree, red box included, moves 4 pixels right.
    EXPECT_TRUE(red(4, 1)) << "the root moved the whole tree";
    exec("lytweendel", {{"id", "~msg"}}, false);
    EXPECT_EQ(message->getTop(), 40.0f);
    // Message-layer tweens leave no record, because lyprop could not replay them.
    EXPECT_EQ(saveData.layerRecord("~msg"), nullptr) << "lyprop could not replay it";
}

TEST_F(TweenTags, AResetStopsMessageLayerTweensAndDropsAnOpenTweenset) {
    auto message = std::make_shared<CDisplayObject>();
    stage->tweenTargets().setMessageLookup([&](std::string_view name) {
        return name == "msg" ? message : std::shared_ptr<IDisplayObject>();
    });
    run(kBox + "[lytween id=~msg param=top from=0 to=40 time=200]\n"
               "[tweenset]\n[lytween id=a param=left from=0 to=30 time=100]");
    advanceTo(100);
    EXPECT_EQ(message->getTop(), 20.0f);
    // The second run resets the engine: the message tween stops where it was, and the set left
    // open by the first script is dropped, so this /tweenset closes nothing.
    run(kBox + "[/tweenset]");
    advanceTo(300);
    EXPECT_EQ(message->getTop(), 20.0f) << "stopped where it was";
    EXPECT_EQ(left("a"), 0.0f) << "the set's tween never ran";
    EXPECT_EQ(engine.tweens().size(), 0u);
}

// ---- the engine's own fades ----

TEST_F(TweenTags, HiddenLayersFadeOutAndBackInToTheirTargetAlpha) {
    // Alpha 204 out of 255 is 0.8.
    run(kBox + "[lyprop id=a alpha=204]\n[flip]\n[lytween id=a param=left from=0 to=30 time=5000]");
    auto a = stage->findLayer("a");
    EXPECT_FLOAT_EQ(a->getAlpha(), 0.8f);
    engine.setHiddenLayers({"a"});
    engine.requestHide();
    frameAndDraw();
    ASSERT_EQ(engine.status(), CKadrell::Hidden);
    EXPECT_EQ(a->getLeft(), 30.0f) << "running tweens are finished first";
    const uint32_t hidden = nextFrameTime();
    while (nextFrameTime() <= hidden + 500)
        frameAndDraw();
    // The fade-out takes about 1000 ms from 0.8, so at 500 ms alpha is near 0.4.
    EXPECT_NEAR(a->getAlpha(), 0.4f, 0.02f);
    while (nextFrameTime() <= hidden + 1020)
        frameAndDraw();
    EXPECT_EQ(a->getAlpha(), 0.0f);
    // Hiding works through alpha alone; the layer stays visible.
    EXPECT_TRUE(a->getVisible());

    // The unknown name is skipped, and a's fade-in back to 0.8 starts from 0.
    stage->setLayersVisible({"a", "nothere"}, true);
    EXPECT_EQ(a->getAlpha(), 0.0f);
    const uint32_t shown = nextFrameTime();
    while (nextFrameTime() <= shown + 500)
        frameAndDraw();
    EXPECT_NEAR(a->getAlpha(), 0.4f, 0.02f);
    // Hiding again half-way finishes the fade-in, then fades out from the target alpha.
    stage->setLayersVisible({"a"}, false);
    // The fade-in jumps to its target of 0.8 at once, and the fade-out then starts from there.
    EXPECT_FLOAT_EQ(a->getAlpha(), 0.8f);
    frameAndDraw();
    EXPECT_FLOAT_EQ(a->getAlpha(), 0.8f);
}

// The auto-mode indicator is simply shown and hidden.
TEST_F(TweenTags, ASingleLayerIsShownAndHiddenAtOnce) {
    run(kBox + "[flip]");
    auto a = stage->findLayer("a");
    // A single layer changes visibility at once, with no tween, and keeps its alpha.
    stage->setLayerVisible("a", false);
    EXPECT_FALSE(a->getVisible());
    stage->setLayerVisible("a", true);
    EXPECT_TRUE(a->getVisible());
    EXPECT_FLOAT_EQ(a->getAlpha(), 1.0f);
    EXPECT_EQ(engine.tweens().size(), 0u);
}

} // namespace
