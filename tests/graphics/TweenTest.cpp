/*
 * Tests the numbered easing curves and their names, a single TTween with delay, repeat, yoyo,
 * finish and stop, and the two containers that drive tweens. Recorder records every value a tween
 * reports and counts completions, so a test can compare exact sequences. update takes a
 * millisecond clock, and the first call fixes the start time; it returns true once the tween is
 * over. CTweenQueue runs its tweens one after another, while CTweenRegistry runs all of them by id
 * and drops those that end.
 */
#include <gtest/gtest.h>

#include <vector>

#include "graphics/tween/CTweenQueue.h"
#include "graphics/tween/CTweenRegistry.h"
#include "graphics/tween/Easing.h"
#include "graphics/tween/TTween.h"

using namespace kadrell;

TEST(Easing, EndsAndMidpoints) {
    // b = 10, c = 100, d = 1000; expected values worked out from the curve definitions.
    struct Case {
        int number;
        double t;
        double expected;
    } cases[] = {
        {0, 500, 60},        {1, 500, 35},          {2, 500, 85},         {3, 250, 22.5},
        {3, 750, 97.5},      {4, 500, 22.5},        {5, 250, 67.8125},    {6, 500, 60},
        {7, 500, 16.25},     {8, 500, 103.75},  {9, 250, 13.125},    {10, 500, 13.125},
        {11, 500, 106.875},  {12, 750, 108.4375},    {13, 500, 13.125},    {14, 500, 106.875},
        {15, 500, 60},       {16, 500, 23.39746},   {17, 500, 96.60254},  {18, 500, 60},
        {19, 500, 39.28932}, {20, 500, 80.71068},   {21, 500, 60},        {22, 500, 1.23025},
        {29, 250, 57.265625}, {30, 500, 60},
    };
    // Each curve is checked within 1e-3 at b 10, c 100, d 1000; for example curve 1 at t 500 gives
    // 10 + 100 * 0.5^2 = 35.
    for (const Case& c : cases)
        EXPECT_NEAR(ease(c.number, c.t, 10, 100, 1000), c.expected, 1e-3)
            << "ease " << c.number << " at " << c.t;
}

TEST(Easing, EveryCurveStartsAtFromAndEndsAtTo) {
    // Every curve must give b = 10 at t = 0 and b + c = 110 at t = d.
    for (int number = 0; number < kEasingCount; ++number) {
        EXPECT_NEAR(ease(number, 0, 10, 100, 1000), 10, 1e-3) << number;
        EXPECT_NEAR(ease(number, 1000, 10, 100, 1000), 110, 1e-3) << number;
    }
    // These are promised exactly, not approximately.
    EXPECT_EQ(ease(13, 0, 10, 100, 1000), 10.0);
    for (int exact : {14, 15, 25, 26, 27}) EXPECT_EQ(ease(exact, 1000, 10, 100, 1000), 110.0) << exact;
    EXPECT_EQ(ease(30, 500, 10, 100, 1000), 60.0);
    // 0 + 100 * 250 / 1000 = 25.
    EXPECT_EQ(ease(99, 250, 0, 100, 1000), 25.0); // unknown numbers are linear
}

TEST(Easing, NamesToNumbers) {
    EXPECT_EQ(easingNumber("easein_quad"), 1);
    EXPECT_EQ(easingNumber("easeinout_bounce"), 30);
    EXPECT_EQ(easingNumber("easeout_elastic"), 26);
    // Names must match exactly and case by case; an empty, unlisted, uppercase or partial name
    // gives 0.
    for (const char* unknown : {"", "linear", "EASEIN_QUAD", "easein"}) EXPECT_EQ(easingNumber(unknown), 0);
}

namespace {

struct Recorder {
    std::vector<float> values;
    int completions = 0;
    // The setter and completion lambdas capture this, so the Recorder must outlive every tween it
    // makes.
    std::unique_ptr<TTween<float>> make(float from, float to, uint32_t duration, uint32_t delay = 0) {
        auto tween = std::make_unique<TTween<float>>([this](float v) { values.push_back(v); }, from,
                                                     to, duration, delay);
        tween->setCompletion([this] { ++completions; });
        return tween;
    }
    // values must not be empty, since back() on an empty vector is undefined.
    float last() const { return values.back(); }
};

} // namespace

TEST(Tween, ZeroDurationShowsFromThenTo) {
    Recorder r;
    auto tween = r.make(0, 100, 0);
    // With duration 0 the first update still shows the start value and is not yet over; only the
    // next update reaches 100.
    EXPECT_FALSE(tween->update(1000));
    EXPECT_EQ(r.last(), 0);
    EXPECT_TRUE(tween->update(1016));
    EXPECT_EQ(r.last(), 100);
    EXPECT_EQ(r.completions, 1);
    EXPECT_TRUE(tween->update(1033));
    EXPECT_EQ(r.values.size(), 2u); // nothing after the end
}

TEST(Tween, DelayHoldsFrom) {
    Recorder r;
    auto tween = r.make(0, 100, 100, 500);
    tween->update(1000);
    tween->update(1500);
    EXPECT_EQ(r.last(), 0);
    // The delay runs from 1000 to 1500, so 1550 is 50 ms into the 100 ms stroke: 0 + 100 * 50 /
    // 100 = 50.
    tween->update(1550);
    EXPECT_EQ(r.last(), 50);
}

TEST(Tween, StrokesRepeatAndReverse) {
    struct Case {
        const char* what;
        int32_t repeat, yoyo;
        std::vector<float> atStrokeEnds; // the value just before each stroke ends, then the last
    };
    // yoyo reverses direction that many times, and repeat restarts from the start that many extra
    // times; the number of strokes is one less than the size of atStrokeEnds.
    Case cases[] = {
        {"yoyo 1: up and back down", 0, 1, {90, 10, 0}},
        {"yoyo 2: up, down, up", 0, 2, {90, 10, 90, 100}},
        {"repeat 2: three strokes from the start", 2, 0, {90, 90, 90, 100}},
    };
    for (const Case& c : cases) {
        Recorder r;
        auto tween = r.make(0, 100, 100);
        tween->setRepeat(c.repeat);
        tween->setYoyo(c.yoyo);
        tween->update(1000); // starts the first stroke at 1000
        uint32_t strokeStart = 1000;
        const std::size_t strokes = c.atStrokeEnds.size() - 1;
        for (std::size_t i = 0; i < strokes; ++i) {
            // 90 ms into a stroke the value is 90 on the way up and 100 - 90 = 10 on the way back.
            EXPECT_FALSE(tween->update(strokeStart + 90)) << c.what;
            EXPECT_FLOAT_EQ(r.last(), c.atStrokeEnds[i]) << c.what << " stroke " << i;
            const bool last = i + 1 == strokes;
            // An update exactly at a stroke's end begins the next stroke at that clock value; only
            // the final stroke's end returns true.
            EXPECT_EQ(tween->update(strokeStart + 100), last) << c.what << " stroke " << i;
            strokeStart += 100;
        }
        EXPECT_FLOAT_EQ(r.last(), c.atStrokeEnds[strokes]) << c.what;
        // Completion runs once at the very end, not once per stroke.
        EXPECT_EQ(r.completions, 1) << c.what;
    }
}

TEST(Tween, LateFramesKeepTheStrokePhaseUnlessAWholeStrokeLate) {
    for (uint32_t late : {30u, 250u}) {
        Recorder r;
        auto tween = r.make(0, 100, 100);
        tween->setRepeat(-1);
        tween->update(1000);
        tween->update(1100 + late); // the first stroke ended at 1100
        // With endless repeat (-1), being 30 ms late lands 30 ms into the next stroke, giving 30;
        // being 250 ms late is more than a whole stroke, and the value shows 0, not 250 mod 100 =
        // 50.
        const float expected = late < 100 ? static_cast<float>(late) : 0.0f;
        EXPECT_FLOAT_EQ(r.last(), expected) << late;
    }
}

TEST(Tween, FinishDependsOnTheReversalsLeft) {
    for (int32_t yoyo : {3, 2}) {
        Recorder r;
        auto tween = r.make(0, 100, 100);
        tween->setYoyo(yoyo);
        tween->update(1000);
        tween->update(1050);
        tween->finish();
        // finish jumps to where the last stroke ends: yoyo 3 makes four strokes ending at 0, and
        // yoyo 2 makes three ending at 100.
        EXPECT_EQ(r.last(), yoyo == 3 ? 0 : 100) << yoyo;
        EXPECT_EQ(r.completions, 1);
        EXPECT_TRUE(tween->update(1060));
    }
}

TEST(Tween, StopEndsWithoutValueOrCompletion) {
    Recorder r;
    auto tween = r.make(0, 100, 100);
    tween->update(1000);
    tween->stop();
    // After stop, update reports the tween over, and the later finish adds no value; only the
    // value from 1000 remains.
    EXPECT_TRUE(tween->update(1050));
    tween->finish();
    EXPECT_EQ(r.values.size(), 1u);
    EXPECT_EQ(r.completions, 0);
}

TEST(Tween, IntegerTweensTruncate) {
    std::vector<int> values;
    TTween<int> tween([&](int v) { values.push_back(v); }, 0, -10, 100, 0);
    tween.update(1000);
    // 55 ms of a 100 ms run from 0 to -10 gives -5.5, which the int conversion makes -5.
    tween.update(1055);
    EXPECT_EQ(values.back(), -5); // -5.5 truncated toward zero
}

TEST(TweenQueue, RunsInTurnAndFinishesTheRestInOrder) {
    Recorder r;
    CTweenQueue queue;
    queue.push(r.make(0, 10, 100));
    queue.push(r.make(20, 30, 100));
    queue.push(r.make(40, 50, 100));
    queue.update(1000);
    EXPECT_EQ(r.values, (std::vector<float>{0}));
    queue.update(1100); // the first ends; the second takes this clock value as its first
    EXPECT_EQ(r.values, (std::vector<float>{0, 10, 20}));
    // The second tween started at 1100, so at 1150 it shows 20 + 10 * 0.5 = 25.
    queue.update(1150);
    EXPECT_EQ(r.last(), 25);
    // finish ends the running tween at 30, then ends each waiting tween with only its end value:
    // the third never shows its start of 40.
    queue.finish();
    EXPECT_EQ(r.values, (std::vector<float>{0, 10, 20, 25, 30, 50}));
    EXPECT_EQ(r.completions, 3);
    // Once the queue is empty, update reports it as done.
    EXPECT_TRUE(queue.update(1200));
}

TEST(TweenRegistry, IdsPassesAndTweensStartedDuringAPass) {
    CTweenRegistry registry;
    Recorder r;
    int32_t late = 0;
    auto first = r.make(0, 100, 0);
    // The completion runs inside updateTweens and registers another zero-duration tween while the
    // pass is still going.
    first->setCompletion([&] { late = registry.registerTween(r.make(5, 6, 0)); });
    const int32_t id = registry.registerTween(std::move(first));
    EXPECT_EQ(id, 1);
    registry.updateTweens(1000); // shows 0
    registry.updateTweens(1016); // ends at 100 and registers another from its completion
    EXPECT_EQ(late, 2);
    // An ended tween is dropped from the registry, so its id no longer finds it.
    EXPECT_EQ(registry.findTween(id), nullptr);
    ASSERT_NE(registry.findTween(late), nullptr);
    EXPECT_EQ(r.last(), 100); // the new tween has not run in the pass that made it
    registry.updateTweens(1033);
    // The second tween's first update shows its start value of 5.
    EXPECT_EQ(r.last(), 5);
    registry.finishTween(late);
    EXPECT_EQ(r.last(), 6);
    registry.finishTween(999); // unknown ids are ignored
    registry.updateTweens(1050);
    // By the end of this pass both tweens are gone.
    EXPECT_EQ(registry.size(), 0u);
}
