// The starter game that `kadrell --new` writes, played headless through every screen as a
// player would: the title, a scene with its name box and characters, the right-click menu, a
// save with its thumbnail, a load from the title, the config sliders, the backlog on the
// wheel, the choice buttons and the ending. And --new leaves a folder that holds anything alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "graphics/CSurface.h"
#include "support/HeadlessOutputs.h"
#include "support/RunProgram.h"
#include "support/TempGameFolder.h"

using kadrell::test::ProgramResult;
using kadrell::test::runBuiltProgram;
using kadrell::test::TempGameFolder;

namespace kadrell {
namespace {

// Where the starter game's buttons are on its 800 x 600 screen.
constexpr const char* kTitleStart = "400 328";
constexpr const char* kTitleLoad = "400 398";
constexpr const char* kTitleConfig = "400 468";
constexpr const char* kMenuSave = "400 158";
constexpr const char* kMenuConfig = "400 298";
constexpr const char* kMenuClose = "400 478";
constexpr const char* kSlot1 = "400 165";
constexpr const char* kSlotsBack = "400 523";
constexpr const char* kConfigBack = "560 518";
constexpr const char* kGoRight = "540 228";
constexpr const char* kStoryClick = "400 120"; // on the story, away from every button

// Events written one a line, each at its frame.
class Events {
  public:
    Events& at(int frame, const std::string& event) {
        text += std::to_string(frame) + " " + event + "\n";
        return *this;
    }
    Events& click(int frame, const char* where) { return at(frame, std::string("click ") + where); }
    Events& key(int frame, int code) { return at(frame, "down " + std::to_string(code)).at(frame + 1, "up " + std::to_string(code)); }
    // Clicks every 20 frames from `from` up to `to`, reading the story on.
    Events& read(int from, int to) {
        for (int frame = from; frame < to; frame += 20) click(frame, kStoryClick);
        return *this;
    }
    // Presses inside a slider's track at x, drags to x2 and lets go.
    Events& drag(int frame, int x, int x2, int y) {
        const std::string row = " " + std::to_string(y);
        return at(frame, "move " + std::to_string(x) + row)
            .at(frame + 1, "down 1")
            .at(frame + 4, "move " + std::to_string(x2) + row)
            .at(frame + 8, "up 1");
    }
    std::string text;
};

class StarterGame : public ::testing::Test {
  protected:
    void SetUp() override {
        const ProgramResult made = runBuiltProgram("src/kadrell", {"--new", path("game")});
        ASSERT_EQ(made.exitStatus, 0) << made.output;
    }
    ProgramResult play(const Events& events, int frames, const std::string& shots) {
        folder.write("events.txt", events.text);
        std::vector<std::string> arguments = {"--headless", "--frames", std::to_string(frames), "--events",
                                              path("events.txt"), "--save-dir", path("save"), "--dump-vars",
                                              path("vars.json"), "--log", path("log.txt"), path("game")};
        if (!shots.empty()) arguments.insert(arguments.begin(), {"--shot", shots});
        return runBuiltProgram("src/kadrell", arguments);
    }
    std::string path(const std::string& name) const { return (folder.path() / name).string(); }
    std::string variable(const std::string& name) const {
        return test::dumpedVariable(folder.read("vars.json"), name);
    }
    std::unique_ptr<CSurface> picture(const std::string& name) const { return test::loadPicture(path(name)); }
    static uint32_t rgb(CSurface& surface, int x, int y) { return test::rgbAt(surface, x, y); }
    // The pictures' colours, told apart: a button's blue face, the name box's purple, and the
    // beige room or the story window's dark blue around them.
    static bool button(CSurface& surface, int x, int y) {
        const uint32_t c = rgb(surface, x, y);
        return int(c & 0xFF) - int(c >> 16) > 60 && ((c >> 8) & 0xFF) > 60;
    }
    static bool nameBox(CSurface& surface, int x, int y) {
        const uint32_t c = rgb(surface, x, y);
        const int r = int(c >> 16), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
        return b > r && r > g;
    }
    static bool wall(CSurface& surface, int x, int y) {
        const uint32_t c = rgb(surface, x, y);
        return int(c >> 16) > int(c & 0xFF) + 20;
    }
    // The script's own errors: any line of the log that is not a tag or a layer change.
    std::string errors() const {
        std::string found;
        const std::string log = folder.read("log.txt");
        for (std::size_t start = 0, end; start < log.size(); start = end + 1) {
            end = log.find('\n', start);
            if (end == std::string::npos) end = log.size();
            const std::string line = log.substr(start, end - start);
            if (line.find("エラー") != std::string::npos || line.find("見つかりません") != std::string::npos ||
                line.find("不正") != std::string::npos)
                found += line + "\n";
        }
        return found;
    }

    TempGameFolder folder;
};

TEST_F(StarterGame, TheLinterFindsNothingInIt) {
    const ProgramResult lint = runBuiltProgram("src/kadrell", {"--lint", path("game")});
    EXPECT_EQ(lint.exitStatus, 0) << lint.output;
    EXPECT_NE(lint.output.find("0 errors, 0 warnings"), std::string::npos) << lint.output;
}

TEST_F(StarterGame, AFolderThatHoldsAnythingIsLeftAlone) {
    folder.write("mine/main.iet", "my own game\n");
    const ProgramResult result = runBuiltProgram("src/kadrell", {"--new", path("mine")});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.output.find("is not empty"), std::string::npos) << result.output;
    EXPECT_EQ(folder.read("mine/main.iet"), "my own game\n");
    EXPECT_FALSE(std::filesystem::exists(path("mine/system.ini")));
    // A file where the folder should be, and a second --new into the game just written.
    folder.write("file", "x");
    EXPECT_EQ(runBuiltProgram("src/kadrell", {"--new", path("file")}).exitStatus, 1);
    EXPECT_EQ(runBuiltProgram("src/kadrell", {"--new", path("game")}).exitStatus, 1);
    EXPECT_EQ(runBuiltProgram("src/kadrell", {"--new"}).exitStatus, 1);
}

// The story from the title to the ending: the first scene with its name box and both
// characters, the menu on a right click with a save into slot 1, the backlog on the wheel,
// the choice taken with a button, the second scene and the way back to the title.
TEST_F(StarterGame, PlaysFromTheTitleThroughAMenuSaveAndAChoiceToTheEnding) {
    Events events;
    events.click(40, kTitleStart).read(80, 220);
    events.key(240, 2)                    // right click: the menu
        .click(270, kMenuSave)            // its save screen
        .click(300, kSlot1)               // save into slot 1 (then the screen shows its thumbnail)
        .click(340, kSlotsBack)           // back to the menu
        .click(370, kMenuClose);          // and on with the story
    events.at(400, "wheel +1").at(440, "wheel -1"); // a look back at the page before
    events.read(470, 560).click(600, kGoRight).read(640, 900);
    const ProgramResult result =
        play(events, 960, "30:title.png,78:scene.png,260:menu.png,330:saved.png,420:backlog.png,580:choice.png");
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(errors(), "");

    EXPECT_TRUE(button(*picture("title.png"), 300, 310)) << "the start button";
    auto scene = picture("scene.png");
    EXPECT_TRUE(nameBox(*scene, 100, 392));
    EXPECT_FALSE(button(*scene, 290, 140));
    EXPECT_TRUE(button(*picture("menu.png"), 290, 140)) << "the menu's save button";
    // Slot 1 shows the thumbnail: the scene as it was when the menu opened, 160 x 90.
    auto saved = picture("saved.png");
    EXPECT_FALSE(button(*saved, 200, 130)) << "the thumbnail, not the empty slot";
    auto thumbnail = picture("save/slot1.png");
    EXPECT_EQ(thumbnail->getWidth(), 160);
    EXPECT_EQ(thumbnail->getHeight(), 90);
    EXPECT_TRUE(std::filesystem::exists(path("save/slot1.dat")));
    // The backlog hides the story's window (the floor shows) and shows the page read before.
    auto backlog = picture("backlog.png");
    EXPECT_NE(rgb(*backlog, 760, 560), rgb(*scene, 760, 560)) << "the window is hidden";
    EXPECT_TRUE(button(*picture("choice.png"), 430, 210)) << "the GO RIGHT button";

    EXPECT_EQ(variable("f.route"), "right");
    EXPECT_EQ(variable("g.endings"), "1");
    EXPECT_EQ(variable("f.scene"), "title");
}

// A save made in the story and loaded again from the title's Load screen brings the story
// back without the menu; the title's config screen moves the music volume with its slider,
// and S and L save and load at once.
TEST_F(StarterGame, LoadsFromTheTitleAndSetsTheVolumeWithASlider) {
    Events story;
    story.click(40, kTitleStart).read(80, 140).key(160, 2).click(190, kMenuSave).click(220, kSlot1);
    ASSERT_EQ(play(story, 260, "").exitStatus, 0);
    ASSERT_EQ(variable("f.scene"), "scene1");

    Events title;
    title.click(40, kTitleConfig)
        .drag(70, 500, 560, 332)       // the music slider's knob to the middle of its track
        .click(100, kConfigBack)
        .click(130, kTitleLoad)
        .click(160, kSlot1);           // slot 1: back into the first scene
    const ProgramResult result = play(title, 220, "90:config.png,150:load.png,210:loaded.png");
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(errors(), "");
    // The pointer's pixel centre less half the knob: (560.5 - 12 - 400) x 1000 / 296 = 501.7.
    EXPECT_EQ(variable("s.bgmvol"), "501");
    EXPECT_EQ(variable("f.scene"), "scene1");
    EXPECT_EQ(variable("s.current_message_layer"), "story.text");
    EXPECT_EQ(rgb(*picture("config.png"), 560, 332), 0xfac85au) << "the knob where it was dragged";
    EXPECT_FALSE(wall(*picture("load.png"), 650, 400)) << "slot 3";
    EXPECT_TRUE(wall(*picture("loaded.png"), 650, 400)) << "the story, the menu gone";
}

} // namespace
} // namespace kadrell
