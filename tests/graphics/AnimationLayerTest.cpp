/*
 * Checks CAnimationLayer against a clock the fixture owns: frames are added under a start offset
 * in milliseconds, a null frame marks where a cycle ends, and each test sets now, calls advance()
 * and reads currentFrame(), which gives the offset of the frame shown. The loop count decides what
 * happens at an end: a negative count wraps forever, a positive one is spent one restart at a
 * time, and once none is left the last real frame stays. Clones, re-initialisation and the
 * lifetime of objects tied to frames are checked as well.
 */
#include <gtest/gtest.h>

#include "graphics/CLayer.h"
#include "graphics/CSurface.h"
#include "graphics/anime/CAnimationLayer.h"

using namespace kadrell;

namespace {

class AnimationLayer : public ::testing::Test {
  protected:
    // Builds a frame layer whose BGRA surface is width by width/2, so frame(100) is 100x50 and the
    // default 10x5; the sizes let tests tell which frame set the animation's size.
    std::shared_ptr<ILayer> frame(int width = 10) {
        auto layer = std::make_shared<CLayer>(nullptr, nullptr, nullptr);
        auto surface = std::make_shared<CSurface>();
        surface->create(width, width / 2, ISurface::kFormatBGRA);
        layer->setSurface(surface);
        return layer;
    }
    // The frame shown `ms` after the animation's first look at the clock.
    int32_t shownAt(uint32_t ms) {
        // Offsets count from 5000, the clock value at which buildExample takes its first reading.
        now = 5000 + ms;
        animation.advance();
        return animation.currentFrame();
    }
    // A: 0, B: 100, C: 200, end at 300.
    void buildExample() {
        animation.initFrames(frame(100));
        animation.addFrame(100, frame());
        animation.addFrame(200, frame());
        animation.addFrame(300, nullptr);
        shownAt(0); // starts the clock
    }

    uint32_t now = 5000;
    // The animation asks this lambda for the time on each read, so a test moves time just by
    // assigning now.
    CAnimationLayer animation{[this] { return now; }};
};

} // namespace

TEST_F(AnimationLayer, FramesFollowTheClockAndLoop) {
    buildExample();
    struct Step {
        uint32_t ms;
        int32_t frame;
    } steps[] = {{99, 0}, {100, 100}, {199, 100}, {200, 200}, {299, 200}, {300, 0}, {450, 100}};
    for (const Step& step : steps)
        EXPECT_EQ(shownAt(step.ms), step.frame) << step.ms;
}

TEST_F(AnimationLayer, LoopCountThenTheLastFrameStays) {
    buildExample();
    // One loop left: the end at 300 restarts and uses it up; the next end at 600 finds none.
    animation.setLoops(1);
    EXPECT_EQ(shownAt(310), 0);   // the one restart
    EXPECT_EQ(shownAt(650), 200); // second cycle past its end: C stays
    EXPECT_EQ(shownAt(2000), 200);
}

TEST_F(AnimationLayer, LateFramesKeepThePhase) {
    buildExample();
    EXPECT_EQ(shownAt(250), 200); // B passed unseen
    EXPECT_EQ(shownAt(720), 100); // 720 = two cycles (600) + 120: restarts kept the phase
}

TEST_F(AnimationLayer, WithoutEndMarkerTheLastFrameStays) {
    animation.initFrames(frame());
    animation.addFrame(100, frame());
    shownAt(0);
    // 5000 ms past the last offset with no null end: frame 100 stays and nothing follows it.
    EXPECT_EQ(shownAt(5000), 100);
    EXPECT_FALSE(animation.hasNextFrame());
}

TEST_F(AnimationLayer, AddingFrames) {
    auto first = frame(100);
    animation.initFrames(first);
    animation.addFrame(0, frame()); // ignored: frame 0 comes only from init
    EXPECT_EQ(animation.getFrames().at(0), first);
    auto replacement = frame();
    animation.addFrame(100, frame());
    // A second frame at the same offset replaces the first rather than adding one.
    animation.addFrame(100, replacement);
    EXPECT_EQ(animation.getFrames().at(100), replacement);
    EXPECT_TRUE(animation.hasNextFrame());
    EXPECT_EQ(animation.getWidth(), 100); // the first frame's size
    EXPECT_EQ(animation.getHeight(), 50);
}

TEST_F(AnimationLayer, AFrameChangeMarksItDirty) {
    buildExample();
    animation.render(CMatrix2D(), 1.0f); // the frame's passes handle the dirty bits
    animation.clearHandledFlags();
    EXPECT_EQ(animation.getDirtyFlags() & kDirtyAppearance, 0);
    // advance() is not called: getDirtyFlags alone must see that the clock passed B's offset, and
    // currentFrame then shows the switch.
    now = 5000 + 150;
    EXPECT_NE(animation.getDirtyFlags() & kDirtyAppearance, 0);
    EXPECT_EQ(animation.currentFrame(), 100);
}

TEST_F(AnimationLayer, AClockJumpSkipsWholeCyclesAtOnce) {
    // A 7 ms cycle and a jump of about four billion ms: one turn per cycle would take ages.
    struct Case {
        int32_t loops;
        int32_t frame;
    } cases[] = {{-1, 3}, {-7, 3}, {5, 3}, {0, 3}};
    for (const Case& c : cases) {
        now = 5000;
        animation.initFrames(frame());
        animation.addFrame(3, frame());
        animation.addFrame(7, nullptr);
        animation.setLoops(c.loops);
        shownAt(0);
        // 4000000002 = 571428571 cycles + 5: frame 3 when unlimited, and where the limited
        // ones stopped.
        EXPECT_EQ(shownAt(4000000002u), c.frame) << c.loops;
        EXPECT_EQ(shownAt(4000000006u), c.loops < 0 ? 0 : 3) << c.loops; // 2 ms into a cycle
    }
}

TEST_F(AnimationLayer, LimitedLoopsAfterAJumpStopOnTheLastFrame) {
    buildExample();
    animation.setLoops(2);
    // 650 passes the ends at 300 and 600; both restarts are taken in one advance, leaving 50 ms
    // into the third cycle.
    EXPECT_EQ(shownAt(650), 0); // two restarts taken at once
    EXPECT_EQ(animation.getLoops(), 0);
    // 950 passes the end at 900 with no loops left, so C at 200 stays.
    EXPECT_EQ(shownAt(950), 200); // the third end stops
}

TEST_F(AnimationLayer, AClockReadingZeroStillStartsTheAnimation) {
    animation.initFrames(frame());
    animation.addFrame(100, frame());
    // A first reading of 0 must still count as the start: at 150 the animation is on B.
    now = 0;
    animation.advance();
    now = 150;
    animation.advance();
    EXPECT_EQ(animation.currentFrame(), 100);
}

TEST_F(AnimationLayer, CloneKeepsTheClockAndSharesTheFrames) {
    buildExample();
    animation.setLoops(3);
    animation.setLeft(7);
    shownAt(120);
    auto copy = std::dynamic_pointer_cast<CAnimationLayer>(animation.clone(true));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getFrames(), animation.getFrames());
    EXPECT_EQ(copy->currentFrame(), 100);
    EXPECT_EQ(copy->getLoops(), 3);
    EXPECT_EQ(copy->getLeft(), 7);
    // Only the copy advances: 210 puts it on C while the original keeps B.
    now = 5000 + 210;
    copy->advance();
    EXPECT_EQ(copy->currentFrame(), 200) << "the copy runs on the original's start time";
    EXPECT_EQ(animation.currentFrame(), 100);

    // clone(false) copies the layer without frames, so its size is zero and right equals left.
    auto empty = std::dynamic_pointer_cast<CAnimationLayer>(animation.clone(false));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->getFrames().empty());
    EXPECT_EQ(empty->getWidth(), 0);
    EXPECT_EQ(empty->getRight(), empty->getLeft());
}

TEST_F(AnimationLayer, InitStartsAnew) {
    buildExample();
    animation.setLoops(1);
    shownAt(150);
    auto first = frame(20);
    // Re-init after loops and progress drops every frame, returns to frame 0, resets loops to -1
    // and takes the new first frame's width of 20.
    animation.initFrames(first);
    EXPECT_EQ(animation.getFrames().size(), 1u);
    EXPECT_EQ(animation.currentFrame(), 0);
    EXPECT_EQ(animation.getLoops(), -1);
    EXPECT_EQ(animation.getWidth(), 20);
}

TEST_F(AnimationLayer, KeptObjectsLiveAsLongAsTheirFrame) {
    auto keepFirst = std::make_shared<int>(1);
    auto keepSecond = std::make_shared<int>(2);
    std::weak_ptr<int> first = keepFirst, second = keepSecond;
    // The second argument is kept alive with its frame; the test's own shared pointers are moved
    // in, so only the weak pointers show when it is freed.
    animation.initFrames(frame(), std::move(keepFirst));
    animation.addFrame(100, frame(), std::move(keepSecond));
    {
        auto copy = animation.clone(true);
        animation.addFrame(100, frame()); // replaced: the copy still holds the old one
        EXPECT_FALSE(second.expired());
    }
    // Once the copy is gone nothing holds the replaced frame, so its kept object is freed.
    EXPECT_TRUE(second.expired());
    EXPECT_FALSE(first.expired());
    // Re-init drops frame 0 as well, and its kept object with it.
    animation.initFrames(frame());
    EXPECT_TRUE(first.expired());
}
