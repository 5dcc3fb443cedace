#include <gtest/gtest.h>

#include "graphics/CLayer.h"
#include "graphics/CSurface.h"
#include "graphics/anime/CAnimationLayer.h"

using namespace kadrell;

namespace {

class AnimationLayer : public ::testing::Test {
protected:
    std::shared_ptr<ILayer> frame(int width = 10) {
        auto layer = std::make_shared<CLayer>(nullptr, nullptr, nullptr);
        auto surface = std::make_shared<CSurface>();
        surface->create(width, width / 2, ISurface::kFormatBGRA);
        layer->setSurface(surface);
        return layer;
    }
    // The frame shown `ms` after the animation's first look at the clock.
    int32_t shownAt(uint32_t ms) {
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
    CAnimationLayer animation{[this] { return now; }};
};

} // namespace

TEST_F(AnimationLayer, FramesFollowTheClockAndLoop) {
    buildExample();
    struct Step {
        uint32_t ms;
        int32_t frame;
    } steps[] = {{99, 0}, {100, 100}, {199, 100}, {200, 200}, {299, 200}, {300, 0}, {450, 100}};
    for (const Step& step : steps) EXPECT_EQ(shownAt(step.ms), step.frame) << step.ms;
}

TEST_F(AnimationLayer, LoopCountThenTheLastFrameStays) {
    buildExample();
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
    now = 5000 + 150;
    EXPECT_NE(animation.getDirtyFlags() & kDirtyAppearance, 0);
    EXPECT_EQ(animation.currentFrame(), 100);
}
