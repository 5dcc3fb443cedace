// The demo read aloud and played without a mouse, headless: what self-voicing says (--speech-out)
// and that eSpeak NG's voice is in the mixed sound (--audio-out); Tab, the arrows and Enter
// through the title, the choice and an ending, with the focus frame drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "data/file/CFile.h"
#include "graphics/CSurface.h"
#include "graphics/image/CPng.h"
#include "support/RunProgram.h"
#include "support/TempGameFolder.h"
#include "ui/tags/CKeyboardFocus.h"

using kadrell::test::ProgramResult;
using kadrell::test::runBuiltProgram;
using kadrell::test::TempGameFolder;

namespace kadrell {
namespace {

constexpr int kV = 86, kTab = 9, kEnter = 13, kDown = 40;

class SelfVoicedDemo : public ::testing::Test {
  protected:
    static void press(std::string& events, int frame, int code) {
        events += std::to_string(frame) + " down " + std::to_string(code) + "\n" + std::to_string(frame + 1) +
                  " up " + std::to_string(code) + "\n";
    }
    ProgramResult run(const std::string& events, int frames, const std::string& extra = {}) {
        folder.write("events.txt", events);
        std::vector<std::string> arguments = {"--headless", "--frames", std::to_string(frames), "--events",
                                              path("events.txt"), "--save-dir", path("save"), "--dump-vars",
                                              path("vars.json"), "--log", path("log.txt"), "--speech-out",
                                              path("speech.txt"), "--audio-out", path("sound.wav")};
        if (!extra.empty()) arguments.insert(arguments.begin(), {"--shot", extra});
        arguments.push_back(KADRELL_DEMO_DIR);
        return runBuiltProgram("src/kadrell", arguments);
    }
    std::string path(const std::string& name) const { return (folder.path() / name).string(); }
    // The utterances as "say TEXT", "interrupt TEXT" or "stop", in order, without frames.
    std::vector<std::string> spoken() const {
        std::vector<std::string> lines;
        std::istringstream in(folder.read("speech.txt"));
        for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find(' ') + 1));
        return lines;
    }
    std::vector<int16_t> samples() const {
        const std::string wav = folder.read("sound.wav");
        std::vector<int16_t> out;
        for (std::size_t at = 44; at + 1 < wav.size(); at += 2)
            out.push_back(static_cast<int16_t>(static_cast<uint8_t>(wav[at]) | (static_cast<uint8_t>(wav[at + 1]) << 8)));
        return out;
    }

    TempGameFolder folder;
};

TEST_F(SelfVoicedDemo, ReadsEachPageAsShownWithTheNameBoxFirstAndRubyAsItsReading) {
    // V on the title; the pointer on the start button, which is read by its caption; then a
    // click every minute of frames through the first scene.
    std::string events;
    press(events, 5, kV);
    events += "20 move 400 452\n40 click 400 452\n240 click 400 300\n300 click 400 300\n"
              "360 click 400 300\n420 click 400 300\n";
    const ProgramResult result = run(events, 500);
    ASSERT_EQ(result.exitStatus, 0) << result.output << folder.read("log.txt");
    const std::vector<std::string> expected = {
        "say はじめる",
        "stop", // the story's first page: the title is no longer read
        "say ミナ: 「おはよう。今日は丘の上まで歩いてみない？」",
        // The click passes the wait: the line still being read is cut off by the next one.
        "interrupt 丘の上には、古いとうだいが立っている。 もう誰も灯りをともさない、と町の人は言う。",
        "interrupt ミナ: 「でもね、夜になると光るんだって。」",
        "interrupt ミナはないしょばなしのように声をひそめた。",
    };
    EXPECT_EQ(spoken(), expected) << folder.read("speech.txt");
    EXPECT_EQ(folder.read("speech.txt").substr(0, 3), "20 ") << "said in the frame the pointer reached it";
}

TEST_F(SelfVoicedDemo, EspeakIsHeardInTheMixedSound) {
    // The same run with and without self-voicing: the music is the same, the voice is the
    // difference, from the first line (frame 77) on.
    std::string events = "20 move 400 452\n40 click 400 452\n";
    ASSERT_EQ(run(events, 230).exitStatus, 0);
    const std::vector<int16_t> silent = samples();
    press(events, 5, kV);
    ASSERT_EQ(run(events, 230).exitStatus, 0);
    const std::vector<int16_t> voiced = samples();
    ASSERT_EQ(silent.size(), voiced.size());
    // Stereo samples of a frame; the pointer reaches the button (read by its caption) at 20.
    constexpr std::size_t kFrame = 44100 / 60 * 2;
    int before = 0, after = 0;
    for (std::size_t i = 0; i < voiced.size(); ++i) {
        const bool differs = std::abs(voiced[i] - silent[i]) > 500;
        if (i < 20 * kFrame) before += differs;
        if (i >= 77 * kFrame) after += differs;
    }
    EXPECT_EQ(before, 0) << "nothing said before the pointer reaches the button";
    EXPECT_GT(after, 20000) << "the first line read aloud";
}

TEST_F(SelfVoicedDemo, PlayedByKeyboardThroughTitleChoiceAndEnding) {
    // Tab reaches the start button and Enter presses it; Enter (no focus) reads on; at the
    // choice Tab reaches the back button over the message window, the down arrow the first
    // link and then the second, Enter takes it.
    std::string events;
    press(events, 5, kV);
    press(events, 20, kTab);
    press(events, 30, kEnter);
    for (int frame = 240; frame < 890; frame += 30) press(events, frame, kEnter);
    press(events, 900, kTab);
    press(events, 905, kDown);
    press(events, 910, kDown);
    press(events, 920, kEnter);
    for (int frame = 960; frame < 1700; frame += 30) press(events, frame, kEnter);
    const ProgramResult result = run(events, 1800, "25:" + path("title.png") + ",915:" + path("choice.png"));
    ASSERT_EQ(result.exitStatus, 0) << result.output << folder.read("log.txt");
    const std::string vars = folder.read("vars.json");
    EXPECT_NE(vars.find("\"f.ending\": \"forest\""), std::string::npos) << vars;
    EXPECT_NE(vars.find("\"f.rounds\": \"1\""), std::string::npos);
    EXPECT_NE(vars.find("\"f.scene\": \"title\""), std::string::npos);

    const std::vector<std::string> lines = spoken();
    auto position = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) - lines.begin();
    };
    EXPECT_EQ(lines.front(), "say はじめる") << "the focused button's caption";
    EXPECT_LT(position("interrupt ▶ 海沿いの道を帰る"), position("interrupt ▶ 森の小道を帰る"));
    EXPECT_LT(position("interrupt ▶ 森の小道を帰る"), position("interrupt ミナ: 「見て、木の間から星がこぼれてる。」"));
    EXPECT_LT(position("interrupt おしまい"), static_cast<long>(lines.size()));

    // The focus frame (yellow) round the button, and round the second link, not the first.
    auto yellow = [](CSurface& picture, int x, int y) {
        const uint32_t c = static_cast<uint32_t>(picture.getPixel({x, y})) & 0xFFFFFF;
        return c == (CKeyboardFocus::kMarkColour & 0xFFFFFF);
    };
    CSurface title, choice;
    CFile file;
    ASSERT_FALSE(file.Open(path("title.png")));
    ASSERT_FALSE(CPng().load(title, file));
    CFile choiceFile;
    ASSERT_FALSE(choiceFile.Open(path("choice.png")));
    ASSERT_FALSE(CPng().load(choice, choiceFile));
    EXPECT_TRUE(yellow(title, 400, 418)) << "above the start button (top 420)";
    int firstLink = 0, secondLink = 0;
    for (int x = 30; x < 300; ++x) {
        for (int y = 440; y < 484; ++y) firstLink += yellow(choice, x, y);
        for (int y = 484; y < 530; ++y) secondLink += yellow(choice, x, y);
    }
    EXPECT_EQ(firstLink, 0);
    EXPECT_GT(secondLink, 300);
}

} // namespace
} // namespace kadrell
