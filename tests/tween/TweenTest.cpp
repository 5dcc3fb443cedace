/*
 * Checks the tween module against hand-worked numbers: the numbered easing curves, where
 * `ease(number, t, b, c, d)` gives the value at time t of a move from b by c over d, and the
 * lookup from curve names to numbers. It then drives single `TTween`s through delay, repeats,
 * reversals, loop delay, the 32-bit clock wrap, `finish` and `stop`. `CTweenQueue` runs its tweens
 * one after another, and `CTweenRegistry` hands out ids. A tween is fed a millisecond clock
 * through `update`, whose first call fixes the start, and `update` returns true once there is
 * nothing left to run. Values and completions reach the tests through the callbacks that
 * `Recorder` installs.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tween/CTweenQueue.h"
#include "tween/CTweenRegistry.h"
#include "tween/Easing.h"
#include "tween/TTween.h"

using namespace kadrell;

TEST(Easing, EveryCurveAtFiveTimes) {
    // b = 10, c = 100, d = 1000 at t = 0, d/4, d/2, 3d/4 and d, worked out separately from the
    // curve definitions with the single-precision constants widened (the bounce curves do not
    // quite reach their ends: that is what the constants give).
    struct Case {
        // The curve number given to `ease`.
        int number;
        // The expected values at t = 0, 250, 500, 750 and 1000, in that order.
        double at[5];
    } cases[] = {
        {0, {10.0, 35.0, 60.0, 85.0, 110.0}},
        {1, {10.0, 16.25, 35.0, 66.25, 110.0}},
        {2, {10.0, 53.75, 85.0, 103.75, 110.0}},
        {3, {10.0, 22.5, 60.0, 97.5, 110.0}},
        {4, {10.0, 11.5625, 22.5, 52.1875, 110.0}},
        {5, {10.0, 67.8125, 97.5, 108.4375, 110.0}},
        {6, {10.0, 16.25, 60.0, 103.75, 110.0}},
        {7, {10.0, 10.390625, 16.25, 41.640625, 110.0}},
        {8, {10.0, 78.359375, 103.75, 109.609375, 110.0}},
        {9, {10.0, 13.125, 60.0, 106.875, 110.0}},
        {10, {10.0, 10.09765625, 13.125, 33.73046875, 110.0}},
        {11, {10.0, 86.26953125, 106.875, 109.90234375, 110.0}},
        {12, {10.0, 11.5625, 60.0, 108.4375, 110.0}},
        {13, {10.0, 10.552427172801991, 13.125, 27.67766952966369, 110.0}},
        {14, {10.0, 92.32233047033631, 106.875, 109.447572827198, 110.0}},
        {15, {10.0, 11.5625, 60.0, 108.4375, 110.0}},
        {16, {10.0, 13.175416344814575, 23.39745962155614, 43.85621722338523, 110.0}},
        {17, {10.0, 76.14378277661477, 96.60254037844386, 106.82458365518542, 110.0}},
        {18, {10.0, 16.69872981077807, 60.0, 103.30127018922192, 110.0}},
        {19, {10.0, 17.61204716706196, 39.28932342677628, 71.73165979229543, 110.000004371139}},
        {20, {10.0, 48.26834424611044, 80.71067966408575, 102.38795450570049, 109.9999999999999}},
        {21, {10.0, 24.64466171338814, 60.0000021855695, 95.35534137747382, 109.99999999999982}},
        {22, {10.0, 3.58634352684021, 1.2302494049072266, 28.25903058052063, 110.0}},
        {23, {10.0, 91.74096941947937, 118.76975059509277, 116.41365647315979, 110.0}},
        {24, {10.0, 0.03181542479694599, 60.0, 119.96818457520305, 110.0}},
        {25, {10.0, 9.447572827198016, 8.437499780792038, 18.838834479413713, 110.0}},
        {26, {10.0, 101.16116685896885, 111.56250045580279, 110.55242717280197, 110.0}},
        {27, {10.0, 11.196944481973512, 60.00000000000005, 108.80305543022293, 110.0}},
        {28, {9.999998882412712, 12.734375558793516, 33.43749888241271, 62.734375, 110.0}},
        {29, {10.0, 57.265625, 86.56250111758729, 107.26562444120648, 110.00000111758729}},
        {30, {9.999999441206356, 21.718749441206356, 60.0, 98.28125055879364, 110.00000055879364}},
    };
    // `250.0 * i` walks the five sample times, so column i of `at` matches t = 250·i. For curve 1
    // (easein_quad, as `NamesToNumbers` shows), t = 250 gives 10 + 100 · 0.25² = 16.25.
    for (const Case& c : cases)
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(ease(c.number, 250.0 * i, 10, 100, 1000), c.at[i], 1e-9)
                << "ease " << c.number << " at " << 250 * i;
}

TEST(Easing, EveryCurveStartsAtFromAndEndsAtTo) {
    // The 1e-3 tolerance admits curves whose ends are slightly off, as rows 19, 28 and 29 of the
    // table above show.
    for (int number = 0; number < kEasingCount; ++number) {
        EXPECT_NEAR(ease(number, 0, 10, 100, 1000), 10, 1e-3) << number;
        EXPECT_NEAR(ease(number, 1000, 10, 100, 1000), 110, 1e-3) << number;
    }
    // These are promised exactly, not approximately.
    EXPECT_EQ(ease(13, 0, 10, 100, 1000), 10.0);
    // For these curves the end value must equal b + c exactly, with no rounding left over.
    for (int exact : {14, 15, 25, 26, 27}) EXPECT_EQ(ease(exact, 1000, 10, 100, 1000), 110.0) << exact;
    EXPECT_EQ(ease(30, 500, 10, 100, 1000), 60.0);
    // Worked through linearly: 0 + 100 · 250 / 1000 = 25.
    EXPECT_EQ(ease(99, 250, 0, 100, 1000), 25.0); // unknown numbers are linear
}

TEST(Easing, OvershootAmplitudeAndPeriod) {
    // The last argument carries the curve's extra parameters. With {3, 0}, curve 22 at half time
    // drops to -15, below the start of 10.
    EXPECT_NEAR(ease(22, 500, 10, 100, 1000, {3, 0}), -15.0, 1e-9);
    // An amplitude at least |c| is used, with its phase shift; a smaller one falls back to c.
    EXPECT_NEAR(ease(26, 250, 10, 100, 1000, {150, 400}), 108.52457224743226, 1e-9);
    // 50 is less than |c| = 100, so c is used instead, and the result differs from the 150 case
    // above.
    EXPECT_NEAR(ease(26, 250, 10, 100, 1000, {50, 400}), 122.49999918041141, 1e-9);
}

TEST(Easing, NamesToNumbers) {
    // Names must match exactly and in lower case. The last line shows that anything else,
    // including the empty string, maps to 0, the linear curve.
    EXPECT_EQ(easingNumber("easein_quad"), 1);
    EXPECT_EQ(easingNumber("easeinout_bounce"), 30);
    EXPECT_EQ(easingNumber("easeout_elastic"), 26);
    for (const char* unknown : {"", "linear", "EASEIN_QUAD", "easein"}) EXPECT_EQ(easingNumber(unknown), 0);
}

namespace {

// Collects every value a tween's setter receives and counts its completion calls. The callbacks
// capture `this`, so a `Recorder` must outlive every tween it makes.
struct Recorder {
    std::vector<float> values;
    int completions = 0;
    std::unique_ptr<TTween<float>> make(float from, float to, uint32_t duration, uint32_t delay = 0) {
        auto tween = std::make_unique<TTween<float>>([this](float v) { values.push_back(v); }, from,
                                                     to, duration, delay);
        tween->setCompletion([this] { ++completions; });
        return tween;
    }
    // Requires at least one recorded value.
    float last() const { return values.back(); }
};

} // namespace

// With a zero duration, the first update shows `from` and is not yet done. The next update shows
// `to`, completes and returns true.
TEST(Tween, ZeroDurationShowsFromThenTo) {
    Recorder r;
    auto tween = r.make(0, 100, 0);
    // The first update only fixes the start and shows 0.
    EXPECT_FALSE(tween->update(1000));
    EXPECT_EQ(r.last(), 0);
    EXPECT_TRUE(tween->update(1016));
    EXPECT_EQ(r.last(), 100);
    EXPECT_EQ(r.completions, 1);
    EXPECT_TRUE(tween->update(1033));
    // An ended tween reports done without calling its setter again.
    EXPECT_EQ(r.values.size(), 2u); // nothing after the end
}

// The 500 ms delay counts from the first update at 1000, so `from` is held through 1500. At 1550
// the tween is 50 ms into its 100 ms stroke, halfway to 100.
TEST(Tween, DelayHoldsFrom) {
    Recorder r;
    auto tween = r.make(0, 100, 100, 500);
    tween->update(1000);
    tween->update(1500);
    EXPECT_EQ(r.last(), 0);
    tween->update(1550);
    EXPECT_EQ(r.last(), 50);
}

TEST(Tween, StrokesRepeatAndReverse) {
    struct Case {
        const char* what;
        int32_t repeat, yoyo;
        std::vector<float> atStrokeEnds; // the value just before each stroke ends, then the last
    };
    // Up strokes show 90 after 90 ms and down strokes show 10. The last entry is where the tween
    // rests after its final stroke.
    Case cases[] = {
        {"yoyo 1: up and back down", 0, 1, {90, 10, 0}},
        {"yoyo 2: up, down, up", 0, 2, {90, 10, 90, 100}},
        {"repeat 2: three strokes from the start", 2, 0, {90, 90, 90, 100}},
        {"repeats are used up before reversals", 1, 1, {90, 90, 10, 0}},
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
            // At 90 ms into every stroke the tween is still running.
            EXPECT_FALSE(tween->update(strokeStart + 90)) << c.what;
            EXPECT_FLOAT_EQ(r.last(), c.atStrokeEnds[i]) << c.what << " stroke " << i;
            const bool last = i + 1 == strokes;
            // At exactly 100 ms a stroke ends. Only the final one makes `update` report done, and
            // the completion runs once in all.
            EXPECT_EQ(tween->update(strokeStart + 100), last) << c.what << " stroke " << i;
            strokeStart += 100;
        }
        EXPECT_FLOAT_EQ(r.last(), c.atStrokeEnds[strokes]) << c.what;
        EXPECT_EQ(r.completions, 1) << c.what;
    }
}

TEST(Tween, LateFramesKeepTheStrokePhaseUnlessAWholeStrokeLate) {
    // A 30 ms late frame keeps the phase: the second stroke began at 1100, so at 1130 the value is
    // 30. At 250 ms late, more than a whole stroke has passed, and the value shown is 0.
    for (uint32_t late : {30u, 250u}) {
        Recorder r;
        auto tween = r.make(0, 100, 100);
        // -1 repeats keep the tween running past its first stroke here.
        tween->setRepeat(-1);
        tween->update(1000);
        tween->update(1100 + late); // the first stroke ended at 1100
        const float expected = late < 100 ? static_cast<float>(late) : 0.0f;
        EXPECT_FLOAT_EQ(r.last(), expected) << late;
    }
}

TEST(Tween, LoopDelayHoldsFromBetweenStrokes) {
    Recorder r;
    auto tween = r.make(0, 100, 100);
    tween->setYoyo(1);
    tween->setLoopDelay(50);
    tween->update(1000);
    // At 1175 the reversed stroke is 25 ms in, so 100 − 25 = 75. It reaches 0 and reports done at
    // 1250.
    tween->update(1100); // the first stroke ends; the reversed one waits until 1150
    EXPECT_EQ(r.last(), 100);
    EXPECT_TRUE(tween->reversed());
    tween->update(1140);
    EXPECT_EQ(r.last(), 100);
    tween->update(1175);
    EXPECT_EQ(r.last(), 75);
    EXPECT_TRUE(tween->update(1250));
    EXPECT_EQ(r.last(), 0);
}

// Elapsed time is taken modulo 2³², so 0xFFFFFFF6 + 50, which wraps to 40, still counts as 50 ms
// in.
TEST(Tween, StrokesAcrossTheClockWrap) {
    // A stroke that starts just before the 32-bit clock wraps runs through it.
    Recorder r;
    auto tween = r.make(0, 100, 100);
    tween->update(0xFFFFFFF6u);
    EXPECT_FALSE(tween->update(0xFFFFFFF6u + 50)); // wrapped to 40
    EXPECT_EQ(r.last(), 50);
    // At 99 ms the stroke is not done; at 100 ms it is.
    EXPECT_FALSE(tween->update(0xFFFFFFF6u + 99));
    EXPECT_TRUE(tween->update(0xFFFFFFF6u + 100));
    EXPECT_EQ(r.last(), 100);
    // A start that lands on clock value 0 is a start like any other.
    Recorder late;
    // A 10 ms delay from 0xFFFFFFF6 lands the start exactly on 0. At 20 the tween is 20 ms in.
    auto delayed = late.make(0, 100, 100, 10);
    delayed->update(0xFFFFFFF6u); // starts at 0
    delayed->update(20);
    EXPECT_EQ(late.last(), 20);
}

TEST(Tween, FinishDependsOnTheReversalsLeft) {
    // `finish` jumps to the end of the last stroke. Yoyo 3 gives up, down, up, down and ends at 0.
    // Yoyo 2 gives up, down, up and ends at 100.
    for (int32_t yoyo : {3, 2}) {
        Recorder r;
        auto tween = r.make(0, 100, 100);
        tween->setYoyo(yoyo);
        tween->update(1000);
        tween->update(1050);
        tween->finish();
        EXPECT_EQ(r.last(), yoyo == 3 ? 0 : 100) << yoyo;
        EXPECT_EQ(r.completions, 1);
        EXPECT_TRUE(tween->update(1060));
    }
}

// After `stop`, `update` reports done and a later `finish` adds neither a value nor a completion.
// Only the first shown value remains.
TEST(Tween, StopEndsWithoutValueOrCompletion) {
    Recorder r;
    auto tween = r.make(0, 100, 100);
    tween->update(1000);
    tween->stop();
    EXPECT_TRUE(tween->update(1050));
    tween->finish();
    EXPECT_EQ(r.values.size(), 1u);
    EXPECT_EQ(r.completions, 0);
}

// 55 ms of 100 toward -10 is -5.5, which truncates toward zero to -5.
TEST(Tween, IntegerTweensTruncate) {
    std::vector<int> values;
    TTween<int> tween([&](int v) { values.push_back(v); }, 0, -10, 100, 0);
    tween.update(1000);
    tween.update(1055);
    EXPECT_EQ(values.back(), -5); // -5.5 truncated toward zero
}

// Only the head of the queue runs. When it ends, the next tween starts at that same clock value,
// so one update can show two values.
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
    queue.update(1150);
    EXPECT_EQ(r.last(), 25);
    // `finish` gives each remaining tween its end value in order: 30 for the running one, then 50.
    // The third tween's `from` of 40 is never shown.
    queue.finish();
    EXPECT_EQ(r.values, (std::vector<float>{0, 10, 20, 25, 30, 50}));
    EXPECT_EQ(r.completions, 3);
    EXPECT_TRUE(queue.update(1200));
}

TEST(TweenQueue, ACompletionThatEndsTheQueueAgainIsSafe) {
    // Completions may end the queue they run in (a deleted layer, a lytweendel in a handler).
    for (bool finishAgain : {false, true}) {
        Recorder r;
        auto queue = std::make_unique<CTweenQueue>();
        // The completion reaches the queue through this pointer.
        CTweenQueue* raw = queue.get();
        auto first = r.make(0, 10, 100);
        first->setCompletion([&] {
            ++r.completions;
            if (finishAgain)
                raw->finish();
            else
                raw->stop();
        });
        queue->push(std::move(first));
        queue->push(r.make(20, 30, 100));
        queue->push(r.make(40, 50, 100));
        queue->update(1000);
        // The completion emptied the queue, so the same update reports done.
        EXPECT_TRUE(queue->update(1100)) << finishAgain;
        // Stopping leaves the others where they are; finishing gives their final values.
        EXPECT_EQ(r.values, finishAgain ? (std::vector<float>{0, 10, 30, 50})
                                        : (std::vector<float>{0, 10}));
        EXPECT_EQ(r.completions, finishAgain ? 3 : 1);
        EXPECT_TRUE(queue->empty());

        // The same from inside finish.
        Recorder f;
        // Here the head's completion stops the queue while `finish` is working through it. The
        // head still shows its end value of 10, and the second tween shows nothing.
        CTweenQueue outer;
        auto head = f.make(0, 10, 100);
        head->setCompletion([&] {
            ++f.completions;
            outer.stop();
        });
        outer.push(std::move(head));
        outer.push(f.make(20, 30, 100));
        outer.finish();
        EXPECT_EQ(f.values, (std::vector<float>{10}));
        EXPECT_EQ(f.completions, 1);
        EXPECT_TRUE(outer.empty());
    }
}

TEST(TweenQueue, AnEmptyQueueIsDoneAndZeroLengthTweensEndInOneFrame) {
    CTweenQueue empty;
    // A queue with nothing in it is done at once.
    EXPECT_TRUE(empty.update(1000));
    Recorder r;
    CTweenQueue queue;
    queue.push(r.make(0, 1, 0));
    queue.push(r.make(2, 3, 0));
    queue.update(1000);
    EXPECT_EQ(r.values, (std::vector<float>{0}));
    // At 1016 the first tween ends at 1 and the second shows its `from` of 2. The queue is not
    // done yet; it ends at 1033 with 3.
    EXPECT_FALSE(queue.update(1016)); // the second shows its from at this same clock
    EXPECT_EQ(r.values, (std::vector<float>{0, 1, 2}));
    EXPECT_TRUE(queue.update(1033));
    EXPECT_EQ(r.last(), 3);
}

// Ids start at 1. A tween registered from a completion during a pass gets the next id, 2, and is
// first updated in the following pass. An ended tween can no longer be found by its id.
TEST(TweenRegistry, IdsPassesAndTweensStartedDuringAPass) {
    CTweenRegistry registry;
    Recorder r;
    int32_t late = 0;
    auto first = r.make(0, 100, 0);
    first->setCompletion([&] { late = registry.registerTween(r.make(5, 6, 0)); });
    const int32_t id = registry.registerTween(std::move(first));
    EXPECT_EQ(id, 1);
    registry.updateTweens(1000); // shows 0
    registry.updateTweens(1016); // ends at 100 and registers another from its completion
    EXPECT_EQ(late, 2);
    EXPECT_EQ(registry.findTween(id), nullptr);
    ASSERT_NE(registry.findTween(late), nullptr);
    EXPECT_EQ(r.last(), 100); // the new tween has not run in the pass that made it
    registry.updateTweens(1033);
    EXPECT_EQ(r.last(), 5);
    // `finishTween` shows the end value, 6, at once. By the pass at 1050 no tween is left.
    registry.finishTween(late);
    EXPECT_EQ(r.last(), 6);
    registry.finishTween(999); // unknown ids are ignored
    registry.updateTweens(1050);
    EXPECT_EQ(registry.size(), 0u);
}
