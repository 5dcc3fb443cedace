// The frame pacer against a clock that only moves when a frame's work or a sleep moves it.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/CFps.h"

using kadrell::CFps;

namespace {

class FakeClock : public kadrell::IClock {
  public:
    uint32_t nowMs() override { return time; }
    void sleepMs(uint32_t ms) override {
        sleeps.push_back(ms);
        time += ms + oversleep;
    }
    uint32_t time = 5000;
    uint32_t oversleep = 0; // a sleep that wakes late
    std::vector<uint32_t> sleeps;
};

class Pacer : public ::testing::Test {
  protected:
    // One paced frame whose update and drawing took `work` ms.
    void frame(uint32_t work = 0) {
        clock.time += work;
        fps.pace();
    }
    FakeClock clock;
    CFps fps{clock};
};

} // namespace

TEST_F(Pacer, CarriesTheFractionSoSixtyFramesTakeOneSecond) {
    frame(); // takes the reference
    const uint32_t start = clock.time;
    for (int i = 0; i < 60; ++i) {
        frame(3);
        EXPECT_FALSE(fps.skipDrawing());
        EXPECT_EQ(fps.now(), clock.time);
    }
    // 16.67 ms intervals: sleeps of 13 and 14 ms around 3 ms of work, no drift.
    EXPECT_NEAR(static_cast<double>(clock.time - start), 1000.0, 1.0);
    for (uint32_t slept : clock.sleeps) EXPECT_TRUE(slept == 13 || slept == 14) << slept;
}

TEST_F(Pacer, LateWakeIsTakenFromTheNextFrame) {
    frame();
    clock.oversleep = 2;
    frame(); // 16.67 left: sleeps 16, wakes after 18
    EXPECT_EQ(clock.sleeps.back(), 16u);
    EXPECT_NEAR(fps.carry(), -1.33f, 0.01f);
    clock.oversleep = 0;
    frame(); // budget 15.33
    EXPECT_EQ(clock.sleeps.back(), 15u);
}

TEST_F(Pacer, AfterAFiftyMillisecondFrameUpdatesRunUndrawnUntilTheBudgetCatchesUp) {
    frame();
    const uint32_t reference = clock.time;
    frame(50); // remaining 16.67 - 50 < 0
    EXPECT_TRUE(fps.skipDrawing());
    frame(1); // budget 33.3 against 51 ms
    EXPECT_TRUE(fps.skipDrawing());
    frame(1); // budget 50 against 52 ms
    EXPECT_TRUE(fps.skipDrawing());
    EXPECT_TRUE(clock.sleeps.empty());
    frame(1); // budget 66.67 against 53 ms: sleeps off the rest and draws again
    EXPECT_FALSE(fps.skipDrawing());
    ASSERT_EQ(clock.sleeps.size(), 1u);
    EXPECT_EQ(clock.sleeps[0], 13u);
    EXPECT_EQ(clock.time, reference + 66);
    EXPECT_NEAR(fps.carry(), 0.67f, 0.01f);
}

TEST_F(Pacer, LessThanAMillisecondLeftDrawsWithoutSleeping) {
    frame();
    frame(16); // 0.67 ms left
    EXPECT_FALSE(fps.skipDrawing());
    EXPECT_TRUE(clock.sleeps.empty());
    EXPECT_NEAR(fps.carry(), 0.67f, 0.01f);
    frame(0); // the carried fraction joins the next budget: 17.33
    EXPECT_EQ(clock.sleeps.back(), 17u);
}

TEST_F(Pacer, AStallOfASecondIsWrittenOffNotCaughtUp) {
    frame();
    frame(50);
    ASSERT_TRUE(fps.skipDrawing());
    frame(1000); // reset: draws, carries nothing, new reference
    EXPECT_FALSE(fps.skipDrawing());
    EXPECT_EQ(fps.carry(), 0.0f);
    EXPECT_TRUE(clock.sleeps.empty());
    frame(0); // a plain interval from the new reference
    EXPECT_EQ(clock.sleeps.back(), 16u);
    EXPECT_FALSE(fps.skipDrawing());
}

TEST_F(Pacer, PacingOffRunsUnpacedAndRestartsFromTheNextFrame) {
    frame();
    frame(50);
    ASSERT_TRUE(fps.skipDrawing());
    fps.setPacingOff(true);
    for (int i = 0; i < 5; ++i) {
        frame(1);
        EXPECT_FALSE(fps.skipDrawing());
    }
    EXPECT_TRUE(clock.sleeps.empty());
    fps.setPacingOff(false);
    frame(0); // takes a new reference, no sleep
    EXPECT_TRUE(clock.sleeps.empty());
    frame(0);
    EXPECT_EQ(clock.sleeps.back(), 16u);
}

TEST_F(Pacer, TargetSetsTheIntervalAndZeroMeansSixty) {
    fps.setTarget(30);
    frame();
    frame(0);
    EXPECT_EQ(clock.sleeps.back(), 33u);
    fps.setTarget(0);
    EXPECT_EQ(fps.target(), 60);
}

TEST_F(Pacer, KeepsPacingAcrossTheClockWrap) {
    clock.time = 0xFFFFFFF0u;
    frame();
    frame(0); // the interval ends past the wrap
    EXPECT_EQ(clock.sleeps.back(), 16u);
    EXPECT_EQ(fps.now(), 0u);
    frame(0); // 0 is a valid time, not "no reference"
    EXPECT_EQ(clock.sleeps.back(), 17u);
}

// A browser calls at its display's refresh, jittering, and the pacer may not sleep.
TEST_F(Pacer, AnimationCallbacksRunSixtyFramesASecondAtAnyDisplayRate) {
    struct Case {
        double refreshMs;
        double jitterMs;
        int maxPerCall;
    };
    for (const Case& c : {Case{1000.0 / 60, 0.0, 1}, Case{1000.0 / 60, 1.5, 1}, Case{1000.0 / 144, 0.3, 1},
                          Case{1000.0 / 120, 0.0, 1}, Case{1000.0 / 50, 0.0, 2}, Case{1000.0 / 30, 0.0, 3}}) {
        SCOPED_TRACE(testing::Message() << c.refreshMs << " ms refresh");
        FakeClock clock;
        CFps fps{clock};
        const uint32_t start = clock.time;
        int frames = 0, calls = 0, idleCallsInARow = 0, worstIdle = 0;
        double at = clock.time;
        while (clock.time - start < 10000) {
            // Alternating early and late calls, as a busy browser makes them.
            at += c.refreshMs;
            clock.time = static_cast<uint32_t>(at + (calls % 2 ? c.jitterMs : -c.jitterMs));
            ++calls;
            const int due = fps.framesDue(4);
            EXPECT_LE(due, c.maxPerCall);
            frames += due;
            idleCallsInARow = due ? 0 : idleCallsInARow + 1;
            worstIdle = std::max(worstIdle, idleCallsInARow);
            EXPECT_EQ(fps.now(), clock.time);
            EXPECT_FALSE(fps.skipDrawing());
        }
        EXPECT_TRUE(clock.sleeps.empty());
        EXPECT_NEAR(frames, 600, 2);
        // A display at the target rate never misses a frame to jitter.
        if (c.refreshMs > 16 && c.refreshMs < 17) {
            EXPECT_EQ(worstIdle, 0);
        }
    }
}

TEST_F(Pacer, AnimationCallbacksWriteOffAStallAndFramesBeyondTheLimit) {
    EXPECT_EQ(fps.framesDue(4), 1); // the first call takes the reference and runs a frame
    clock.time += 100;              // six frames owed, four allowed: the rest is written off
    EXPECT_EQ(fps.framesDue(4), 4);
    clock.time += 17;
    EXPECT_EQ(fps.framesDue(4), 1);
    clock.time += 3000; // a tab in the background: nothing is caught up
    EXPECT_EQ(fps.framesDue(4), 1);
    clock.time += 5;
    EXPECT_EQ(fps.framesDue(4), 0);
    fps.setPacingOff(true);
    EXPECT_EQ(fps.framesDue(8), 8);
}
