/*
 * Exercises the engine input frame by frame through the scripted device: key transitions and
 * repeat timing, focus, the cursor area, wheel notches, touch, reset, pad failures and per-key
 * overrides. Each key holds a state from 0 to 4 (up, down edge, held, repeat tick, up edge) that
 * moves on only in update, and the queries derive push, down, edge and decide from it. Window
 * focus and overrides are consulted at query time, while the cursor position is read only in
 * update.
 */
#include <gtest/gtest.h>

#include "InputFixture.h"

using namespace kadrell;
using kadrell::test::FakeTouch;
using kadrell::test::InputFixture;

namespace {

// One expected frame: the physical key is set, the input is updated at time, and every query must
// give the listed answers.
struct Step {
    uint32_t time;
    bool held; // the physical key at that update
    int state;
    bool push, down, downEdge, upEdge;
};

class KeyStates : public InputFixture {
  protected:
    void run(int code, std::initializer_list<Step> steps) {
        for (const Step& s : steps) {
            device.setKeyDown(code, s.held);
            input.update(s.time);
            SCOPED_TRACE(testing::Message() << "code " << code << " at " << s.time);
            EXPECT_EQ(input.keyState(code), s.state);
            EXPECT_EQ(input.isPush(code), s.push);
            EXPECT_EQ(input.isDown(code), s.down);
            EXPECT_EQ(input.isDownEdge(code), s.downEdge);
            EXPECT_EQ(input.isUpEdge(code), s.upEdge);
            EXPECT_EQ(input.isDecide(code), s.downEdge); // a physical key decides on its press
        }
    }
};

} // namespace

// Pressed at 1000; at 1500 only 500 ms have passed, so it is still held (2); at 1501 repeat starts
// (3) and push is true again every frame; release gives up edge 4, then 0, and a new press starts
// again at 1.
TEST_F(KeyStates, PressHoldRepeatRelease) {
    // Repeat ticks start once strictly more than 500 ms have passed, then come every frame.
    run(key::Enter, {
                        {1000, true, 1, true, true, true, false},
                        {1016, true, 2, false, true, false, false},
                        {1500, true, 2, false, true, false, false},
                        {1501, true, 3, true, true, false, false},
                        {1517, true, 3, true, true, false, false},
                        {1533, false, 4, false, false, false, true},
                        {1549, false, 0, false, false, false, false},
                        {1565, true, 1, true, true, true, false},
                    });
}

TEST_F(KeyStates, PadKeysFollowTheSameTransitionsAndDelay) {
    // Pad codes from 256 up share the delay setting: with 100 ms, 2100 is still held and 2101
    // repeats.
    input.setRepeatDelay(100);
    run(256 + 3, {
                     {2000, true, 1, true, true, true, false},
                     {2100, true, 2, false, true, false, false},
                     {2101, true, 3, true, true, false, false},
                     {2117, false, 4, false, false, false, true},
                     {2133, false, 0, false, false, false, false},
                 });
}

TEST_F(KeyStates, RepeatStillComesWhenTheClockWrapsWhileHeld) {
    // The elapsed time wraps with the 32-bit clock: 0x10 - 0xFFFFFF00 gives 0x110 = 272 ms, too
    // soon, while 0x200 gives 0x300 = 768 ms, past the 500 ms default.
    run(key::Space, {
                        {0xFFFFFF00u, true, 1, true, true, true, false},
                        {0x00000010u, true, 2, false, true, false, false}, // 272 ms later
                        {0x00000200u, true, 3, true, true, false, false},  // 768 ms later
                    });
}

TEST_F(KeyStates, CodesOutsideTheTableAreNeverDown) {
    // The table ends at 319, so 320 and beyond, like negative codes, answer false and state 0.
    for (int code : {-1, 320, 1000}) {
        EXPECT_FALSE(input.isDown(code));
        EXPECT_FALSE(input.isDecide(code));
        EXPECT_EQ(input.keyState(code), 0);
    }
}

TEST_F(InputFixture, BackgroundWindowAnswersFalseButKeysKeepMoving) {
    device.setForeground(false);
    press(key::Enter);
    frame();
    // The state machine keeps running in the background; only the answers are masked, and both
    // mouse points report (-1, -1).
    EXPECT_EQ(input.keyState(key::Enter), KeyDownEdge);
    EXPECT_FALSE(input.isDown(key::Enter));
    EXPECT_FALSE(input.isDecide(key::Enter));
    EXPECT_EQ(input.getMousePoint(), TPoint<float>(-1, -1));
    EXPECT_EQ(input.getClientMousePoint(), TPoint<int>(-1, -1));

    // Focus comes back with the key still held: it reads as held, not as a new press.
    frame();
    // The extra frame moves the state from down edge to held; without it isDownEdge below would be
    // true once focus returns.
    device.setForeground(true);
    EXPECT_TRUE(input.isDown(key::Enter));
    EXPECT_FALSE(input.isDownEdge(key::Enter));
    EXPECT_FALSE(input.isDecide(key::Enter));
}

TEST_F(InputFixture, MouseButtonsCountOnlyOverTheClientAreaWithEdgesInclusive) {
    // The client area counts its far edge, so (640, 480) and (320, 480) are inside, while one
    // pixel past any edge is outside.
    device.setClientSize(640, 480);
    press(key::LeftButton);
    press(key::RightButton);
    press(key::Enter);
    struct Case {
        int x, y;
        bool inside;
    };
    for (const Case& c :
         {Case{0, 0, true}, Case{640, 480, true}, Case{320, 480, true}, Case{641, 10, false},
          Case{-1, 10, false}, Case{10, 481, false}, Case{10, -1, false}}) {
        device.setCursor({c.x, c.y});
        frame();
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(input.isMouseInClient(), c.inside);
        EXPECT_EQ(input.isDown(key::LeftButton), c.inside);
        EXPECT_EQ(input.isDown(key::RightButton), c.inside);
        EXPECT_TRUE(input.isDown(key::Enter)); // keys do not care where the cursor is
        // The state itself still follows the button.
        EXPECT_NE(input.keyState(key::LeftButton), KeyUp);
    }
}

TEST(Input, SwappedButtonsReadThePhysicalButtonsCrosswise) {
    CScriptedInputDevice device;
    device.setMouseButtonsSwapped(true);
    CKadrellInput input(device);
    // With swapping on, code 2 read from the device feeds LeftButton, not RightButton.
    device.setKeyDown(2, true); // the physical right button is the primary one
    input.update(100);
    EXPECT_TRUE(input.isDownEdge(key::LeftButton));
    EXPECT_FALSE(input.isDown(key::RightButton));
}

TEST_F(InputFixture, WheelNotchWaitsForTheFirstPositiveQueryAndIsConsumedByIt) {
    // A negative turn is a notch on WheelDown, and it stays pending across updates until a query
    // answers true.
    input.wheelTurned(-1);
    frame();
    frame();                                      // nobody asked: still pending two frames later
    EXPECT_FALSE(input.isUpEdge(key::WheelDown)); // a negative answer consumes nothing
    // The first true answer consumes the notch, so the same query right after is false, and wheel
    // codes never read as held.
    EXPECT_TRUE(input.isDecide(key::WheelDown));
    EXPECT_FALSE(input.isDecide(key::WheelDown));
    EXPECT_FALSE(input.isDown(key::WheelDown));

    input.wheelTurned(3);
    EXPECT_TRUE(input.isPush(key::WheelUp));
    EXPECT_FALSE(input.isPush(key::WheelUp));
    EXPECT_FALSE(input.isDown(key::WheelDown));
}

TEST_F(InputFixture, WheelNotchIsNotConsumedInTheBackground) {
    input.wheelTurned(1);
    // A masked background answer is not a positive query, so the notch is still there once focus
    // returns.
    device.setForeground(false);
    EXPECT_FALSE(input.isDecide(key::WheelUp));
    device.setForeground(true);
    EXPECT_TRUE(input.isDecide(key::WheelUp));
}

TEST_F(InputFixture, ActiveTouchLeavesThePrimaryButtonToInjection) {
    auto touch = std::make_shared<FakeTouch>();
    input.setTouch(touch);
    touch->active = true;
    // While a touch is active the primary button is not read from the device; the right button
    // still is, and the left is read again once the touch ends.
    press(key::LeftButton); // the emulated mouse press that comes with a touch
    press(key::RightButton);
    frame();
    EXPECT_EQ(input.keyState(key::LeftButton), KeyUp);
    EXPECT_EQ(input.keyState(key::RightButton), KeyDownEdge);

    touch->active = false;
    frame();
    EXPECT_EQ(input.keyState(key::LeftButton), KeyDownEdge);
}

TEST_F(InputFixture, MousePositionIsReadOncePerFrameAndMappedToGameUnits) {
    // Game point = (client - offset) * scale: (110 - 10) * 0.5 = 50 and (220 - 20) * 0.5 = 100;
    // later (12 - 10) * 0.5 = 1 and (30 - 10) * 0.5 = 10.
    input.setScale(0.5f); // a window twice the game size
    input.setOffset(10, 20);
    device.setCursor({110, 220});
    frame();
    EXPECT_EQ(input.getClientMousePoint(), TPoint<int>(110, 220));
    EXPECT_EQ(input.getMousePoint(), TPoint<float>(50.0f, 100.0f));

    // The cursor moves during the frame: the position stays until the next update.
    device.setCursor({12, 22});
    EXPECT_EQ(input.getMousePoint(), TPoint<float>(50.0f, 100.0f));
    frame();
    EXPECT_EQ(input.getMousePoint(), TPoint<float>(1.0f, 1.0f));

    // A point set by the touch recogniser lasts until the next refresh from the cursor.
    input.setClientMousePoint({30, 40});
    EXPECT_EQ(input.getMousePoint(), TPoint<float>(10.0f, 10.0f));
    frame();
    input.setClientMousePoint({30, 40});
    device.setCursor({0, 0});
    EXPECT_EQ(input.getClientMousePoint(), TPoint<int>(0, 0));
}

TEST_F(InputFixture, MouseInRectIncludesAllFourEdges) {
    const auto rect = TRect<float>::fromEdges(10, 10, 20, 20);
    struct Case {
        int x, y;
        bool inside;
    };
    for (const Case& c :
         {Case{10, 10, true}, Case{20, 20, true}, Case{21, 15, false}, Case{15, 9, false}}) {
        device.setCursor({c.x, c.y});
        frame();
        EXPECT_EQ(input.isMouseInRect(rect), c.inside) << c.x << "," << c.y;
    }
}

TEST_F(InputFixture, ResetClearsStatesButKeepsQueuedInjection) {
    press(key::Enter);
    press(256);
    input.pulseKey(key::FlickUp);
    frame(); // Enter 1, pad 1, flick 1 with "4, 0" still queued
    // reset drops every state to 0 but leaves the injection queue, so the flick's queued up edge
    // still arrives next frame, while the held physical keys are seen as new presses.
    input.reset();
    EXPECT_EQ(input.keyState(key::Enter), KeyUp);
    EXPECT_EQ(input.keyState(256), KeyUp);
    EXPECT_EQ(input.keyState(key::FlickUp), KeyUp);
    frame(); // still held: a fresh press
    EXPECT_EQ(input.keyState(key::Enter), KeyDownEdge);
    EXPECT_EQ(input.keyState(256), KeyDownEdge);
    EXPECT_EQ(input.keyState(key::FlickUp), KeyUpEdge);
}

TEST_F(InputFixture, FailedPadReadsNeitherRepeatNorLoseEdges) {
    press(256 + 1);
    frame();
    EXPECT_TRUE(input.isDownEdge(257));
    // For two frames the pad reading fails and the last reading stands: the held key moves to held
    // without a second edge, and a release during the failure shows only once reading resumes.
    device.failPadReads(2);
    frame();
    EXPECT_EQ(input.keyState(257), KeyHeld); // no second down edge
    release(256 + 1);
    frame();
    EXPECT_EQ(input.keyState(257), KeyHeld); // the release is not seen without a reading
    frame();
    EXPECT_TRUE(input.isUpEdge(257));
}

TEST_F(InputFixture, UnpluggedPadReleasesItsKeys) {
    press(256 + 40);
    frame();
    device.setPadConnected(false);
    frame();
    EXPECT_TRUE(input.isUpEdge(256 + 40));
    frame();
    frame();
    EXPECT_EQ(input.keyState(256 + 40), KeyUp);
}

// overrideKey

TEST_F(InputFixture, OverrideAnswersEachQueryFromItsBit) {
    // Status 40 is bits 3 and 5: a down edge that decides, nothing else.
    ASSERT_FALSE(input.overrideKey(key::Enter, 40));
    EXPECT_FALSE(input.isPush(key::Enter));
    EXPECT_FALSE(input.isDown(key::Enter));
    EXPECT_TRUE(input.isDownEdge(key::Enter));
    EXPECT_FALSE(input.isUpEdge(key::Enter));
    EXPECT_TRUE(input.isDecide(key::Enter));
    // The stored entry is the status with bit 0 set: 40 + 1 = 41.
    EXPECT_EQ(input.overrideEntry(key::Enter), 41u);

    // Only the low six bits count; bit 0 is forced on, so status 0 overrides to "all false".
    input.overrideKey(key::Space, 0x7E);
    // 0x7E masked to six bits is 0x3E, and bit 0 makes it 0x3F.
    EXPECT_EQ(input.overrideEntry(key::Space), 0x3Fu);
    press(key::A);
    frame();
    input.overrideKey(key::A, 0);
    EXPECT_FALSE(input.isDown(key::A));
    EXPECT_FALSE(input.isDecide(key::A));
}

TEST_F(InputFixture, OverrideHoldsUntilTheNextUpdate) {
    input.overrideKey(319, CKadrellInput::kDownBit);
    EXPECT_TRUE(input.isDown(319));
    EXPECT_TRUE(input.isDown(319));
    frame();
    EXPECT_FALSE(input.isDown(319));
}

TEST_F(InputFixture, OverrideAnswersInTheBackgroundAndConsumesNoNotch) {
    input.wheelTurned(1);
    device.setForeground(false);
    // An override answers even in the background and consumes no notch, so after it is removed the
    // real notch is still pending for one positive answer.
    input.overrideKey(key::WheelUp, CKadrellInput::kDecideBit);
    EXPECT_TRUE(input.isDecide(key::WheelUp));
    EXPECT_TRUE(input.isDecide(key::WheelUp));
    input.overrideKey(key::WheelUp, std::nullopt); // override gone: the real state answers
    device.setForeground(true);
    EXPECT_TRUE(input.isDecide(key::WheelUp));
    EXPECT_FALSE(input.isDecide(key::WheelUp));
}

TEST_F(InputFixture, OverrideOfAllKeysAndItsRemoval) {
    // overrideKey returns false when it accepts; kAllKeys fills each code from 0 to 319 and
    // nothing past the table.
    ASSERT_FALSE(input.overrideKey(CKadrellInput::kAllKeys, CKadrellInput::kDecideBit));
    EXPECT_TRUE(input.isDecide(0));
    EXPECT_TRUE(input.isDecide(key::LeftButton)); // even with the cursor outside
    EXPECT_TRUE(input.isDecide(319));
    EXPECT_FALSE(input.isDecide(320)); // past the table: never overridden

    press(key::Enter);
    frame();
    input.overrideKey(CKadrellInput::kAllKeys, 16);
    input.overrideKey(CKadrellInput::kAllKeys, std::nullopt); // clears all overrides
    for (int code : {0, 100, 256, 319})
        EXPECT_EQ(input.overrideEntry(code), 0u);
    EXPECT_TRUE(input.isDecide(key::Enter));
}

TEST_F(InputFixture, OverrideRejectsCodesOutsideTheTable) {
    for (int code : {320, -2, 100000}) {
        // A rejected code returns true and writes nothing, which the loop below confirms by
        // finding every entry still 0.
        EXPECT_TRUE(input.overrideKey(code, 40)) << code;
    }
    for (int code = 0; code < kKeyCodeCount; ++code)
        ASSERT_EQ(input.overrideEntry(code), 0u);
}
