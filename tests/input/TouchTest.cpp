// Touch gestures fed as timed events: first the recogniser's callbacks, then the key presses
// the engine's recogniser injects into the input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "InputFixture.h"
#include "input/touch/CKadrellTouch.h"

using kadrell::CMultiTouchBase;
using kadrell::TPoint;
namespace key = kadrell::key;

namespace {

// Writes every callback as a word: "down1", "hold", "move", "up1", "flick2@10,20".
class Recorder : public CMultiTouchBase {
  public:
    // One entry per callback, in the order the recogniser raised them.
    std::vector<std::string> calls;

  protected:
    void onTouchDown(int fingers) override { calls.push_back("down" + std::to_string(fingers)); }
    void onHold() override { calls.push_back("hold"); }
    void onMove() override { calls.push_back("move"); }
    void onTouchUp(int fingers) override { calls.push_back("up" + std::to_string(fingers)); }
    void onFlick(int direction, TPoint<int> start) override {
        calls.push_back("flick" + std::to_string(direction) + "@" + std::to_string(start.x) + "," +
                        std::to_string(start.y));
    }
};

class Gestures : public ::testing::Test {
  protected:
    // Ends with the last call, skipping the moves.
    std::string last() const {
        // Walks backwards past trailing moves. It gives an empty string when there are no calls or
        // only moves.
        for (auto it = touch.calls.rbegin(); it != touch.calls.rend(); ++it)
            if (*it != "move") return *it;
        return "";
    }
    Recorder touch;
};

struct StrokeCase {
    const char* name;
    TPoint<int> from;
    TPoint<int> to;
    // Measured from the touch-down at 1000, so 200 lifts at 1200.
    uint32_t liftAfter; // ms after the touch-down
    const char* expected;
};

class Strokes : public Gestures, public ::testing::WithParamInterface<StrokeCase> {};

} // namespace

// Each stroke goes down at 1000, passes the midpoint at 1050, reaches the target at 1100 and lifts
// at 1000 + liftAfter. The expectation looks at the last call other than a move.
TEST_P(Strokes, EndAsFlickOrTap) {
    const StrokeCase& c = GetParam();
    touch.touchDown(1, c.from, 1000);
    touch.touchMove(1, {(c.from.x + c.to.x) / 2, (c.from.y + c.to.y) / 2}, 1050);
    touch.touchMove(1, c.to, 1100);
    touch.touchUp(1, {999, 999}, 1000 + c.liftAfter); // the lift position plays no part
    EXPECT_EQ(last(), c.expected);
    // Lifting the only finger must leave no tracked touches and reset the gesture's finger count.
    EXPECT_EQ(touch.getTouchCount(), 0);
    EXPECT_EQ(touch.gestureFingers(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Touch, Strokes,
    ::testing::Values(StrokeCase{"Right", {100, 100}, {141, 110}, 200, "flick1@100,100"},
                      StrokeCase{"Left", {100, 100}, {59, 90}, 200, "flick3@100,100"},
                      StrokeCase{"Down", {100, 100}, {90, 141}, 200, "flick2@100,100"},
                      StrokeCase{"Up", {100, 100}, {110, 59}, 200, "flick0@100,100"},
                      StrokeCase{"DiagonalIsVertical", {100, 100}, {150, 150}, 200, "flick2@100,100"},
                      StrokeCase{"AtSensitivityIsATap", {100, 100}, {140, 100}, 200, "up1"},
                      StrokeCase{"WithinFlickTime", {100, 100}, {200, 100}, 500, "flick1@100,100"},
                      StrokeCase{"TooSlowIsATap", {100, 100}, {200, 100}, 501, "up1"},
                      StrokeCase{"StartOutsideClientIsATap", {-5, 100}, {200, 100}, 200, "up1"}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a move there is no history, so 490 pixels between down and up still make a tap.
TEST_F(Gestures, FingerThatNeverMovesCannotFlick) {
    touch.touchDown(7, {10, 10}, 1000);
    touch.touchUp(7, {500, 10}, 1100);
    EXPECT_EQ(touch.calls, (std::vector<std::string>{"down1", "up1"}));
}

TEST_F(Gestures, FlickMeasuresFromTheOldestKeptPosition) {
    touch.touchDown(1, {0, 0}, 1000);
    // 150 moves one pixel apart: only the last 99 earlier positions are kept.
    for (int i = 1; i <= 150; ++i) touch.touchMove(1, {i, 0}, 1000 + static_cast<uint32_t>(i));
    EXPECT_EQ(touch.getTouches().at(1).history.size(), CMultiTouchBase::kHistoryLimit);
    // The lift at 1200 is 200 ms after the down, inside the flick time, so only distance decides.
    touch.touchUp(1, {150, 0}, 1200);
    EXPECT_EQ(last(), "flick1@51,0"); // 150 - 51 = 99 > 40
    // With a sensitivity of -1, a 100-pixel stroke in 20 ms still ends as a tap.
    touch.setFlickSensitivity(-1);
    touch.touchDown(1, {0, 0}, 2000);
    touch.touchMove(1, {100, 0}, 2010);
    touch.touchUp(1, {100, 0}, 2020);
    EXPECT_EQ(last(), "up1");
}

TEST_F(Gestures, FingersGatherWithin499Milliseconds) {
    touch.touchDown(1, {10, 10}, 1000);
    // Finger 2 comes 499 ms after finger 1 and joins the gesture. With more than one finger the
    // primary point reads (-1, -1).
    touch.touchDown(2, {20, 20}, 1499);
    EXPECT_EQ(touch.gestureFingers(), 2);
    EXPECT_EQ(touch.getPrimaryPoint(), (TPoint<int>{-1, -1}));
    touch.touchDown(3, {30, 30}, 1998); // 499 after the previous accepted one
    EXPECT_EQ(touch.gestureFingers(), 3);
    // Lifting fingers 1 and 2 raises nothing. Only the last lift reports the gesture, as "up3".
    touch.touchUp(1, {}, 2100);
    touch.touchUp(2, {}, 2100);
    EXPECT_EQ(touch.calls.back(), "down3");
    touch.touchUp(3, {}, 2100);
    EXPECT_EQ(touch.calls.back(), "up3");

    touch.calls.clear();
    touch.touchDown(1, {10, 10}, 5000);
    // Finger 2 is 500 ms late: it raises no callback and the count stays at 1. Finger 3 is 400 ms
    // after finger 2, so the gather measures from finger 2's time and the count jumps to every
    // finger down.
    touch.touchDown(2, {20, 20}, 5500); // too late: still a one-finger gesture
    EXPECT_EQ(touch.gestureFingers(), 1);
    touch.touchDown(3, {30, 30}, 5900); // gathers from the late finger's time
    EXPECT_EQ(touch.gestureFingers(), 3);
    EXPECT_EQ(touch.calls, (std::vector<std::string>{"down1", "down3"}));
}

TEST_F(Gestures, FingerLimitIgnoresFurtherFingersEntirely) {
    // Fingers beyond the limit are not tracked, so their moves and lifts raise no callback. A
    // limit of 0 accepts no finger at all.
    touch.setFingerLimit(1);
    touch.touchDown(1, {10, 10}, 1000);
    touch.touchDown(2, {20, 20}, 1010);
    EXPECT_EQ(touch.getTouchCount(), 1);
    touch.touchMove(2, {50, 50}, 1020); // unknown finger
    touch.touchUp(2, {}, 1030);
    touch.touchUp(1, {}, 1040);
    EXPECT_EQ(touch.calls, (std::vector<std::string>{"down1", "up1"}));
    touch.setFingerLimit(0);
    touch.touchDown(1, {10, 10}, 2000);
    EXPECT_EQ(touch.getTouchCount(), 0);
}

TEST_F(Gestures, HoldNeedsMoreThanASecondWithinTenPixels) {
    touch.touchDown(1, {100, 100}, 1000);
    // Hold is off by default, so even 4 s later nothing fires.
    touch.update(5000);
    EXPECT_EQ(last(), "down1") << "hold is off until enabled";
    touch.setHoldEnabled(true);
    // An offset of 10 pixels on each axis still counts as within the hold distance.
    touch.touchMove(1, {110, 90}, 1500);
    // At exactly 1000 ms no hold fires; at 1001 ms it does, and the gesture's finger count drops
    // to 0.
    touch.update(2000);
    EXPECT_EQ(last(), "down1") << "exactly 1000 ms";
    touch.update(2001);
    EXPECT_EQ(last(), "hold");
    EXPECT_EQ(touch.gestureFingers(), 0);
    // The rest of the gesture raises nothing: no flick, no tap, no further fingers.
    touch.touchMove(1, {300, 100}, 2010);
    // After a hold, further fingers, moves and lifts raise no callback until every finger is up.
    // The move recorded earlier is the one at 1500.
    touch.touchDown(2, {50, 50}, 2020);
    touch.touchUp(2, {}, 2030);
    touch.touchUp(1, {}, 2040);
    EXPECT_EQ(touch.calls, (std::vector<std::string>{"down1", "move", "hold"}));
    touch.touchDown(1, {10, 10}, 3000); // the next gesture starts clean
    EXPECT_EQ(touch.calls.back(), "down1");
}

TEST_F(Gestures, MovedFingerIsNoHold) {
    touch.setHoldEnabled(true);
    touch.touchDown(1, {100, 100}, 1000);
    // 11 pixels from the touch-down point is beyond the hold distance. The history keeps that
    // position even after the finger comes back.
    touch.touchMove(1, {111, 100}, 1100);
    touch.touchMove(1, {100, 100}, 1200); // back, but the history remembers
    touch.update(3000);
    EXPECT_EQ(last(), "down1");
    touch.touchUp(1, {}, 3100);

    // One long drag and then a rest: the finger is not where it went down.
    touch.touchDown(1, {100, 100}, 4000);
    touch.touchMove(1, {300, 100}, 4100);
    touch.update(6000);
    EXPECT_EQ(last(), "down1");
}

TEST_F(Gestures, CancelAllLiftsEveryFinger) {
    touch.touchDown(1, {10, 10}, 1000);
    touch.touchDown(2, {20, 20}, 1100);
    // Every finger is lifted at once, and a single up callback reports the two-finger gesture.
    touch.cancelAll(1200);
    EXPECT_EQ(touch.getTouchCount(), 0);
    EXPECT_EQ(touch.calls.back(), "up2");
}

// ---- the engine's recogniser on a real input ----

namespace {

class TouchKeys : public kadrell::test::InputFixture {
  protected:
    // The no-op deleter lets the input hold the fixture's own recogniser without ever deleting it.
    // The recogniser is built on the base fixture's input, which exists before this member.
    void SetUp() override { input.setTouch(std::shared_ptr<const kadrell::ITouchState>(&touch, [](auto*) {})); }
    kadrell::CKadrellTouch touch{input};
};

} // namespace

// A tap shows as a down edge on the first frame and held on later frames. It decides only on the
// frame after release and reads up on the frame after that.
TEST_F(TouchKeys, TapPressesTheButtonAndDecidesOnRelease) {
    touch.touchDown(1, {120, 80}, now);
    EXPECT_TRUE(touch.hasActiveTouches());
    frame();
    EXPECT_EQ(input.keyState(key::LeftButton), kadrell::KeyDownEdge);
    EXPECT_FALSE(input.isDecide(key::LeftButton)) << "a touch decides on release";
    frame();
    frame();
    EXPECT_EQ(input.keyState(key::LeftButton), kadrell::KeyHeld);
    touch.touchUp(1, {120, 80}, now);
    frame();
    EXPECT_TRUE(input.isDecide(key::LeftButton));
    frame();
    EXPECT_EQ(input.keyState(key::LeftButton), kadrell::KeyUp);
}

// A second finger within the gather time replaces the left-button press with TwoFingers. A third
// finger switches to ThreeFingers, which decides when all fingers lift.
TEST_F(TouchKeys, TwoAndThreeFingersHoldTheirCodes) {
    touch.touchDown(1, {10, 10}, now);
    touch.touchDown(2, {20, 20}, now + 10);
    frame();
    EXPECT_EQ(input.keyState(key::TwoFingers), kadrell::KeyDownEdge);
    EXPECT_EQ(input.keyState(key::LeftButton), kadrell::KeyUp) << "the first finger's press is dropped";
    touch.touchDown(3, {30, 30}, now + 20);
    frame();
    EXPECT_EQ(input.keyState(key::ThreeFingers), kadrell::KeyDownEdge);
    EXPECT_EQ(input.keyState(key::TwoFingers), kadrell::KeyUp);
    for (int id : {1, 2, 3}) touch.touchUp(id, {}, now);
    frame();
    EXPECT_TRUE(input.isDecide(key::ThreeFingers));
}

// 60 pixels upward within 100 ms is beyond the default sensitivity, so the up flick is pulsed and
// the click already pressed is withdrawn.
TEST_F(TouchKeys, FlickPulsesItsCodeAndCancelsTheClick) {
    touch.touchDown(1, {100, 100}, now);
    frame();
    touch.touchMove(1, {100, 40}, now + 50);
    touch.touchUp(1, {100, 40}, now + 100);
    frame();
    EXPECT_EQ(input.keyState(key::FlickUp), kadrell::KeyDownEdge);
    EXPECT_EQ(input.keyState(key::LeftButton), kadrell::KeyUp);
    EXPECT_FALSE(input.isDecide(key::LeftButton));
    frame();
    EXPECT_TRUE(input.isDecide(key::FlickUp)) << "a pulse decides on its second frame";
}

TEST_F(TouchKeys, HoldPulsesTouchHoldInsteadOfAClick) {
    touch.setHoldEnabled(true);
    touch.touchDown(1, {100, 100}, now);
    const uint32_t down = now;
    // frame() must move now forward for this loop to end. The 2000 ms bound keeps a hold that
    // never comes from spinning forever.
    while (input.keyState(key::TouchHold) == kadrell::KeyUp && now - down < 2000) {
        touch.update(now);
        frame();
    }
    EXPECT_EQ(input.keyState(key::TouchHold), kadrell::KeyDownEdge);
    EXPECT_GT(now - down, 1000u);
    // After a hold, releasing the finger gives no click and no decide.
    touch.touchUp(1, {}, now);
    frame();
    EXPECT_FALSE(input.isDecide(key::LeftButton));
    EXPECT_EQ(input.keyState(key::LeftButton), kadrell::KeyUp);
}

TEST_F(TouchKeys, OpenDialogIgnoresGesturesButKeepsTheTouches) {
    // While a dialog is open, fingers are still tracked and counted but press no key.
    touch.setDialogOpen(true);
    touch.touchDown(1, {100, 100}, now);
    EXPECT_EQ(touch.getTouchCount(), 1);
    frame();
    EXPECT_EQ(input.keyState(key::LeftButton), kadrell::KeyUp);
    touch.touchUp(1, {}, now);
    EXPECT_EQ(touch.getTouchCount(), 0);
    frame();
    EXPECT_EQ(input.keyState(key::LeftButton), kadrell::KeyUp);
}
