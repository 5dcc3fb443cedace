// Typed text captured into the current message layer by the ime tag, in UTF-8 and Shift_JIS
// games, driven by headless text and key events.
#include "support/HeadlessGame.h"

namespace kadrell {
namespace {

using test::ProgramResult;

// A headless game whose system.ini is written before each run, so a test can switch the game's
// character set between runs.
class TypedText : public test::HeadlessGame {
  protected:
    // Each test starts as a UTF-8 game; tests that need Shift_JIS rewrite the settings themselves.
    void SetUp() override { writeSettingsFor("UTF-8"); }
    void writeSettingsFor(const std::string& charset) {
        folder.write("game/system.ini", "[WINDOWS]\nWIDTH=320\nHEIGHT=120\nCHARSET=" + charset +
                                            "\nDEBUG_MODE=1\nDEBUG_LEVEL=1\n");
    }
    // The capture, then a mark that the script went on.
    static std::string capture(const std::string& attributes = "") {
        // The after variable is set only once the ime tag lets the script go on, so "(missing)"
        // means the script is still waiting.
        return "[ime varname=name" + attributes + "]\n[var name=after data=1]\n[stop]\n";
    }
};

// Events are "frame verb argument": "d" is typed at frame 3 after the default "abc", and Enter
// (13) goes down at frame 5 and up at frame 6.
TEST_F(TypedText, EnterStoresTheTextAndTheScriptGoesOn) {
    ProgramResult result = run(capture(" default=abc"), 8, "3 text d\n5 down 13\n6 up 13\n");
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(variable("name"), "abcd");
    EXPECT_EQ(variable("after"), "1");
}

// With no Enter, the script stays on the ime tag for all 8 frames, yet the variable already holds
// the typed text.
TEST_F(TypedText, TheScriptWaitsUntilEnter) {
    ProgramResult result = run(capture(" default=abc"), 8, "3 text d\n");
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    // Every change reaches the variable at once.
    EXPECT_EQ(variable("name"), "abcd");
    EXPECT_EQ(variable("after"), "(missing)");
}

// Each case types the same text into a game in its own character set; the variable dump is
// compared in UTF-8 either way.
TEST_F(TypedText, TextReachesTheVariableInTheGamesEncoding) {
    struct Case {
        const char* charset;
        const char* typed;
        const char* stored; // as the variable dump shows it, in UTF-8
    };
    const Case cases[] = {
        {"UTF-8", "Kadrell 1", "Kadrell 1"},
        {"UTF-8", "山田太郎", "山田太郎"},
        {"UTF-8", "a😀b", "a😀b"},
        {"SHIFT_JIS", "Kadrell 1", "Kadrell 1"},
        {"SHIFT_JIS", "山田太郎", "山田太郎"},
        // Shift_JIS has no emoji: the game gets what it can hold.
        {"SHIFT_JIS", "a😀b", "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.charset) + " " + c.typed);
        // The settings are rewritten before every run, so each case starts a game in its own
        // character set.
        writeSettingsFor(c.charset);
        ProgramResult result = run(capture(), 8, std::string("3 text ") + c.typed + "\n5 down 13\n6 up 13\n");
        ASSERT_EQ(result.exitStatus, 0) << result.output;
        EXPECT_EQ(variable("name"), c.stored);
        EXPECT_EQ(variable("after"), "1");
    }
}

TEST_F(TypedText, TheDefaultComesFromTheGamesEncoding) {
    writeSettingsFor("SHIFT_JIS");
    // "名前" in Shift_JIS.
    ProgramResult result = run(capture(" default=\x96\xbc\x91\x4f"), 8, "3 text !\n5 down 13\n");
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    // The default, given in Shift_JIS bytes, arrives as the same characters as the typed "!"
    // follows them.
    EXPECT_EQ(variable("name"), "名前!");
}

// One Backspace takes away one character whatever its length in UTF-8: é is two bytes, 山 three, 😀
// four.
TEST_F(TypedText, BackspaceRemovesWholeCharacters) {
    struct Case {
        const char* typed;
        int backspaces;
        const char* left;
    };
    const Case cases[] = {
        {"aé山😀", 1, "aé山"}, {"aé山😀", 2, "aé"}, {"aé山😀", 3, "a"},
        {"aé山😀", 4, ""},     {"", 2, ""},         {"ab", 5, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " less " + std::to_string(c.backspaces));
        std::string events = std::string("2 text ") + c.typed + "\n";
        // Press i goes down at frame 3 + 2i and up at 4 + 2i; five presses fill frames 3 to 12,
        // well before the Enter at frame 20.
        for (int i = 0; i < c.backspaces; ++i)
            events += std::to_string(3 + 2 * i) + " down 8\n" + std::to_string(4 + 2 * i) + " up 8\n";
        events += "20 down 13\n";
        ProgramResult result = run(capture(), 22, events);
        ASSERT_EQ(result.exitStatus, 0) << result.output;
        EXPECT_EQ(variable("name"), c.left);
    }
}

// None of the three presses before the Enter at frame 8 may change the default "x"; they overlap,
// one going up in the frame the next goes down.
TEST_F(TypedText, OtherKeysAndControlCodesTypeNothing) {
    ProgramResult result = run(capture(" default=x"), 10,
                               "2 down 27\n3 up 27\n3 down 9\n4 up 9\n4 down 65\n5 up 65\n8 down 13\n");
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(variable("name"), "x");
}

// Enter stays down from frame 5 to frame 9, past the @ click wait; clicked must stay unset, so
// that press finishes only the capture.
TEST_F(TypedText, TheEnterThatFinishesDoesNotAlsoPassTheNextClickWait) {
    ProgramResult result = run("[ime varname=name]\n[var name=after data=1]\n@\n[var name=clicked data=1]\n[stop]\n",
                               12, "3 text a\n5 down 13\n9 up 13\n");
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(variable("after"), "1");
    EXPECT_EQ(variable("clicked"), "(missing)");
}

// The printed line ends in an underscore, so the capture's cursor is expected to be as wide as one
// "_".
TEST_F(TypedText, TheLayerShowsTheTextAndTheCursor) {
    // The capture's line is as wide as the same text printed.
    const std::string measure = "[var name=w system=get_message_layer_line_width]\n[stop]\n";
    ProgramResult typed = run("[ime varname=name default=ab]\n" + measure, 8, "3 text 山c\n5 down 13\n");
    ASSERT_EQ(typed.exitStatus, 0) << typed.output;
    // The width is kept before the second run, whose variables replace those of the first.
    const std::string typedWidth = variable("w");
    ProgramResult printed = run("ab山c_\n" + measure, 8);
    ASSERT_EQ(printed.exitStatus, 0) << printed.output;
    EXPECT_EQ(typedWidth, variable("w"));
    // A width of 0 on both sides would match without anything drawn, so it is ruled out.
    EXPECT_NE(typedWidth, "0");
}

} // namespace
} // namespace kadrell
