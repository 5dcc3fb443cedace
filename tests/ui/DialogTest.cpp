// The dialog tag's window, drawn by the engine and answered by headless keys and clicks.
#include "support/HeadlessGame.h"

namespace kadrell {
namespace {

using test::ProgramResult;

constexpr uint32_t kFace = 0xF0F0F0;
constexpr uint32_t kButton = 0xE1E1E1;
constexpr uint32_t kCaption = 0x2B579A;
// The dialog takes no answer in its first 500 ms: 30 frames.
constexpr int kAfterGuard = 40;

class Dialog : public test::HeadlessGame {
  protected:
    void SetUp() override {
        folder.write("game/system.ini",
                     "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nCHARSET=UTF-8\nDEBUG_MODE=1\nDEBUG_LEVEL=1\n");
    }
    static std::string at(int frame, const std::string& event) {
        return std::to_string(frame) + " " + event + "\n";
    }
    // A dialog of `lines` short lines on the 320x240 screen: 240 wide, centred with its
    // 20-pixel caption.
    struct Layout {
        int left, top, width, height;
        int buttonTop() const { return top + height - 40; }
    };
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
    EXPECT_EQ(HeadlessGame::at(d.left + 2, d.top + 2), kFace);
    EXPECT_EQ(HeadlessGame::at(d.left + 2, d.top + d.height - 1), kFace);
    EXPECT_EQ(HeadlessGame::at(d.left + 2, d.top + d.height), 0u);
    EXPECT_EQ(HeadlessGame::at(d.left + d.width - 1, d.top + 2), kFace);
    EXPECT_EQ(HeadlessGame::at(d.left + d.width, d.top + 2), 0u);
    EXPECT_EQ(HeadlessGame::at(d.left + 2, d.top - 1), kCaption);
    // One button, centred.
    EXPECT_EQ(HeadlessGame::at(d.left + (d.width - 100) / 2 + 3, d.buttonTop() + 3), kButton);
}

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
        ProgramResult result = run("[var name=a data=9]\n[dialog title=T message=Sure? varname=a]\n"
                                   "[var name=after data=1]\n[stop]\n",
                                   kAfterGuard + 4, c.events);
        ASSERT_EQ(result.exitStatus, 0) << result.output;
        EXPECT_EQ(variable("a"), c.answer);
        EXPECT_EQ(variable("after"), "1");
    }
}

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
    const int y = d.buttonTop() + 15;
    const int okX = d.left + (d.width / 2 - 100) / 2 + 50;
    const int cancelX = d.left + d.width / 2 + (d.width / 2 - 100) / 2 + 50;
    // The buttons are where the clicks go.
    ProgramResult shown = run("[dialog title=T message=Sure? varname=a]\n[stop]\n", 3);
    ASSERT_EQ(shown.exitStatus, 0) << shown.output;
    EXPECT_EQ(HeadlessGame::at(okX, y), kButton);
    EXPECT_EQ(HeadlessGame::at(cancelX, y), kButton);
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
    const int okX = d.left + (d.width - 100) / 2 + 50;
    ProgramResult result = run("[dialog title=T message=Hello]\n[var name=after data=1]\n@\n[var name=clicked data=1]\n[stop]\n",
                               kAfterGuard + 6,
                               at(kAfterGuard, "click " + std::to_string(okX) + " " + std::to_string(d.buttonTop() + 15)));
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(variable("after"), "1");
    EXPECT_EQ(variable("clicked"), "(missing)");
}

} // namespace
} // namespace kadrell
