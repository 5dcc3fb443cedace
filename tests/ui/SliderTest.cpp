// Sliders made by scripts, dragged with scripted pointer events in the headless executable.
#include "support/HeadlessGame.h"

namespace kadrell {
namespace {

using test::ProgramResult;

constexpr uint32_t kTrack = 0xFF0000;
constexpr uint32_t kKnob = 0x0000FF;

// A 40x8 track at (10, 20) under an 8x8 knob: 32 pixels of travel, from x 10 to x 42.
class Slider : public test::HeadlessGame {
  protected:
    void SetUp() override {
        HeadlessGame::SetUp();
        writePicture("track.png", 40, 8, 0xFF000000u | kTrack);
        writePicture("knob.png", 8, 8, 0xFF000000u | kKnob);
        writePicture("vtrack.png", 8, 40, 0xFF000000u | kTrack);
    }
    static std::string slider(const std::string& range, const std::string& extra = "") {
        return "[slider id=s x=10 y=20 width=40 background_path=track.png controller_path=knob.png "
               "var_name=v " + range + extra + "]\n";
    }
};

TEST_F(Slider, TheKnobStartsWhereTheValuePutsIt) {
    // 50 of 0-100 over 32 pixels: 16 pixels from the track's start.
    ProgramResult result = run("[var name=v data=50]\n" + slider("var_min=0 var_max=100") + "[stop]\n", 3);
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(at(25, 22), kTrack);
    EXPECT_EQ(at(26, 20), kKnob);
    EXPECT_EQ(at(33, 27), kKnob);
    EXPECT_EQ(at(34, 22), kTrack);
    EXPECT_EQ(at(10, 19), 0u);
}

TEST_F(Slider, DraggingSetsTheValueUnderTheKnob) {
    struct Case {
        const char* name;
        std::string range;
        std::string moves; // after the press on the knob at frame 5
        std::string value;
        int knobLeft;
    };
    const Case cases[] = {
        // The knob's centre is held: pointer x 30 puts its left edge at 26.5, 16.5 of 32
        // pixels along.
        {"along the track", "var_min=0 var_max=100", "7 move 30 24\n", "51", 26},
        {"past the far end", "var_min=0 var_max=100", "7 move 63 24\n", "100", 42},
        {"past the start", "var_min=0 var_max=100", "7 move 0 24\n", "0", 10},
        {"both ends in turn", "var_min=0 var_max=100", "7 move 63 30\n9 move 0 30\n", "0", 10},
        {"to the middle of 10-20", "var_min=10 var_max=20", "7 move 30 24\n", "15", 26},
        {"a falling range", "var_min=100 var_max=0", "7 move 63 24\n", "0", 42},
        // One value only: nothing to divide, the knob still follows the pointer.
        {"an empty range", "var_min=5 var_max=5", "7 move 30 24\n", "5", 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Start with the knob at the track's start; press on it, then move.
        ProgramResult result = run("[var name=v data=-1000]\n" + slider(c.range) + "[stop]\n", 12,
                                   "4 move 14 24\n5 down 1\n" + c.moves + "11 up 1\n");
        ASSERT_EQ(result.exitStatus, 0) << result.output;
        EXPECT_EQ(variable("v"), c.value);
        // A knob between pixels shares its edge pixels with the track.
        EXPECT_EQ(at(c.knobLeft + 1, 22), kKnob);
        EXPECT_EQ(at(c.knobLeft + 6, 22), kKnob);
        if (c.knobLeft > 10) {
            EXPECT_EQ(at(c.knobLeft - 1, 22), kTrack);
        }
    }
}

TEST_F(Slider, DraggingStartsOnlyWithAPressOnTheTrack) {
    // Pressed beside the track and moved onto it: no drag, the variable keeps its value.
    ProgramResult result = run("[var name=v data=50]\n" + slider("var_min=0 var_max=100") + "[stop]\n", 12,
                               "4 move 30 40\n5 down 1\n7 move 30 24\n9 move 40 24\n11 up 1\n");
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(variable("v"), "50");
}

TEST_F(Slider, ReleasingEndsTheDrag) {
    ProgramResult result = run("[var name=v data=0]\n" + slider("var_min=0 var_max=100") + "[stop]\n", 14,
                               "4 move 14 24\n5 down 1\n7 move 63 24\n8 up 1\n10 down 1\n"
                               "10 move 63 40\n11 move 0 24\n13 up 1\n");
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    // The second press was below the track: the knob stayed at the far end.
    EXPECT_EQ(variable("v"), "100");
}

TEST_F(Slider, AVerticalSliderRunsDown) {
    ProgramResult result = run("[var name=v data=0]\n"
                               "[slider id=s x=10 y=4 height=40 background_path=vtrack.png "
                               "controller_path=knob.png var_name=v var_min=0 var_max=64]\n[stop]\n",
                               12, "4 move 14 8\n5 down 1\n7 move 14 24\n11 up 1\n");
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    // Pointer y 24 puts the knob's top at 20.5: 16.5 of 32 pixels.
    EXPECT_EQ(variable("v"), "33");
    EXPECT_EQ(at(12, 21), kKnob);
    EXPECT_EQ(at(12, 19), kTrack);
}

TEST_F(Slider, BadPicturesOrSizesMakeNoSlider) {
    const char* cases[] = {
        "[slider id=s x=10 y=20 width=40 background_path=none.png controller_path=knob.png var_name=v var_min=0 var_max=9]",
        "[slider id=s x=10 y=20 width=40 background_path=track.png controller_path=missing.png var_name=v var_min=0 var_max=9]",
        "[slider id=s x=10 y=20 background_path=track.png controller_path=knob.png var_name=v var_min=0 var_max=9]",
        // The track is narrower than the knob is tall in a vertical slider.
        "[slider id=s x=10 y=20 height=8 background_path=track.png controller_path=vtrack.png var_name=v var_min=0 var_max=9]",
    };
    for (const char* tag : cases) {
        SCOPED_TRACE(tag);
        ProgramResult result = run(std::string("[var name=v data=3]\n") + tag + "\n[stop]\n", 8,
                                   "2 move 12 22\n3 down 1\n5 move 40 22\n7 up 1\n");
        ASSERT_EQ(result.exitStatus, 0) << result.output;
        EXPECT_NE(log().find("パラメータが不足しているか、間違っています。"), std::string::npos) << log();
        EXPECT_EQ(at(12, 22), 0u);
        EXPECT_EQ(variable("v"), "3");
    }
}

TEST_F(Slider, UidelRemovesTheSliderAndIgnoresUnknownIds) {
    ProgramResult result = run("[var name=v data=0]\n" + slider("var_min=0 var_max=100") +
                                   "[uidel id=none]\n[wait time=50]\n[uidel id=s]\n[stop]\n",
                               10);
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(at(12, 22), 0u);
    EXPECT_EQ(log().find("error"), std::string::npos) << log();
}

TEST_F(Slider, AResetClearsTheSliders) {
    // The slider is made on the first run of the script only.
    ProgramResult result = run("[var name=g.n data=$g.n+1]\n[if estimate=$g.n==1]" + slider("var_min=0 var_max=100") +
                                   "[wait time=50][reset][/if]\n[stop]\n",
                               12);
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(variable("g.n"), "2");
    EXPECT_EQ(at(12, 22), 0u);
}

TEST_F(Slider, ASecondSliderUnderTheSameIdReplacesTheFirst) {
    ProgramResult result = run("[var name=v data=0]\n" + slider("var_min=0 var_max=100") +
                                   "[slider id=s x=10 y=4 height=40 background_path=vtrack.png "
                                   "controller_path=knob.png var_name=v var_min=0 var_max=64]\n[stop]\n",
                               3);
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(at(30, 22), 0u);
    EXPECT_EQ(at(12, 6), kKnob);
}

} // namespace
} // namespace kadrell
