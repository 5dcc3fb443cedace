// The video tag in headless runs of the executable: movie layers at chosen frames, masks,
// looping, finish handlers and waits, the full-window movie letterboxed in a 16:9 game with
// its skip modes, and the sound track in --audio-out. Headless movies show exactly the frame
// due: frame F of the game (F × 1000 / 60 ms after the tag's frame 0, in whole milliseconds)
// shows movie frame dueFrame(F) of a 30 frames a second movie.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "data/file/CFile.h"
#include "graphics/CSurface.h"
#include "graphics/image/CPng.h"
#include "media/WaveFixture.h"
#include "media/video/MjaFixture.h"
#include "media/video/MovieFixture.h"
#include "support/RunProgram.h"
#include "support/TempGameFolder.h"

namespace kadrell {
namespace {

using namespace test;

struct Rgb {
    int r, g, b;
};

int dueFrame(int gameFrame) { return gameFrame * 1000 / 60 * 30 / 1000; }

class VideoTags : public ::testing::Test {
  protected:
    void SetUp() override {
        folder.write("game/system.ini",
                     "[WINDOWS]\nWIDTH=320\nHEIGHT=180\nCHARSET=UTF-8\nDEBUG_MODE=1\nDEBUG_LEVEL=1\n");
    }
    void movie(const std::string& name, const std::vector<FlatFrame>& frames, const MovieOptions& options = {}) {
        ASSERT_TRUE(makeTheoraMovie(folder.path() / "game" / name, frames, options)) << "ffmpeg failed";
    }
    // Runs `frames` frames with a shot of frame `shotFrame` (none when negative).
    void run(const std::string& script, int frames, int shotFrame = -1, const std::string& events = "",
             bool audio = false) {
        folder.write("game/main.iet", script + "[wait time=100000]\n");
        folder.write("events.txt", events);
        std::vector<std::string> arguments = {"--headless", "--frames", std::to_string(frames), "--events",
                                              path("events.txt"), "--log", path("log.txt"), "--dump-vars",
                                              path("vars.json")};
        if (shotFrame >= 0) arguments.insert(arguments.end(), {"--shot", std::to_string(shotFrame) + ":" + path("shot.png")});
        if (audio) arguments.insert(arguments.end(), {"--audio-out", path("out.wav")});
        arguments.push_back(path("game"));
        const ProgramResult result = runBuiltProgram("src/kadrell", arguments);
        ASSERT_EQ(result.exitStatus, 0) << result.output;
        shot.reset();
    }
    std::string path(const std::string& name) const { return (folder.path() / name).string(); }
    std::string log() const { return folder.read("log.txt"); }
    // A variable of the dump, "" when absent.
    std::string var(const std::string& name) const {
        const std::string dump = folder.read("vars.json");
        const std::string key = "\"" + name + "\": \"";
        const std::size_t at = dump.find(key);
        if (at == std::string::npos) return "";
        const std::size_t from = at + key.size();
        return dump.substr(from, dump.find('"', from) - from);
    }
    Rgb at(int x, int y) {
        if (!shot) {
            shot = std::make_unique<CSurface>();
            CFile file;
            EXPECT_FALSE(file.Open(path("shot.png")));
            EXPECT_FALSE(CPng().load(*shot, file));
        }
        const int64_t pixel = shot->getPixel({x, y});
        return {static_cast<int>((pixel >> 16) & 0xFF), static_cast<int>((pixel >> 8) & 0xFF),
                static_cast<int>(pixel & 0xFF)};
    }
    // The movie frame a grey pixel of numberedFrames() shows.
    int frameAt(int x, int y) { return frameOfGrey(at(x, y).g); }
    void expectColour(int x, int y, Rgb want, int tolerance = 4) {
        const Rgb got = at(x, y);
        EXPECT_NEAR(got.r, want.r, tolerance) << x << "," << y;
        EXPECT_NEAR(got.g, want.g, tolerance) << x << "," << y;
        EXPECT_NEAR(got.b, want.b, tolerance) << x << "," << y;
    }

    TempGameFolder folder;
    std::unique_ptr<CSurface> shot;
};

TEST_F(VideoTags, MovieLayerShowsTheFrameDueAtChosenFrames) {
    movie("count.ogv", numberedFrames(12));
    for (const int frame : {0, 1, 7, 14, 22}) {
        run("[video id=mv file=count.ogv left=100 top=50]\n[flip]\n", frame + 1, frame);
        EXPECT_EQ(frameAt(110, 60), dueFrame(frame)) << "game frame " << frame;
        expectColour(99, 60, {0, 0, 0});   // left of the 32 × 24 picture
        expectColour(110, 74, {0, 0, 0});  // below it
        expectColour(131, 73, at(110, 60), 2);
    }
}

TEST_F(VideoTags, FileWithoutExtensionFindsMjaBeforeOgv) {
    movie("clip.ogv", {{81, 90, 240}});
    folder.write("game/clip.mja", makeMja(16, 16, 10, {{0, 255, 0, {}}}));
    run("[video id=mv file=clip left=0 top=0]\n[flip]\n", 3, 2);
    expectColour(5, 5, {0, 255, 0});
    run("[video id=mv file=clip.ogv left=0 top=0]\n[flip]\n", 3, 2);
    expectColour(5, 5, {238, 14, 14}); // the Theora frame's Y 81, Cb 90, Cr 240
}

TEST_F(VideoTags, MaskMovieMakesTheLayerTranslucent) {
    movie("fx.ogv", {{200, 128, 128}});
    movie("fx_m.ogv", {{128, 128, 128}});
    movie("plain.ogv", {{200, 128, 128}});
    const std::string background = "[lyc id=bg width=320 height=180 color=FF0000]\n";
    run(background + "[video id=mv file=fx.ogv left=0 top=0]\n[flip]\n", 3, 2);
    // Grey 200 at alpha 128/255 over red.
    const double a = 128.0 / 255;
    expectColour(10, 10, {static_cast<int>(200 * a + 255 * (1 - a)), static_cast<int>(200 * a),
                          static_cast<int>(200 * a)});
    run(background + "[video id=mv file=plain.ogv left=0 top=0]\n[flip]\n", 3, 2);
    expectColour(10, 10, {200, 200, 200});
}

TEST_F(VideoTags, MjaLayerCoversTheLayersBelow) {
    const std::string background = "[lyc id=bg width=320 height=180 color=FF0000]\n";
    folder.write("game/plain.mja", makeMja(16, 16, 10, {{0, 255, 0, {}}, {0, 0, 255, {}}}));
    folder.write("game/masked.mja", makeMja(16, 16, 10, {{0, 255, 0, 255}, {0, 0, 255, 128}}));
    struct Case {
        const char* file;
        int shotFrame;
        Rgb want;
    };
    const double a = 128.0 / 255; // the second masked frame's alpha, over red
    for (const Case& c : {Case{"plain", 2, {0, 255, 0}}, Case{"plain", 8, {0, 0, 255}},
                          Case{"masked", 2, {0, 255, 0}},
                          Case{"masked", 8, {static_cast<int>(255 * (1 - a)), 0, static_cast<int>(255 * a)}}}) {
        run(background + "[video id=mv file=" + c.file + " left=0 top=0]\n[flip]\n", c.shotFrame + 1, c.shotFrame);
        SCOPED_TRACE(std::string(c.file) + " at frame " + std::to_string(c.shotFrame));
        expectColour(5, 5, c.want);
        expectColour(20, 20, {255, 0, 0}); // beside the picture
    }
}

TEST_F(VideoTags, FinishHandlerRunsAndTheWaitEndsWhenTheMovieEnds) {
    // Six frames at 30 a second last 200 ms: the movie is over at game frame 12, and the
    // handler and the end of the wait come at the next frame step.
    movie("count.ogv", numberedFrames(6));
    const std::string script = "[video id=mv file=count.ogv left=0 top=0]\n[flip]\n"
                               "[setonvideofinish id=mv label=fin call=1]\n"
                               "[wait video=mv]\n[var name=f.after data=1]\n[wait time=100000]\n"
                               "*fin\n[var name=f.finished data=1]\n[return]\n";
    run(script, 13, 12);
    EXPECT_EQ(var("f.after"), "");
    EXPECT_EQ(var("f.finished"), "");
    EXPECT_EQ(frameAt(5, 5), 5);
    run(script, 14, 13);
    EXPECT_EQ(var("f.after"), "1");
    EXPECT_EQ(var("f.finished"), "1");
    EXPECT_EQ(frameAt(5, 5), 5); // the last frame stays
}

TEST_F(VideoTags, LoopingMovieStartsAgainAndNeverEndsTheWait) {
    movie("count.ogv", numberedFrames(6));
    run("[video id=mv file=count.ogv loop=1 left=0 top=0]\n[flip]\n[wait video=mv]\n[var name=f.after data=1]\n",
        31, 30);
    EXPECT_EQ(frameAt(5, 5), dueFrame(30) % 6); // in the third pass
    EXPECT_EQ(var("f.after"), "");
}

TEST_F(VideoTags, LoadedSaveMakesTheMovieLayerAgain) {
    movie("count.ogv", numberedFrames(12));
    folder.write("game/scene.iet", "[video id=mv file=count.ogv loop=1 left=20 top=10]\n[flip]\n"
                                   "[save file=s1.dat]\n[wait time=100000]\n");
    std::filesystem::create_directories(folder.path() / "saves");
    auto runWithSaves = [&](const std::string& script, int frames) {
        folder.write("game/main.iet", script);
        const ProgramResult result =
            runBuiltProgram("src/kadrell", {"--headless", "--frames", std::to_string(frames), "--save-dir",
                                            path("saves"), "--shot", std::to_string(frames - 1) + ":" + path("shot.png"),
                                            "--log", path("log.txt"), path("game")});
        ASSERT_EQ(result.exitStatus, 0) << result.output;
        shot.reset();
    };
    runWithSaves("[jump file=scene.iet]\n", 3);
    ASSERT_FALSE(folder.read("saves/s1.dat").empty());
    runWithSaves("[load file=s1.dat]\n[stop]\n", 8);
    // Loaded at frame 0, the movie plays from its start again at its place.
    EXPECT_EQ(frameAt(25, 15), dueFrame(7)) << log();
    expectColour(19, 15, {0, 0, 0});
}

TEST_F(VideoTags, MissingAndUnsupportedFilesAreLoggedAndMakeNoLayer) {
    folder.write("game/text.ogv", std::string(3000, 'x'));
    run("[video id=a file=nothing]\n[video id=b file=text.ogv]\n[wait video=a]\n[wait video=b]\n"
        "[video file=nothing.ogv]\n[var name=f.after data=1]\n",
        3);
    EXPECT_NE(log().find("指定されたファイルは見つかりません。"), std::string::npos) << log();
    EXPECT_NE(log().find("指定されたファイルは非対応形式です。"), std::string::npos) << log();
    EXPECT_EQ(var("f.after"), "1");
}

TEST_F(VideoTags, FullWindowMovieIsLetterboxedOverEverything) {
    const std::string background = "[lyc id=bg width=320 height=180 color=FF0000]\n[flip]\n";
    // 64 × 24 is wider than 16:9: the whole width, 120 rows high, bars above and below.
    movie("wide.ogv", numberedFrames(30), {.width = 64, .height = 24});
    run(background + "[video file=wide.ogv]\n", 8, 7);
    EXPECT_EQ(frameAt(160, 90), dueFrame(7));
    expectColour(160, 31, at(160, 90), 3);
    expectColour(160, 148, at(160, 90), 3);
    for (auto [x, y] : {std::pair{160, 10}, {160, 27}, {160, 152}, {0, 0}, {319, 179}})
        expectColour(x, y, {0, 0, 0}, 1);
    // 32 × 24 is narrower: the whole height, 240 wide, bars left and right.
    movie("tall.ogv", numberedFrames(30));
    run(background + "[video file=tall.ogv]\n", 8, 7);
    EXPECT_EQ(frameAt(160, 90), dueFrame(7));
    expectColour(42, 90, at(160, 90), 3);
    for (auto [x, y] : {std::pair{10, 90}, {37, 90}, {283, 90}, {319, 0}}) expectColour(x, y, {0, 0, 0}, 1);
}

TEST_F(VideoTags, FullWindowMovieWaitsAndIsSkippedByItsSkipMode) {
    movie("long.ogv", numberedFrames(60));
    struct Case {
        const char* skip;
        const char* events;
        bool skipped;
    };
    const Case cases[] = {
        {"", "", false},
        {"skip=1", "10 click 5 5\n", true},
        {"skip=0", "10 click 5 5\n", false},
        {"skip=2", "10 click 5 5\n", false},
        {"skip=2", "10 down 2\n11 up 2\n", true},
    };
    for (const Case& c : cases) {
        run(std::string("[video file=long.ogv ") + c.skip + "]\n[var name=f.after data=1]\n", 40, 39, c.events);
        EXPECT_EQ(var("f.after"), c.skipped ? "1" : "") << c.skip << " " << c.events;
        EXPECT_EQ(var("s.clickskip"), c.skipped ? "1" : var("s.clickskip")) << c.skip;
        if (c.skipped)
            expectColour(0, 0, {0, 0, 0}, 0); // the stage again, empty
        else
            EXPECT_EQ(frameAt(160, 90), dueFrame(39)) << c.skip;
    }
    // Played to its end, the wait ends by itself.
    run("[video file=long.ogv skip=0]\n[var name=f.after data=1]\n", 125);
    EXPECT_EQ(var("f.after"), "1");
}

TEST_F(VideoTags, FullWindowMovieLastsUntilItsLastFrameAndItsSoundAreOver) {
    // 15 frames at 10 frames a second last 1.5 s from game frame 0: the last frame is up until
    // frame 89, frame 90 (1.5 s) shows the stage again and the script goes on two frames later,
    // as after every wait. A longer sound track keeps the movie until it has played out (2 s:
    // frame 120). The sound is never cut short.
    struct Case {
        const char* file;
        double toneSeconds;
        int lastShown; // the last game frame that shows the movie
    };
    const Case cases[] = {{"silent.ogv", 0, 89}, {"tone.ogv", 1.5, 89}, {"long.ogv", 2.0, 119}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        movie(c.file, numberedFrames(15), {.fps = 10, .toneSeconds = c.toneSeconds});
        const std::string script = std::string("[video file=") + c.file + " skip=0]\n[var name=f.after data=1]\n";
        const int goesOn = c.lastShown + 3;
        run(script, goesOn, c.lastShown);
        EXPECT_EQ(var("f.after"), "");
        EXPECT_EQ(frameAt(160, 90), 14); // the last frame stays up to the end
        run(script, goesOn + 1, c.lastShown + 1, "", true);
        EXPECT_EQ(var("f.after"), "1");
        expectColour(160, 90, {0, 0, 0}, 0);
        if (c.toneSeconds == 0) continue;
        // The track as ffmpeg decodes it, an independent decoder: the same level up to its
        // end, then silence.
        ASSERT_TRUE(runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", path(std::string("game/") + c.file),
                             "-vn", "-c:a", "pcm_s16le", "-fflags", "+bitexact", "-map_metadata", "-1",
                             path("reference.wav")}));
        const auto reference = readStereoWave(folder.read("reference.wav"));
        const auto out = readStereoWave(folder.read("out.wav"));
        const std::size_t end = static_cast<std::size_t>(c.toneSeconds * 44100);
        EXPECT_EQ(reference.size() / 2, end);
        ASSERT_EQ(out.size() / 2, static_cast<std::size_t>(goesOn + 1) * 735);
        EXPECT_NEAR(decibels(rms(out, 0, end - 2205, end), rms(reference, 0, end - 2205, end)), 0, 0.3);
        EXPECT_EQ(rms(out, 0, end + 735, out.size() / 2), 0);
    }
}

TEST_F(VideoTags, SoundTrackPlaysAtTheVideoVolume) {
    movie("tone.ogv", numberedFrames(30), {.toneSeconds = 1.0});
    // The level of the track as ffmpeg decodes it, an independent decoder.
    ASSERT_TRUE(runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", path("game/tone.ogv"), "-vn",
                         "-c:a", "pcm_s16le", "-fflags", "+bitexact", "-map_metadata", "-1", path("reference.wav")}));
    const auto reference = readStereoWave(folder.read("reference.wav"));
    ASSERT_GT(reference.size(), 30000u);
    const double referenceLevel = rms(reference, 0, 4410, 30000);
    auto level = [&](const std::string& volume) {
        run(volume + "[video file=tone.ogv]\n", 50, -1, "", true);
        const auto out = readStereoWave(folder.read("out.wav"));
        EXPECT_EQ(out.size(), 50u * 735 * 2);
        return rms(out, 0, 10 * 735, 40 * 735); // inside the one-second track
    };
    const double full = level("");
    EXPECT_NEAR(decibels(full, referenceLevel), 0, 0.3);
    EXPECT_NEAR(decibels(level("[var name=s.videovol data=500]\n"), full), -6.02, 0.3);
    // Skipped, the movie takes its sound with it.
    run("[video file=tone.ogv]\n", 50, -1, "10 click 5 5\n", true);
    const auto skipped = readStereoWave(folder.read("out.wav"));
    EXPECT_GT(rms(skipped, 0, 2 * 735, 9 * 735), referenceLevel / 2);
    EXPECT_EQ(rms(skipped, 0, 14 * 735, 50 * 735), 0);
}

} // namespace
} // namespace kadrell
