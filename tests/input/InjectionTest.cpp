#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "InputFixture.h"

using namespace kadrell;
using kadrell::test::InputFixture;

namespace {

enum Op { InjectDown, InjectUp, Pulse, Reset, PhysicalDown, PhysicalUp };

struct Frame {
    std::vector<Op> before; // done between the previous update and this one
    int state;              // the key's state after this update
    bool decide;            // what isDecide answers in this frame
};

struct Sequence {
    std::string name;
    std::vector<Frame> frames;
};

void PrintTo(const Sequence& sequence, std::ostream* os) {
    *os << sequence.name;
}

class Injection : public InputFixture, public testing::WithParamInterface<Sequence> {};

} // namespace

TEST_P(Injection, KeyReadsTheQueuedStatesFrameByFrame) {
    const int code = key::LeftButton;
    int n = 0;
    for (const Frame& f : GetParam().frames) {
        for (Op op : f.before) {
            switch (op) {
            case InjectDown:
                input.injectKey(code, true);
                break;
            case InjectUp:
                input.injectKey(code, false);
                break;
            case Pulse:
                input.pulseKey(code);
                break;
            case Reset:
                input.resetKey(code);
                break;
            case PhysicalDown:
                press(code);
                break;
            case PhysicalUp:
                release(code);
                break;
            }
        }
        frame(300); // long frames: an injected hold must still never repeat
        SCOPED_TRACE(testing::Message() << "frame " << n++);
        EXPECT_EQ(input.keyState(code), f.state);
        EXPECT_EQ(input.isDecide(code), f.decide);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, Injection,
    testing::Values(
        // A touch tap decides when the finger lifts, not when it lands.
        Sequence{"TapOverSeveralFrames",
                 {{{InjectDown}, 1, false},
                  {{}, 2, false},
                  {{}, 2, false},
                  {{}, 2, false},
                  {{InjectUp}, 4, true},
                  {{}, 0, false}}},
        // Down and up before the next frame still give both edges, one frame each.
        Sequence{"TapWithinOneFrame",
                 {{{InjectDown, InjectUp}, 1, false}, {{}, 4, true}, {{}, 0, false}}},
        Sequence{"PulseDecidesOnItsSecondFrame",
                 {{{Pulse}, 1, false}, {{}, 4, true}, {{}, 0, false}}},
        Sequence{"TwoPulsesBeforeAFrameDecideTwice",
                 {{{Pulse, Pulse}, 1, false},
                  {{}, 4, true},
                  {{}, 1, false},
                  {{}, 4, true},
                  {{}, 0, false}}},
        // A repeated down (or up) adds nothing, and must not strand the key on its edge.
        Sequence{"SecondDownWhileHeldAddsNoEdge",
                 {{{InjectDown}, 1, false},
                  {{InjectDown}, 2, false},
                  {{InjectDown}, 2, false},
                  {{InjectUp, InjectUp}, 4, true},
                  {{InjectUp}, 0, false}}},
        Sequence{"UpWithoutDownDoesNothing", {{{InjectUp}, 0, false}, {{}, 0, false}}},
        // A reset drops the key without an up edge.
        Sequence{"ResetWhileHeld",
                 {{{InjectDown}, 1, false}, {{}, 2, false}, {{Reset}, 0, false}, {{}, 0, false}}},
        Sequence{"ResetBeforeTheQueuedTapArrives",
                 {{{InjectDown, InjectUp, Reset}, 0, false}, {{}, 0, false}}},
        // The physical button is ignored while injection drives the key; it is read again in
        // the update that delivers the last queued state.
        Sequence{"PhysicalButtonWaitsForTheInjectionToEnd",
                 {{{PhysicalDown, InjectDown}, 1, false},
                  {{PhysicalUp}, 2, false},
                  {{PhysicalDown, InjectUp}, 4, true},
                  {{}, 1, true},
                  {{}, 2, false}}},
        Sequence{
            "InjectedUpInterruptsAPhysicalHold",
            {{{PhysicalDown}, 1, true}, {{InjectUp}, 4, true}, {{}, 1, true}, {{}, 2, false}}}),
    [](const testing::TestParamInfo<Sequence>& info) { return info.param.name; });

TEST_F(InputFixture, InjectionIgnoresCodesOutsideTheKeyTable) {
    for (int code : {-1, 256, 319, 400}) {
        input.injectKey(code, true);
        input.pulseKey(code);
        input.resetKey(code);
    }
    frame();
    for (int code : {256, 319})
        EXPECT_EQ(input.keyState(code), KeyUp);
}

TEST_F(InputFixture, AFloodOfPulsesIsBoundedAndStaysWellFormed) {
    for (int i = 0; i < 40; ++i)
        input.pulseKey(key::FlickUp);
    int decides = 0;
    int lastState = -1;
    for (int i = 0; i < 100; ++i) {
        frame();
        if (input.isDecide(key::FlickUp)) ++decides;
        // Edges alternate: never two downs or two ups in a row.
        const int state = input.keyState(key::FlickUp);
        if (state != KeyUp) {
            EXPECT_NE(state, lastState) << i;
        }
        lastState = state;
    }
    // Pulses are kept while they fit (each leaves a down and an up edge queued, the last one
    // also its final up); the rest are dropped whole.
    EXPECT_EQ(decides, (CKeyStateQueue::kCapacity - 1) / 2);
    EXPECT_EQ(input.keyState(key::FlickUp), KeyUp);
    input.pulseKey(key::FlickUp); // drained: accepts pulses again
    frame();
    frame();
    EXPECT_TRUE(input.isDecide(key::FlickUp));
}
