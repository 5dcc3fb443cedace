// The text field of the ime tag: drawn by the engine, edited by headless keys and text.
#include "support/HeadlessGame.h"

namespace kadrell {
namespace {

using test::ProgramResult;

// Enter finishes only after the field's first second: 60 frames.
constexpr int kAfterGuard = 70;

class TextField : public test::HeadlessGame {
  protected:
    void SetUp() override {
        folder.write("game/system.ini",
                     "[WINDOWS]\nWIDTH=320\nHEIGHT=120\nCHARSET=UTF-8\nDEBUG_MODE=1\nDEBUG_LEVEL=1\n");
    }
    static std::string field(const std::string& attributes) {
        return "[ime type=field left=10 top=20 width=200 height=24 varname=t" + attributes +
               "]\n[var name=after data=1]\n[stop]\n";
    }
    // Each key pressed and let go in its own pair of frames, from frame 3.
    static std::string keys(std::initializer_list<std::string> steps) {
        std::string events;
        int frame = 3;
        for (const std::string& step : steps) {
            if (step.rfind("text ", 0) == 0) {
                events += std::to_string(frame) + " " + step + "\n";
            } else {
                events += std::to_string(frame) + " down " + step + "\n" + std::to_string(frame + 1) + " up " +
                          step + "\n";
            }
            frame += 2;
        }
        return events;
    }
};

TEST_F(TextField, EditingKeysChangeTheText) {
    struct Case {
        const char* name;
        std::string events;
        const char* text;
    };
    const Case cases[] = {
        {"typed at the end", keys({"text d山"}), "abcd山"},
        {"Home then typed", keys({"36", "text X"}), "Xabc"},
        {"Left twice then typed", keys({"37", "37", "text X"}), "aXbc"},
        {"Left then Right", keys({"37", "37", "39", "text X"}), "abXc"},
        {"Backspace", keys({"8"}), "ab"},
        {"Delete at Home", keys({"36", "46"}), "bc"},
        {"Delete at the end", keys({"46"}), "abc"},
        {"Backspace at Home", keys({"36", "8"}), "abc"},
        {"End after Home", keys({"36", "35", "text X"}), "abcX"},
        {"over multibyte characters", keys({"text 山😀", "8", "37", "8", "text é"}), "abé山"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramResult result = run(field(" default=abc"), 30, c.events);
        ASSERT_EQ(result.exitStatus, 0) << result.output;
        EXPECT_EQ(variable("t"), c.text);
        EXPECT_EQ(variable("after"), "(missing)");
    }
}

TEST_F(TextField, ShiftSelectsAndTypingReplacesTheSelection) {
    // Shift held over two Left presses selects "bc".
    ProgramResult result = run(field(" default=abc"), 30,
                               "3 down 16\n4 down 37\n5 up 37\n6 down 37\n7 up 37\n8 up 16\n10 text Z\n");
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(variable("t"), "aZ");
}

TEST_F(TextField, EnterFinishesOnlyAfterTheFirstSecond) {
    ProgramResult early = run(field(" default=abc"), 40, "5 down 13\n6 up 13\n");
    ASSERT_EQ(early.exitStatus, 0) << early.output;
    EXPECT_EQ(variable("after"), "(missing)");

    ProgramResult late = run(field(" default=abc"), kAfterGuard + 4,
                             "5 down 13\n6 up 13\n10 text !\n" + std::to_string(kAfterGuard) + " down 13\n");
    ASSERT_EQ(late.exitStatus, 0) << late.output;
    EXPECT_EQ(variable("t"), "abc!");
    EXPECT_EQ(variable("after"), "1");
}

TEST_F(TextField, TheFieldIsDrawnAtItsPlaceAndGoesWhenFinished) {
    ProgramResult shown = run(field(""), 3);
    ASSERT_EQ(shown.exitStatus, 0) << shown.output;
    // A frame around a white inside, 200x24 at (10, 20).
    EXPECT_EQ(at(10, 20), 0x7A7A7Au);
    EXPECT_EQ(at(209, 43), 0x7A7A7Au);
    EXPECT_EQ(at(150, 30), 0xFFFFFFu);
    EXPECT_EQ(at(9, 30), 0u);
    EXPECT_EQ(at(210, 30), 0u);
    EXPECT_EQ(at(150, 44), 0u);

    ProgramResult finished = run(field(""), kAfterGuard + 4, std::to_string(kAfterGuard) + " down 13\n");
    ASSERT_EQ(finished.exitStatus, 0) << finished.output;
    EXPECT_EQ(at(150, 30), 0u);
}

TEST_F(TextField, LongTextScrollsToKeepTheCursorInView) {
    // Far more text than 200 pixels hold: the end stays visible and nothing is drawn past the
    // field's right edge.
    ProgramResult result = run(field(""), 6, "3 text " + std::string(60, 'W') + "\n");
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(variable("t"), std::string(60, 'W'));
    for (int x = 210; x < 320; ++x) ASSERT_EQ(at(x, 30), 0u) << x;
    // The cursor sits at the right end of the box, not past it.
    int dark = 0;
    for (int x = 180; x < 209; ++x) dark += at(x, 32) == 0 ? 1 : 0;
    EXPECT_GT(dark, 0);
}

} // namespace
} // namespace kadrell
