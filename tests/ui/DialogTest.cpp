// The dialog tag's window, drawn by the engine and answered by headless keys and clicks.
#include <cmath>

#include "support/HeadlessGame.h"

namespace kadrell {
namespace {

using test::ProgramResult;

// These are the expected pixel colours, as read back by `HeadlessGame::at`, of the dialog face,
// the buttons and the caption bar.
constexpr uint32_t kFace = 0xF0F0F0;
constexpr uint32_t kButton = 0xE1E1E1;
constexpr uint32_t kCaption = 0x2B579A;
// The dialog takes no answer in its first 500 ms: 30 frames.
constexpr int kAfterGuard = 40;

// Each test starts from a 320x240 screen. The size is what `layoutOf` assumes.
class Dialog : public test::HeadlessGame {
  protected:
    void SetUp() override {
        folder.write("game/system.ini",
                     "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nCHARSET=UTF-8\nDEBUG_MODE=1\nDEBUG_LEVEL=1\n");
    }
    // Builds one line of the headless event script: the frame number, then the event.
    static std::string at(int frame, const std::string& event) {
        return std::to_string(frame) + " " + event + "\n";
    }
    // A dialog of `lines` short lines on the 320x240 screen: 240 wide, centred with its
    // 20-pixel caption.
    struct Layout {
        int left, top, width, height;
        // The buttons' band starts 40 pixels above the bottom of the client area.
        int buttonTop() const { return top + height - 40; }
    };
    // The client height is 20 per line plus 60. The caption and client area are centred together.
    // For 3 lines, height 120 and top = (240 − 120 − 20) / 2 + 20 = 70, so the caption covers rows
    // 50 to 69. The left edge is (320 − 240) / 2 = 40.
    static Layout layoutOf(int lines) {
        const int height = 20 * lines + 60;
        return {40, (240 - height - 20) / 2 + 20, 240, height};
    }
};

TEST_F(Dialog, ThreeLinesMakeAClientArea120High) {
    ProgramResult result = run("[dialog title=Question message=\"one\ntwo\nthree\"]\n[stop]\n", 3);
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    const Layout d = layoutOf(3);
    ASSERT_EQ(d.height, 120);
    // Inside the client area is the face, one pixel past its bottom or right edge is black, and
    // the row just above its top belongs to the caption.
    EXPECT_EQ(HeadlessGame::at(d.left + 2, d.top + 2), kFace);
    EXPECT_EQ(HeadlessGame::at(d.left + 2, d.top + d.height - 1), kFace);
    EXPECT_EQ(HeadlessGame::at(d.left + 2, d.top + d.height), 0u);
    EXPECT_EQ(HeadlessGame::at(d.left + d.width - 1, d.top + 2), kFace);
    EXPECT_EQ(HeadlessGame::at(d.left + d.width, d.top + 2), 0u);
    EXPECT_EQ(HeadlessGame::at(d.left + 2, d.top - 1), kCaption);
    // One button, centred.
    EXPECT_EQ(HeadlessGame::at(d.left + (d.width - 100) / 2 + 3, d.buttonTop() + 3), kButton);
}

// Key 13 (Enter) answers 1 and key 27 (Escape) answers 0. Presses at frames 5 and 6 fall inside
// the guard and must be dropped, so only the frame-40 key decides.
TEST_F(Dialog, KeysAnswerAfterTheGuard) {
    struct Case {
        const char* name;
        std::string events;
        const char* answer;
    };
    const Case cases[] = {
        {"Enter", at(kAfterGuard, "down 13"), "1"},
        {"Escape", at(kAfterGuard, "down 27"), "0"},
        {"an early Enter is ignored", at(5, "down 13") + at(6, "up 13") + at(kAfterGuard, "down 27"), "0"},
        {"an early Escape is ignored", at(5, "down 27") + at(6, "up 27") + at(kAfterGuard, "down 13"), "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The variable `after` shows that the script carried on once the dialog was answered.
        ProgramResult result = run("[var name=a data=9]\n[dialog title=T message=Sure? varname=a]\n"
                                   "[var name=after data=1]\n[stop]\n",
                                   kAfterGuard + 4, c.events);
        ASSERT_EQ(result.exitStatus, 0) << result.output;
        EXPECT_EQ(variable("a"), c.answer);
        EXPECT_EQ(variable("after"), "1");
    }
}

// At frame 45 the click at (10, 10) lies left of the dialog's edge at 40, so nothing is answered.
// The script is still waiting and the dialog is still drawn when the 60 frames run out.
TEST_F(Dialog, TheScriptWaitsForTheAnswer) {
    ProgramResult result = run("[dialog title=T message=Sure? varname=a]\n[var name=after data=1]\n[stop]\n", 60,
                               at(45, "click 10 10"));
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(variable("a"), "(missing)");
    EXPECT_EQ(variable("after"), "(missing)");
    EXPECT_EQ(HeadlessGame::at(layoutOf(1).left + 2, layoutOf(1).top + 2), kFace);
}

TEST_F(Dialog, ClicksOnTheDrawnButtonsAnswer) {
    const Layout d = layoutOf(1);
    // Each button is 100 wide and centred in its half of the width. For one line, height is 80,
    // top is 90 and `buttonTop` is 130, so y = 145, okX = 40 + 10 + 50 = 100 and cancelX = 40 +
    // 120 + 10 + 50 = 220.
    const int y = d.buttonTop() + 15;
    const int okX = d.left + (d.width / 2 - 100) / 2 + 50;
    const int cancelX = d.left + d.width / 2 + (d.width / 2 - 100) / 2 + 50;
    // The buttons are where the clicks go.
    ProgramResult shown = run("[dialog title=T message=Sure? varname=a]\n[stop]\n", 3);
    ASSERT_EQ(shown.exitStatus, 0) << shown.output;
    EXPECT_EQ(HeadlessGame::at(okX, y), kButton);
    EXPECT_EQ(HeadlessGame::at(cancelX, y), kButton);
    // The midpoint, x = 160, is face between the buttons, so a click there answers nothing.
    EXPECT_EQ(HeadlessGame::at((okX + cancelX) / 2, y), kFace);

    struct Case {
        const char* name;
        std::string events;
        const char* answer;
    };
    const Case cases[] = {
        {"OK", at(kAfterGuard, "click " + std::to_string(okX) + " " + std::to_string(y)), "1"},
        {"Cancel", at(kAfterGuard, "click " + std::to_string(cancelX) + " " + std::to_string(y)), "0"},
        {"between the buttons", at(kAfterGuard, "click " + std::to_string((okX + cancelX) / 2) + " " + std::to_string(y)),
         "(missing)"},
        {"too early", at(10, "click " + std::to_string(okX) + " " + std::to_string(y)), "(missing)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramResult result = run("[dialog title=T message=Sure? varname=a]\n[stop]\n", kAfterGuard + 4, c.events);
        ASSERT_EQ(result.exitStatus, 0) << result.output;
        EXPECT_EQ(variable("a"), c.answer);
    }
}

TEST_F(Dialog, TheTextBoxGivesTheTypedText) {
    struct Case {
        const char* name;
        std::string attributes;
        std::string events;
        const char* text;
        const char* answer;
    };
    // The text is typed at frame 3, inside the guard, and is still taken; only the answer waits.
    // The box starts with the message, "Hi".
    const Case cases[] = {
        {"typed after the message", "", at(3, "text , 山田") + at(kAfterGuard, "down 13"), "Hi, 山田", "1"},
        {"cut to textfieldsize characters", " textfieldsize=4", at(3, "text , 山田") + at(kAfterGuard, "down 13"),
         "Hi, ", "1"},
        {"edited with Backspace", "", at(3, "text 山田") + at(4, "down 8") + at(kAfterGuard, "down 27"), "Hi山", "0"},
        // Tab takes the focus to OK: typing goes nowhere.
        {"after Tab", "", at(3, "down 9") + at(4, "text x") + at(kAfterGuard, "down 13"), "Hi", "1"},
        {"Tab round to the box", "", at(3, "down 9") + at(4, "down 9") + at(5, "down 9") + at(6, "text x") +
                                         at(kAfterGuard, "down 13"),
         "Hix", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramResult result = run("[dialog title=T message=Hi varname=a textfield=t" + c.attributes + "]\n[stop]\n",
                                   kAfterGuard + 4, c.events);
        ASSERT_EQ(result.exitStatus, 0) << result.output;
        EXPECT_EQ(variable("t"), c.text);
        EXPECT_EQ(variable("a"), c.answer);
    }
}

TEST_F(Dialog, TheAnsweringClickDoesNotAlsoPassTheNextClickWait) {
    const Layout d = layoutOf(1);
    // A dialog with only a message has a single centred button: 40 + 70 + 50 = 160.
    const int okX = d.left + (d.width - 100) / 2 + 50;
    ProgramResult result = run("[dialog title=T message=Hello]\n[var name=after data=1]\n@\n[var name=clicked data=1]\n[stop]\n",
                               kAfterGuard + 6,
                               at(kAfterGuard, "click " + std::to_string(okX) + " " + std::to_string(d.buttonTop() + 15)));
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(variable("after"), "1");
    // The click that answered the dialog must not also pass the `@` click wait, so `clicked` is
    // never set.
    EXPECT_EQ(variable("clicked"), "(missing)");
}

TEST_F(Dialog, GrowsWithTheScreenAndKeepsItsTextInside) {
    constexpr uint32_t kFrame = 0x7A7A7A;
    constexpr uint32_t kWhite = 0xFFFFFF;
    struct Screen {
        int width, height;
        // Lengths are laid out for 640x480 and scaled: 1280x720 uses 1.5.
        float scale; // against 640x480
    };
    const Screen screens[] = {{640, 480, 1.0f}, {1280, 720, 1.5f}};
    int inkHeights[2] = {};
    for (int i = 0; i < 2; ++i) {
        const Screen& screen = screens[i];
        SCOPED_TRACE(std::to_string(screen.width) + "x" + std::to_string(screen.height));
        folder.write("game/system.ini", "[WINDOWS]\nWIDTH=" + std::to_string(screen.width) + "\nHEIGHT=" +
                                            std::to_string(screen.height) + "\nCHARSET=UTF-8\n");
        // Letters that reach up and down, in the caption and on both lines of the box.
        ProgramResult result = run("[dialog title=\"Gjpqy?\" message=\"Ag gjpqy\nAg gjpqy\" varname=a]\n[stop]\n", 3);
        ASSERT_EQ(result.exitStatus, 0) << result.output;
        // `px` rounds length × scale to the nearest pixel. At 1.5, width 240 becomes 360, a line
        // of 20 becomes 30, and a margin of 10 becomes 15.
        const auto px = [&](int length) { return static_cast<int>(std::lround(static_cast<float>(length) * screen.scale)); };
        // A short message: the least width; two lines of 20 and the 60 of the buttons' band.
        const int width = px(240), height = 2 * px(20) + px(60), caption = px(20), margin = px(10);
        // At 1280x720 this gives left = (1280 − 360) / 2 = 460 and top = (720 − 150 − 30) / 2 + 30
        // = 300.
        const int left = (screen.width - width) / 2, top = (screen.height - height - caption) / 2 + caption;
        EXPECT_EQ(HeadlessGame::at(left, top - caption), kCaption);
        EXPECT_EQ(HeadlessGame::at(left + width - 1, top - 1), kCaption);
        EXPECT_EQ(HeadlessGame::at(left, top + height - 1), kFace);
        EXPECT_EQ(HeadlessGame::at(left + width - 1, top + height - 1), kFace);
        EXPECT_EQ(HeadlessGame::at(left - 1, top), 0u);
        EXPECT_EQ(HeadlessGame::at(left + width, top), 0u);
        EXPECT_EQ(HeadlessGame::at(left, top + height), 0u);
        EXPECT_EQ(HeadlessGame::at(left, top - caption - 1), 0u);

        // Counts the pixels in [x0, x1) × [y0, y1) for which `counted` is true.
        const auto count = [&](int x0, int y0, int x1, int y1, auto&& counted) {
            int n = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) n += counted(HeadlessGame::at(x, y)) ? 1 : 0;
            return n;
        };
        const auto isNot = [](uint32_t colour) { return [colour](uint32_t c) { return c != colour; }; };
        // The title is on the caption, and none of it hangs into the client area below.
        EXPECT_GT(count(left, top - caption, left + width, top, isNot(kCaption)), 20);
        EXPECT_EQ(count(left, top, left + width, top + margin, isNot(kFace)), 0);

        // The box: its frame whole, a white edge inside it that no letter touches, and the
        // letters in it.
        const int boxLeft = left + margin, boxTop = top + margin, boxRight = left + width - margin,
                  boxBottom = top + margin + 2 * px(20);
        // `lround` rounds half away from zero, so the frame is 1 pixel wide at 1.0 and 2 pixels at
        // 1.5.
        const int frame = px(1);
        EXPECT_EQ(count(boxLeft, boxTop, boxRight, boxTop + frame, isNot(kFrame)), 0);
        EXPECT_EQ(count(boxLeft, boxBottom - frame, boxRight, boxBottom, isNot(kFrame)), 0);
        EXPECT_EQ(count(boxLeft, boxTop, boxLeft + frame, boxBottom, isNot(kFrame)), 0);
        EXPECT_EQ(count(boxRight - frame, boxTop, boxRight, boxBottom, isNot(kFrame)), 0);
        const int innerLeft = boxLeft + frame, innerTop = boxTop + frame;
        const int innerRight = boxRight - frame, innerBottom = boxBottom - frame;
        EXPECT_EQ(count(innerLeft, innerTop, innerRight, innerTop + 1, isNot(kWhite)), 0) << "top edge";
        EXPECT_EQ(count(innerLeft, innerBottom - 1, innerRight, innerBottom, isNot(kWhite)), 0) << "bottom edge";
        EXPECT_EQ(count(innerLeft, innerTop, innerLeft + 1, innerBottom, isNot(kWhite)), 0) << "left edge";
        EXPECT_EQ(count(innerRight - 1, innerTop, innerRight, innerBottom, isNot(kWhite)), 0) << "right edge";
        // Between the box and a line px(30) above the bottom margin, only face may show.
        EXPECT_EQ(count(left, boxBottom, left + width, top + height - margin - px(30), isNot(kFace)), 0)
            << "nothing between the box and the buttons";
        int first = -1, last = -1;
        for (int y = innerTop; y < innerBottom; ++y)
            if (count(innerLeft, y, innerRight, y + 1, [](uint32_t c) { return (c & 0xFF) < 128; }) > 0) {
                if (first < 0) first = y;
                last = y;
            }
        ASSERT_GE(first, 0) << "no letters in the box";
        inkHeights[i] = last - first + 1;
    }
    // The letters grow with the dialog.
    EXPECT_GE(inkHeights[1], inkHeights[0] * 14 / 10);
}

} // namespace
} // namespace kadrell
