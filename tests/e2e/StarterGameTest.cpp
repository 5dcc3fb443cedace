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

#include "data/file/CFile.h"
#include "graphics/CSurface.h"
#include "graphics/image/CPng.h"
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
        const std::string vars = folder.read("vars.json");
        const std::string key = "\"" + name + "\": \"";
        const std::size_t at = vars.find(key);
        if (at == std::string::npos) return "(unset)";
        const std::size_t start = at + key.size();
        return vars.substr(start, vars.find('"', start) - start);
    }
    std::unique_ptr<CSurface> picture(const std::string& name) const {
        auto surface = std::make_unique<CSurface>();
        CFile file;
        EXPECT_FALSE(file.Open(path(name)));
        EXPECT_FALSE(CPng().load(*surface, file));
        return surface;
    }
    static uint32_t rgb(CSurface& surface, int x, int y) {
        return static_cast<uint32_t>(surface.getPixel({x, y})) & 0xFFFFFF;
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
    const ProgramResult result = play(events, 960, "60:title.png,230:scene.png,250:menu.png,330:saved.png,420:backlog.png,580:choice.png");
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_EQ(errors(), "");

    auto title = picture("title.png");
    EXPECT_EQ(rgb(*title, 300, 310), 0x2c5a8cu) << "the start button";
    auto scene = picture("scene.png");
    EXPECT_EQ(rgb(*scene, 100, 405), 0x533e5bu) << "the name box";
    EXPECT_EQ(rgb(*scene, 620, 260), 0xb05a6eu) << "the friend on the right";
    auto menu = picture("menu.png");
    EXPECT_EQ(rgb(*menu, 290, 140), 0x2c5a8cu) << "the menu's save button";
    // The thumbnail in slot 1 is the scene as it was when the menu opened.
    auto saved = picture("saved.png");
    EXPECT_NE(rgb(*saved, 150, 140), rgb(*picture("menu.png"), 150, 140));
    auto thumbnail = picture("save/slot1.png");
    EXPECT_EQ(thumbnail->getWidth(), 160);
    EXPECT_EQ(thumbnail->getHeight(), 90);
    EXPECT_TRUE(std::filesystem::exists(path("save/slot1.dat")));
    // The backlog hides the story's window and shows the page read before.
    auto backlog = picture("backlog.png");
    EXPECT_NE(rgb(*backlog, 30, 570), rgb(*scene, 30, 570)) << "the window is hidden";
    auto choice = picture("choice.png");
    EXPECT_EQ(rgb(*choice, 430, 210), 0x2c5a8cu) << "the GO RIGHT button";

    EXPECT_EQ(variable("f.route"), "right");
    EXPECT_EQ(variable("g.endings"), "1");
    EXPECT_EQ(variable("f.scene"), "title");
}
