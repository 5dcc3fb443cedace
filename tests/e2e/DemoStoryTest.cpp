// The demo read through headless by scripted clicks, once for each choice: the title's button,
// the text pages with their name box and click-wait mark, the link choice, the ending and the
// way back to the title; checked in the variables and in the shots.
#include <gtest/gtest.h>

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

// Where things are on the 800 x 600 screen.
constexpr int kLinkX = 120;
constexpr int kSeaLinkY = 462;    // the first line of the message window
constexpr int kForestLinkY = 500; // the second
constexpr int kChoiceFrame = 900; // the choice is up well before this with a click every 30 frames

class DemoStory : public ::testing::Test {
  protected:
    // Starts the story, clicks through to the choice, takes the link at (kLinkX, linkY), and
    // clicks on to the end.
    ProgramResult play(int linkY, const std::string& shots) {
        std::string events = "20 move 400 452\n40 click 400 452\n";
        for (int frame = 240; frame < 1700; frame += 30)
            if (frame != kChoiceFrame) events += std::to_string(frame) + " click 400 300\n";
        events += std::to_string(kChoiceFrame) + " click " + std::to_string(kLinkX) + " " +
                  std::to_string(linkY) + "\n";
        folder.write("events.txt", events);
        return runBuiltProgram("src/kadrell",
                               {"--headless", "--frames", "1800", "--events", path("events.txt"),
                                "--shot", shots, "--save-dir", path("save"), "--dump-vars",
                                path("vars.json"), "--log", path("log.txt"), KADRELL_DEMO_DIR});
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
    std::unique_ptr<CSurface> shot(const std::string& name) const {
        auto picture = std::make_unique<CSurface>();
        CFile file;
        EXPECT_FALSE(file.Open(path(name)));
        EXPECT_FALSE(CPng().load(*picture, file));
        return picture;
    }
    static uint32_t rgb(CSurface& picture, int x, int y) {
        return static_cast<uint32_t>(picture.getPixel({x, y})) & 0xFFFFFF;
    }
    // Pixels in the rectangle brighter than `level` in every channel.
    static int brightPixels(CSurface& picture, int left, int top, int right, int bottom, int level) {
        int count = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) {
                const uint32_t c = rgb(picture, x, y);
                count += int(c >> 16) > level && int((c >> 8) & 0xFF) > level && int(c & 0xFF) > level;
            }
        return count;
    }

    TempGameFolder folder;
    std::vector<std::unique_ptr<CSurface>> shots;
};

TEST_F(DemoStory, TheSeaEndingAndBackToTheTitle) {
    // 10: the title; 30: the lit button; 58: half way through the cross-fade; 200: the first
    // line with the name box; 1790: the title again.
    const ProgramResult result =
        play(kSeaLinkY, "10:" + path("title.png") + ",30:" + path("over.png") + ",58:" +
                            path("fading.png") + ",200:" + path("first.png") + "," +
                            std::to_string(kChoiceFrame - 2) + ":" + path("choice.png") +
                            ",1790:" + path("again.png"));
    ASSERT_EQ(result.exitStatus, 0) << result.output << folder.read("log.txt");
    EXPECT_EQ(variable("f.ending"), "sea");
    EXPECT_EQ(variable("f.rounds"), "1");
    EXPECT_EQ(variable("f.scene"), "title");

    CSurface& title = *(shots.emplace_back(shot("title.png")));
    CSurface& over = *(shots.emplace_back(shot("over.png")));
    EXPECT_EQ(rgb(title, 300, 452), 0x28788Cu) << "the button";
    EXPECT_EQ(rgb(over, 300, 452), 0xDC8C28u) << "the lit button";
    EXPECT_EQ(rgb(title, 60, 70), 0x181A50u);
    // The sky of the title (24, 26, 80) fading into the hill's (121, 178, 235).
    CSurface& fading = *(shots.emplace_back(shot("fading.png")));
    const uint32_t mixed = rgb(fading, 60, 70);
    for (int shift : {16, 8, 0}) {
        EXPECT_GT((mixed >> shift) & 0xFF, (0x181A50u >> shift) & 0xFF);
        EXPECT_LT((mixed >> shift) & 0xFF, (0x79B2EBu >> shift) & 0xFF);
    }

    // Text in the message window, the name in the name box in the colours baked into its .rft
    // font (cream with a purple outline), and the click-wait mark after the text.
    CSurface& first = *(shots.emplace_back(shot("first.png")));
    EXPECT_EQ(rgb(first, 60, 70), 0x79B2EBu) << "the hill's sky";
    EXPECT_GT(brightPixels(first, 44, 446, 600, 480, 200), 300) << "the first line";
    EXPECT_EQ(brightPixels(first, 44, 520, 756, 570, 200), 0) << "nothing on the later lines";
    auto warm = [](uint32_t c, int over) { return int(c >> 16) > int(c & 0xFF) + over; };
    int cream = 0;
    for (int y = 390; y < 424; ++y)
        for (int x = 40; x < 110; ++x) {
            const uint32_t c = rgb(first, x, y);
            cream += (c >> 16) > 0xE8 && ((c >> 8) & 0xFF) > 0xD8 && warm(c, 16);
        }
    EXPECT_GT(cream, 20) << "the name drawn with the pre-rendered font";
    int mark = 0;
    for (int y = 450; y < 480; ++y)
        for (int x = 560; x < 620; ++x)
            mark += warm(rgb(first, x, y), 40); // the window and the text are not yellow
    EXPECT_GT(mark, 10) << "the click-wait mark after the text";

    // Both choices on two lines.
    CSurface& choice = *(shots.emplace_back(shot("choice.png")));
    EXPECT_GT(brightPixels(choice, 44, 450, 300, 476, 200), 200);
    EXPECT_GT(brightPixels(choice, 44, 488, 300, 514, 200), 200);

    CSurface& again = *(shots.emplace_back(shot("again.png")));
    EXPECT_EQ(rgb(again, 300, 452), 0x28788Cu) << "back at the title";
    EXPECT_EQ(brightPixels(again, 44, 446, 270, 480, 250), 0) << "no text left over";
}

TEST_F(DemoStory, TheForestEnding) {
    const ProgramResult result = play(kForestLinkY, "1790:" + path("again.png"));
    ASSERT_EQ(result.exitStatus, 0) << result.output << folder.read("log.txt");
    EXPECT_EQ(variable("f.ending"), "forest");
    EXPECT_EQ(variable("f.rounds"), "1");
    EXPECT_EQ(variable("f.scene"), "title");
}

} // namespace
} // namespace kadrell
