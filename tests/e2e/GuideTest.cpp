// The examples of docs/making-games.md, taken from the page itself: each example game passes
// the linter (or prints exactly the output the page shows) and plays headless as described.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "data/file/CFile.h"
#include "graphics/CSurface.h"
#include "graphics/image/CPng.h"
#include "media/video/MovieFixture.h"
#include "support/RunProgram.h"
#include "support/TempGameFolder.h"

using kadrell::test::ProgramResult;
using kadrell::test::runBuiltProgram;
using kadrell::test::TempGameFolder;

namespace kadrell {
namespace {

struct Guide {
    std::map<std::string, std::string> examples;    // "game/file" → text
    std::map<std::string, std::string> lintOutputs; // game → the output the page shows
};

// A marker comment ("<!-- example: PATH -->" or "<!-- lint-output: GAME -->") names the fenced
// block that follows it.
Guide readGuide() {
    // If the guide cannot be opened, the first getline fails and an empty Guide comes back, so
    // ThePageHoldsItsExamples then reports every expected file as missing.
    std::ifstream in(KADRELL_GUIDE);
    Guide guide;
    std::string line, pending;
    bool pendingIsOutput = false;
    while (std::getline(in, line)) {
        // Each line is tested against both markers, and rfind(marker, 0) == 0 is a starts-with
        // test. For "<!-- example: hello/main.iet -->" the 14-character marker is cut off and the
        // text up to " -->" is kept, giving "hello/main.iet". Without " -->", find yields npos and
        // the rest of the line is taken.
        for (const auto& [marker, isOutput] : {std::pair{"<!-- example: ", false},
                                               std::pair{"<!-- lint-output: ", true}}) {
            if (line.rfind(marker, 0) == 0) {
                pending = line.substr(std::string(marker).size(),
                                      line.find(" -->") - std::string(marker).size());
                pendingIsOutput = isOutput;
            }
        }
        // Nothing is collected until a marker has named something and a line opens a fence. An
        // opening fence such as "```ini" also counts, because only the three backticks are tested.
        if (pending.empty() || line.rfind("```", 0) != 0) continue;
        // The block's lines are gathered, each with its newline, up to the next line starting with
        // three backticks; neither fence line goes into the text.
        std::string text;
        while (std::getline(in, line) && line.rfind("```", 0) != 0) text += line + "\n";
        (pendingIsOutput ? guide.lintOutputs : guide.examples)[pending] = text;
        // Clearing the name means a later fence needs its own marker; an unmarked block is skipped
        // line by line.
        pending.clear();
    }
    return guide;
}

class GuideExamples : public ::testing::Test {
protected:
    // Every example is written into the temporary folder at its marker path before each test. A
    // name without a folder, such as "scene3.iet", lands at the folder's top.
    void SetUp() override {
        guide = readGuide();
        for (const auto& [path, text] : guide.examples) folder.write(path, text);
    }
    std::string path(const std::string& name) const { return (folder.path() / name).string(); }
    // Runs the linter on one game folder and checks its exit status. Only lines containing "): "
    // are kept, the file(line): message form, so other output never enters the comparison with the
    // page.
    std::string lint(const std::string& game, int expectedStatus) {
        const ProgramResult result = runBuiltProgram("tools/kadrell-lint/kadrell-lint", {path(game)});
        EXPECT_EQ(result.exitStatus, expectedStatus) << result.output;
        std::string problems;
        std::istringstream lines(result.output);
        for (std::string line; std::getline(lines, line);)
            if (line.find("): ") != std::string::npos) problems += line + "\n";
        return problems;
    }
    // Open and load are expected to return false; a true result fails the test, but the surface is
    // still returned.
    std::unique_ptr<CSurface> picture(const std::string& shot) {
        auto picture = std::make_unique<CSurface>();
        CFile file;
        EXPECT_FALSE(file.Open(path(shot)));
        EXPECT_FALSE(CPng().load(*picture, file));
        return picture;
    }
    // The pixel of a --shot picture as 0xRRGGBB.
    static uint32_t pixel(const CSurface& picture, int x, int y) {
        // The top byte is masked off, so only the three colour channels are compared with 0xRRGGBB
        // constants.
        return static_cast<uint32_t>(picture.getPixel({x, y})) & 0xFFFFFF;
    }
    uint32_t pixel(const std::string& shot, int x, int y) { return pixel(*picture(shot), x, y); }

    Guide guide;
    TempGameFolder folder;
};

// A map's count is 0 or 1, so each check fails exactly when the page lacks that marker.
TEST_F(GuideExamples, ThePageHoldsItsExamples) {
    for (const char* file :
         {"hello/system.ini", "hello/main.iet", "hello/macro.iet", "pictures/system.ini",
          "pictures/main.iet", "pictures/events.txt", "typo/system.ini", "typo/main.iet",
          "story/system.ini", "story/main.iet", "story/events.txt", "music/main.iet",
          "input/main.iet", "choice/macro.iet", "choice/main.iet", "lua/main.iet", "lua/tools.lua",
          "comments/main.iet", "cut/main.iet", "dialog/main.iet", "dialog/events.txt"})
        EXPECT_EQ(guide.examples.count(file), 1u) << file;
    EXPECT_EQ(guide.lintOutputs.count("typo"), 1u);
    EXPECT_EQ(guide.lintOutputs.count("cut"), 1u);
}

TEST_F(GuideExamples, TheFirstScriptRunsAsDescribed) {
    EXPECT_EQ(lint("hello", 0), "");
    // --date pins the clock, so f.today.year is "2025" on every run.
    const ProgramResult result = runBuiltProgram(
        "src/kadrell", {"--headless", "--frames", "100", "--date", "2025-01-02T03:04:05",
                        "--dump-vars", path("vars.json"), "--log", path("log.txt"), path("hello")});
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    const std::string vars = folder.read("vars.json");
    // Each pair is searched for as a substring in the dump's "name": "value" form.
    for (const char* pair : {"\"f.count\": \"3\"", "\"f.result\": \"three\"",
                             "\"f.greeting\": \"hello, player\"", "\"f.today.year\": \"2025\""})
        EXPECT_NE(vars.find(pair), std::string::npos) << pair << "\n" << vars;
    // The page quotes this log line.
    EXPECT_NE(folder.read("log.txt").find("#0 main.iet(15): counted to three"), std::string::npos)
        << folder.read("log.txt");
}

TEST_F(GuideExamples, TheButtonCrossFadesToTheSecondScene) {
    EXPECT_EQ(lint("pictures", 0), "");
    // The command line the page shows for CI, with the page's events file.
    std::string shots = "30:";
    shots += path("title.png");
    shots += ",180:";
    shots += path("second.png");
    const ProgramResult result = runBuiltProgram(
        "src/kadrell",
        {"--headless", "--frames", "200", "--seed", "1", "--date", "2025-01-02T03:04:05",
         "--events", path("pictures/events.txt"), "--shot", shots, "--dump-vars",
         path("vars.json"), "--log", path("log.txt"), path("pictures")});
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    EXPECT_NE(folder.read("vars.json").find("\"f.scene\": \"second\""), std::string::npos);
    EXPECT_EQ(pixel("title.png", 10, 10), 0x203050u);
    EXPECT_EQ(pixel("title.png", 320, 290), 0xE0A030u);
    EXPECT_EQ(pixel("second.png", 320, 290), 0xF0F0E0u);
}

TEST_F(GuideExamples, TheStoryShowsTextRingsAndComesBackFromItsSave) {
    // std::filesystem::copy_file throws if the system sound is absent, so this test needs the
    // freedesktop sound theme installed.
    std::filesystem::copy_file("/usr/share/sounds/freedesktop/stereo/bell.oga", path("story/bell.ogg"));
    EXPECT_EQ(lint("story", 0), "");
    // The two command lines the page shows.
    const ProgramResult played = runBuiltProgram(
        "src/kadrell", {"--headless", "--frames", "200", "--events", path("story/events.txt"),
                        "--save-dir", path("saves"), "--shot", "50:" + path("first.png") + ",150:" + path("chapter2.png"),
                        "--audio-out", path("story.wav"), "--dump-vars", path("vars.json"), path("story")});
    ASSERT_EQ(played.exitStatus, 0) << played.output;
    EXPECT_NE(folder.read("vars.json").find("\"f.chapter\": \"2\""), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "saves/chapter2.dat"));
    // The second run has no events and shares the save folder. Its frame-50 picture must be
    // byte-identical to the first run's frame-150 picture.
    const ProgramResult loaded = runBuiltProgram(
        "src/kadrell", {"--headless", "--frames", "60", "--save-dir", path("saves"), "--shot",
                        "50:" + path("loaded.png"), path("story")});
    ASSERT_EQ(loaded.exitStatus, 0) << loaded.output;
    EXPECT_EQ(folder.read("loaded.png"), folder.read("chapter2.png"));

    // Text is drawn in the window: light pixels on its dark ground along the first line.
    const std::unique_ptr<CSurface> first = picture("first.png");
    // A pixel counts as light when its blue channel exceeds 0xC0, inside x 40–599 and y 250–279.
    int light = 0;
    for (int x = 40; x < 600; ++x)
        for (int y = 250; y < 280; ++y)
            if ((pixel(*first, x, y) & 0xFF) > 0xC0) ++light;
    EXPECT_GT(light, 200);

    // Silence until the first click (frame 60), then the bell.
    const std::string wav = folder.read("story.wav");
    // 44100 Hz / 60 frames = 735 samples a frame, at 4 bytes each for 16-bit stereo, after the
    // 44-byte WAV header. For 200 frames that is 44 + 588000 bytes.
    ASSERT_GE(wav.size(), 44u + 200u * 735u * 4u);
    auto loudestIn = [&](int firstFrame, int frames) {
        int loudest = 0;
        // Steps over each 16-bit little-endian sample: low byte OR high byte shifted by 8, then
        // cast to int16_t for the sign. Frame 60 starts at byte 44 + 60 × 2940 = 176444.
        for (std::size_t i = 44 + std::size_t(firstFrame) * 735 * 4; i < 44 + std::size_t(firstFrame + frames) * 735 * 4; i += 2)
            loudest = std::max(loudest, std::abs(int(int16_t(uint8_t(wav[i]) | (uint8_t(wav[i + 1]) << 8)))));
        return loudest;
    };
    // Exactly zero: any nonzero sample before the click fails.
    EXPECT_EQ(loudestIn(0, 60), 0);
    EXPECT_GT(loudestIn(60, 30), 1000);
}

TEST_F(GuideExamples, TheLinterPrintsWhatThePageShows) {
    // The filtered problem lines must match the page's lint-output block character for character,
    // newlines included.
    EXPECT_EQ(lint("typo", 1), guide.lintOutputs["typo"]);
}


// The page's new scene, added to a fresh starter game with the one line it names, is clean
// for the linter and played on the way to the ending.
TEST_F(GuideExamples, AScenePutIntoTheStarterGameIsPlayed) {
    // --new makes a fresh starter game. The jump goes just before the "*ending" label, so
    // scene3.iet plays on the way to the ending.
    ASSERT_EQ(runBuiltProgram("src/kadrell", {"--new", path("starter")}).exitStatus, 0);
    folder.write("starter/scene3.iet", guide.examples.at("scene3.iet"));
    std::string main = folder.read("starter/main.iet");
    const std::size_t ending = main.find("*ending\n");
    ASSERT_NE(ending, std::string::npos);
    main.insert(ending, "[jump file=scene3.iet]\n\n");
    folder.write("starter/main.iet", main);
    EXPECT_EQ(lint("starter", 0), "");

    // One click at (400, 328) at frame 40, then one every 20 frames from 80 to 1080 at (400, 120).
    // The exception is frame 600, which clicks (540, 228); that makes 51 clicks after the first.
    std::string events = "40 click 400 328\n";
    for (int frame = 80; frame < 1100; frame += 20)
        events += std::to_string(frame) + (frame == 600 ? " click 540 228\n" : " click 400 120\n");
    folder.write("events.txt", events);
    const ProgramResult result = runBuiltProgram(
        "src/kadrell", {"--headless", "--frames", "1200", "--events", path("events.txt"), "--save-dir",
                        path("saves"), "--dump-vars", path("vars.json"), path("starter")});
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    const std::string vars = folder.read("vars.json");
    for (const char* pair : {"\"f.heard\": \"1\"", "\"g.endings\": \"1\"", "\"f.scene\": \"title\""})
        EXPECT_NE(vars.find(pair), std::string::npos) << pair << "\n" << vars;
}


// Plays a page's example game headless and returns its variables as JSON text.
class PlayedExamples : public GuideExamples {
protected:
    // Events and variables go to files named after the game, so several plays in one test do not
    // overwrite each other. The game path is pushed last, after any extra options.
    std::string play(const std::string& game, int frames, const std::string& events,
                     std::vector<std::string> extra = {}) {
        folder.write(game + "-events.txt", events);
        std::vector<std::string> arguments = {"--headless", "--frames", std::to_string(frames),
                                              "--events", path(game + "-events.txt"),
                                              "--dump-vars", path(game + "-vars.json")};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        arguments.push_back(path(game));
        const ProgramResult result = runBuiltProgram("src/kadrell", arguments);
        EXPECT_EQ(result.exitStatus, 0) << result.output;
        return folder.read(game + "-vars.json");
    }
    // Exact substring match on "name": "value"; a value with quotes or escapes would have to be
    // written in the dump's escaped form.
    static bool holds(const std::string& vars, const std::string& name, const std::string& value) {
        return vars.find("\"" + name + "\": \"" + value + "\"") != std::string::npos;
    }
    // The loudest sample of a --audio-out file over [firstFrame, firstFrame + frames).
    int loudest(const std::string& wavName, int firstFrame, int frames) {
        const std::string wav = folder.read(wavName);
        int loudest = 0;
        // The end is clamped to the file size, and i + 1 < end keeps both bytes of the last
        // sample. A range lying wholly past the file's end reads nothing and yields 0.
        const std::size_t begin = 44 + std::size_t(firstFrame) * 735 * 4;
        const std::size_t end = std::min(wav.size(), 44 + std::size_t(firstFrame + frames) * 735 * 4);
        for (std::size_t i = begin; i + 1 < end; i += 2)
            loudest = std::max(loudest, std::abs(int(int16_t(uint8_t(wav[i]) | (uint8_t(wav[i + 1]) << 8)))));
        return loudest;
    }
};

// Music plays, cross-fades and fades out; the movie plays to its end and the script goes on.
TEST_F(PlayedExamples, MusicCrossFadesAndTheMovieRuns) {
    // Two system sounds become the game's pieces, and a 30-frame Theora movie is made for it to
    // play.
    const std::filesystem::path sounds = "/usr/share/sounds/freedesktop/stereo";
    std::filesystem::copy_file(sounds / "complete.oga", path("music/theme.ogg"));
    std::filesystem::copy_file(sounds / "bell.oga", path("music/night.ogg"));
    ASSERT_TRUE(test::makeTheoraMovie(path("music/opening.ogv"), test::numberedFrames(30)));
    EXPECT_EQ(lint("music", 0), "");
    const std::string vars = play("music", 400, "", {"--audio-out", path("music.wav")});
    EXPECT_TRUE(holds(vars, "f.music", "night")) << vars;
    EXPECT_TRUE(holds(vars, "f.movie", "seen")) << vars;
    EXPECT_GT(loudest("music.wav", 30, 60), 1000);  // the theme, faded in
    EXPECT_GT(loudest("music.wav", 150, 60), 1000); // the second piece after the cross-fade
    EXPECT_EQ(loudest("music.wav", 280, 20), 0);    // faded out before the movie
}

// Dragging the knob past the track's end sets the variable to var_max; typed text and Enter
// finish the name.
TEST_F(PlayedExamples, TheSliderAndTheTypedName) {
    // The slider's track and knob pictures are copied from the starter game into the example.
    for (const char* picture : {"track.png", "knob.png"})
        std::filesystem::copy_file(std::filesystem::path(KADRELL_STARTER_DIR) / picture,
                                   path(std::string("input/") + picture));
    EXPECT_EQ(lint("input", 0), "");
    // Button 1 goes down at (200, 70) on frame 11 and drags through x 400 to x 630 before release
    // on frame 17. Then "ette" is typed at frame 80 and Enter (13) is pressed at frame 100.
    const std::string vars = play("input", 200, "10 move 200 70\n11 down 1\n13 move 400 70\n"
                                                "15 move 630 70\n17 up 1\n80 text ette\n100 down 13\n101 up 13\n");
    EXPECT_TRUE(holds(vars, "s.bgmvol", "1000")) << vars;
    EXPECT_TRUE(holds(vars, "f.name", "Annette")) << vars;
    EXPECT_TRUE(holds(vars, "f.greeting", "Welcome, Annette")) << vars;
}

// The second link, then the second button.
TEST_F(PlayedExamples, ALinkThenAButtonMakeTheChoices) {
    EXPECT_EQ(lint("choice", 0), "");
    // Frame 30 clicks (80, 90), the second link; frame 90 clicks (320, 285), the second button.
    const std::string vars = play("choice", 200, "30 click 80 90\n90 click 320 285\n");
    EXPECT_TRUE(holds(vars, "f.went", "hill")) << vars;
    EXPECT_TRUE(holds(vars, "f.ending", "leave")) << vars;
}

TEST_F(PlayedExamples, LuaFunctionsIncludeAndTheFrameHook) {
    EXPECT_EQ(lint("lua", 0), "");
    const std::string vars = play("lua", 120, "");
    EXPECT_TRUE(holds(vars, "f.result", "42")) << vars;
    EXPECT_TRUE(holds(vars, "f.halfsecond", "1")) << vars;
}

TEST_F(PlayedExamples, CommentsAndEscapedText) {
    EXPECT_EQ(lint("comments", 0), "");
    // The cut example is expected to lint clean yet print the page's output block.
    EXPECT_EQ(lint("cut", 0), guide.lintOutputs["cut"]);
    // The variables are not checked here; only play's exit-status expectation applies.
    play("comments", 200, "60 click 100 100\n120 click 100 100\n");
}

TEST_F(PlayedExamples, EnterAndEscapeAnswerTheDialog) {
    EXPECT_EQ(lint("dialog", 0), "");
    // The page's own events file for the dialog is read and replayed unchanged.
    const std::string vars = play("dialog", 150, folder.read("dialog/events.txt"));
    EXPECT_TRUE(holds(vars, "f.first", "1")) << vars;
    EXPECT_TRUE(holds(vars, "f.second", "0")) << vars;
}

} // namespace
} // namespace kadrell
