// The demo read through headless by scripted clicks, once for each choice: the title's button,
// the text pages with their name box and click-wait mark, the link choice, the ending and the
// way back to the title; checked in the variables and in the shots. A third reading looks back
// with the wheel, saves with S, reads on and loads with L, with the music playing. Round after
// round, a save does not grow.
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
        return run(readTo(linkY), 1800, shots);
    }
    static std::string readTo(int linkY) {
        std::string events = "20 move 400 452\n40 click 400 452\n";
        for (int frame = 240; frame < 1700; frame += 30)
            if (frame != kChoiceFrame) events += std::to_string(frame) + " click 400 300\n";
        events += std::to_string(kChoiceFrame) + " click " + std::to_string(kLinkX) + " " +
                  std::to_string(linkY) + "\n";
        return events;
    }
    ProgramResult run(const std::string& events, int frames, const std::string& shots,
                      const std::string& game = KADRELL_DEMO_DIR) {
        folder.write("events.txt", events);
        std::vector<std::string> arguments = {"--headless", "--frames", std::to_string(frames), "--events",
                                              path("events.txt"), "--save-dir", path("save"), "--dump-vars",
                                              path("vars.json"), "--log", path("log.txt"), "--audio-out",
                                              path("sound.wav"), game};
        if (!shots.empty()) arguments.insert(arguments.begin(), {"--shot", shots});
        return runBuiltProgram("src/kadrell", arguments);
    }
    std::string path(const std::string& name) const { return (folder.path() / name).string(); }
    std::string variable(const std::string& name) const {
        return test::dumpedVariable(folder.read("vars.json"), name);
    }
    std::unique_ptr<CSurface> shot(const std::string& name) const { return test::loadPicture(path(name)); }
    static uint32_t rgb(CSurface& picture, int x, int y) { return test::rgbAt(picture, x, y); }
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

TEST_F(DemoStory, TheReaderLooksBackSavesAndLoads) {
    // Pages: 240 passes the first line's wait, 270 saves (S) while the second part of the page
    // appears; 300-360 read on to the next page; 400 turns the wheel up, 460 down; 520 loads (L).
    const std::string events = "20 move 400 452\n40 click 400 452\n240 click 400 300\n"
                               "270 down 83\n272 up 83\n300 click 400 300\n330 click 400 300\n"
                               "360 click 400 300\n400 wheel 1\n460 wheel -1\n520 down 76\n522 up 76\n";
    const ProgramResult result = run(events, 600,
                                     "390:" + path("read.png") + ",450:" + path("back.png") + ",510:" +
                                         path("again.png") + ",590:" + path("loaded.png"));
    ASSERT_EQ(result.exitStatus, 0) << result.output << folder.read("log.txt");
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "save/quick.dat"));

    // Read on: the second page's one line; looking back: the first page's three lines at the top
    // and the story's windows gone; back again: the second page.
    constexpr int kBrightText = 200;
    constexpr int kCreamText = 140; // the second page's words are cream (FFE9A0)
    CSurface& read = *(shots.emplace_back(shot("read.png")));
    EXPECT_GT(brightPixels(read, 44, 446, 400, 480, kCreamText), 100) << "the second page";
    EXPECT_EQ(brightPixels(read, 44, 484, 756, 560, kBrightText), 0) << "one line only";
    CSurface& back = *(shots.emplace_back(shot("back.png")));
    EXPECT_GT(brightPixels(back, 60, 40, 740, 150, kBrightText), 600) << "the first page, looked back at";
    EXPECT_EQ(brightPixels(back, 44, 446, 756, 560, kBrightText), 0) << "the message window hidden";
    EXPECT_NE(rgb(back, 400, 560), rgb(read, 400, 560)) << "the hill where the window was";
    CSurface& again = *(shots.emplace_back(shot("again.png")));
    EXPECT_GT(brightPixels(again, 44, 446, 400, 480, kCreamText), 100);
    EXPECT_EQ(brightPixels(again, 60, 40, 740, 150, kBrightText), 0);

    // Loaded: the first page again, all three lines, as it stood when saved.
    CSurface& loaded = *(shots.emplace_back(shot("loaded.png")));
    EXPECT_GT(brightPixels(loaded, 44, 446, 756, 480, kBrightText), 300) << "first line";
    EXPECT_GT(brightPixels(loaded, 44, 522, 756, 556, kBrightText), 300) << "third line";
    EXPECT_EQ(variable("f.scene"), "hill");

    // The music was heard: a 16-bit stereo WAV whose samples are not all quiet.
    const std::string wav = folder.read("sound.wav");
    ASSERT_GT(wav.size(), 44u + 600 * 44100 * 4 / 60 / 2);
    int loud = 0;
    for (std::size_t at = 44; at + 1 < wav.size(); at += 2) {
        const auto sample = static_cast<int16_t>(static_cast<uint8_t>(wav[at]) | (static_cast<uint8_t>(wav[at + 1]) << 8));
        loud += sample > 3000 || sample < -3000;
    }
    EXPECT_GT(loud, 10000) << "the music plays";
}

TEST_F(DemoStory, ASaveAfterManyRoundsIsNoBiggerThanAfterOne) {
    // The backlog keeps the last 101 pages read and travels in every save; with it off, what a
    // save at the title holds is the same after any number of rounds. A round: the title's
    // button, then clicks on the first link's line (the sea) and beside the text until the
    // story is back at the title; S saves there.
    std::filesystem::copy(KADRELL_DEMO_DIR, folder.path() / "game", std::filesystem::copy_options::recursive);
    folder.write("game/main.iet", "[writebacklog mode=0]\n" + folder.read("game/main.iet"));
    constexpr int kRound = 600; // frames; a round takes less than half of it
    const auto saveAfter = [&](int rounds) -> std::uintmax_t {
        std::string events = "20 move 400 452\n";
        for (int round = 0; round < rounds; ++round) {
            const int start = round * kRound;
            events += std::to_string(start + 40) + " click 400 452\n";
            for (int frame = start + 60, i = 0; frame < start + kRound - 20; frame += 6, ++i)
                events += std::to_string(frame) + (i % 2 ? " click 700 300\n" : " click 120 462\n");
        }
        const int end = rounds * kRound;
        events += std::to_string(end + 20) + " down 83\n" + std::to_string(end + 22) + " up 83\n";
        std::filesystem::remove_all(folder.path() / "save");
        const ProgramResult result = run(events, end + 60, "", path("game"));
        EXPECT_EQ(result.exitStatus, 0) << result.output << folder.read("log.txt");
        EXPECT_EQ(variable("f.rounds"), std::to_string(rounds));
        EXPECT_EQ(variable("f.scene"), "title");
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(folder.path() / "save/quick.dat", error);
        EXPECT_FALSE(error) << "no save after " << rounds << " rounds";
        return error ? 0 : size;
    };
    const std::uintmax_t one = saveAfter(1);
    const std::uintmax_t six = saveAfter(6);
    EXPECT_GT(one, 0u);
    EXPECT_LE(six, one);
}

} // namespace
} // namespace kadrell
