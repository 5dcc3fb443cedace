// The sound tags heard through the executable: a headless run writes everything it mixed with
// --audio-out, and the tests measure that file. Frame N's script runs before output frame
// N × 735 is mixed, so a sound started by the script of frame N begins exactly there.
#include <gtest/gtest.h>

#include "media/WaveFixture.h"
#include "support/RunProgram.h"
#include "support/TempGameFolder.h"

using namespace kadrell::test;

namespace {

constexpr std::size_t kFrame = 735; // output frames per engine frame

class SoundTags : public ::testing::Test {
protected:
    SoundTags() {
        folder.write("game/system.ini", "[WINDOWS]\nCHARSET=UTF-8\nDEBUG_MODE=1\nDEBUG_LEVEL=1\n");
        folder.write("game/tone.wav", makeWave(44100, 2, 16, steady(2, 44100 * 4, 10000)));
    }
    // Runs the game for `frames` frames; the mixed output, one int16 pair a frame.
    std::vector<int16_t> run(const std::string& script, int frames) {
        folder.write("game/main.iet", script + "[wait time=100000]\n");
        const ProgramResult result = runBuiltProgram(
            "src/kadrell", {"--headless", "--frames", std::to_string(frames), "--audio-out", path("out.wav"), "--log",
                            path("log.txt"), "--dump-vars", path("vars.json"), path("game")});
        EXPECT_EQ(result.exitStatus, 0) << result.output;
        int rate = 0;
        std::vector<int16_t> samples = readStereoWave(folder.read("out.wav"), &rate);
        EXPECT_EQ(rate, 44100);
        EXPECT_EQ(samples.size(), static_cast<std::size_t>(frames) * kFrame * 2);
        return samples;
    }
    std::string path(const std::string& name) const { return (folder.path() / name).string(); }
    std::string log() const { return folder.read("log.txt"); }
    // The first output frame at or after `from` whose left or right sample is not 0.
    static std::size_t firstSound(const std::vector<int16_t>& out, std::size_t from = 0) {
        for (std::size_t i = from; 2 * i + 1 < out.size(); ++i)
            if (out[2 * i] != 0 || out[2 * i + 1] != 0) return i;
        return SIZE_MAX;
    }
    // One past the last output frame that is not silent.
    static std::size_t lastSound(const std::vector<int16_t>& out) {
        for (std::size_t i = out.size() / 2; i > 0; --i)
            if (out[2 * i - 2] != 0 || out[2 * i - 1] != 0) return i;
        return 0;
    }
    // The level of frame `frame`'s output on a channel, in dB against full (10000) level.
    static double levelAt(const std::vector<int16_t>& out, std::size_t frame, int channel = 0) {
        return decibels(rms(out, channel, frame * kFrame, (frame + 1) * kFrame), 10000);
    }

    TempGameFolder folder;
};

} // namespace

TEST_F(SoundTags, VolumeAndGainSetTheLevelOnTheAttenuationScale) {
    // s.bgmvol 500 and gain 500 make volume 250: −12.04 dB.
    const auto out = run("[var name=s.bgmvol data=500]\n[splay file=tone.wav gain=500]\n", 20);
    EXPECT_NEAR(levelAt(out, 10), -12.04, 0.5);
    EXPECT_NEAR(levelAt(out, 10, 1), -12.04, 0.5);
    EXPECT_EQ(firstSound(out), 0u);
}

TEST_F(SoundTags, FadesInAndOutAtTheirMoments) {
    // A tween moves from the frame after the tag: frame k of a fade-in of 1000 ms started at
    // frame 0 has volume (k − 1) × 1000 / 60 / 1000 of full.
    const auto out = run("[sfadein file=tone.wav time=1000]\n[wait time=1500]\n[sfadeout time=500]\n", 160);
    for (int k : {16, 31, 46}) {
        const double volume = (k - 1) * 1000.0 / 60 / 1000;
        EXPECT_NEAR(levelAt(out, static_cast<std::size_t>(k)), decibels(volume, 1), 0.6) << k;
    }
    EXPECT_NEAR(levelAt(out, 80), 0, 0.1);
    // The fade-out starts at frame 91 (the wait ends once 1500 ms have passed) and silences
    // the music half a second later.
    EXPECT_NEAR(levelAt(out, 107), decibels(1 - 15 * 1000.0 / 60 / 500, 1), 0.6);
    const std::size_t end = lastSound(out);
    EXPECT_GT(end, 115 * kFrame);
    EXPECT_LE(end, 124 * kFrame);
}

TEST_F(SoundTags, ACrossFadeMovesFromOneMusicToTheNextAndPanSilencesASide) {
    folder.write("game/right.wav", makeWave(44100, 2, 16, steady(2, 44100 * 4, 10000)));
    const auto out = run("[splay file=tone.wav pan=-1000]\n[wait time=500]\n"
                         "[sxfade file=right.wav pan=1000 time=1000]\n",
                         120);
    // Before: the left only. Half way: both at about half. After: the right only.
    EXPECT_NEAR(levelAt(out, 20), 0, 0.1);
    EXPECT_EQ(rms(out, 1, 0, 30 * kFrame), 0);
    EXPECT_NEAR(levelAt(out, 61), -6.02, 0.6);
    EXPECT_NEAR(levelAt(out, 61, 1), -6.02, 0.6);
    EXPECT_EQ(rms(out, 0, 100 * kFrame, 120 * kFrame), 0);
    EXPECT_NEAR(levelAt(out, 110, 1), 0, 0.1);
}

TEST_F(SoundTags, AnIntroPlaysOnceAndItsLoopPartRepeatsSampleExactly) {
    std::vector<int16_t> intro, loop;
    for (int i = 0; i < 5000; ++i) intro.insert(intro.end(), {static_cast<int16_t>(i + 1), static_cast<int16_t>(-i)});
    for (int i = 0; i < 3001; ++i) loop.insert(loop.end(), {static_cast<int16_t>(-i - 1), static_cast<int16_t>(i + 7)});
    folder.write("game/bgm_a.wav", makeWave(44100, 2, 16, intro));
    folder.write("game/bgm_b.wav", makeWave(44100, 2, 16, loop));
    for (const char* buffer : {"50", "0", "-1"}) {
        const auto out = run(std::string("[splay file=bgm_a.wav buffer=") + buffer + "]\n", 30);
        std::vector<int16_t> expected = intro;
        while (expected.size() < out.size()) expected.insert(expected.end(), loop.begin(), loop.end());
        expected.resize(out.size());
        EXPECT_TRUE(expected == out) << "buffer " << buffer;
    }
}

TEST_F(SoundTags, AnEffectsFinishHandlerRunsAfterItsTail) {
    folder.write("game/short.wav", makeWave(44100, 2, 16, steady(2, 1000, 3000)));
    folder.write("game/marker.wav", makeWave(44100, 2, 16, steady(2, 100, 20000)));
    const auto out = run("[seplay id=a file=short.wav buffer=100]\n[setonsoundfinish id=a label=done]\n"
                         "[wait time=100000]\n*done\n[seplay id=b file=marker.wav]\n",
                         60);
    // The short sound, then silence while its padded halves play out, then the marker.
    EXPECT_EQ(out[2 * 999], 3000);
    EXPECT_EQ(out[2 * 1000], 0);
    const std::size_t marker = firstSound(out, 1000);
    ASSERT_NE(marker, SIZE_MAX);
    EXPECT_EQ(out[2 * marker], 20000);
    EXPECT_EQ(marker % kFrame, 0u);
    // The handler ran once the ring's half holding the end (the first 100 ms) had been
    // heard through, at the next frame.
    EXPECT_GE(marker, 4410u);
    EXPECT_LE(marker, 4410u + kFrame);
}

TEST_F(SoundTags, TheDefaultFinishHandlerFollowsTheMusicAndWaitsEndWithTheirSound) {
    folder.write("game/short.wav", makeWave(44100, 2, 16, steady(2, 2000, 3000)));
    folder.write("game/marker.wav", makeWave(44100, 2, 16, steady(2, 100, 20000)));
    // wait se= holds the script until the effect has stopped; the music's end runs the
    // default handler.
    auto out = run("[seplay id=v file=short.wav buffer=50]\n[wait se=v]\n[seplay id=m file=marker.wav]\n", 40);
    const std::size_t marker = firstSound(out, 2000);
    ASSERT_NE(marker, SIZE_MAX);
    EXPECT_GE(marker, 2000u);
    EXPECT_EQ(out[2 * marker], 20000);

    out = run("[setonsoundfinish label=done]\n[splay file=short.wav loop=0 buffer=50]\n[wait time=100000]\n"
              "*done\n[seplay id=m file=marker.wav]\n",
              40);
    EXPECT_NE(firstSound(out, 2000), SIZE_MAX);
}

TEST_F(SoundTags, AChannelGainVariableTakesEffectAtTheNextFrame) {
    const auto out = run("[seplay id=voice file=tone.wav loop=1]\n[wait time=300]\n[var name=s.segain.voice data=500]\n",
                         40);
    // The variable is set by the script of frame 19 (the wait ends after 300 ms); frame 20
    // applies it.
    std::size_t change = SIZE_MAX;
    for (std::size_t i = 0; 2 * i < out.size(); ++i)
        if (out[2 * i] != 10000) {
            change = i;
            break;
        }
    ASSERT_NE(change, SIZE_MAX);
    EXPECT_EQ(change % kFrame, 0u);
    EXPECT_EQ(change / kFrame, 20u);
    EXPECT_NEAR(out[2 * change], 5000, 2);
}

TEST_F(SoundTags, AMono22050HzEffectKeepsItsLength) {
    folder.write("game/mono.wav", makeWave(22050, 1, 16, steady(1, 11025, 8000))); // half a second
    const auto out = run("[seplay id=m file=mono.wav]\n", 60);
    EXPECT_EQ(firstSound(out), 0u);
    EXPECT_NEAR(static_cast<double>(lastSound(out)), 22050, 2);
    EXPECT_EQ(out[2 * 10000], 8000);
    EXPECT_EQ(out[2 * 10000 + 1], 8000);
}

TEST_F(SoundTags, BadFilesAreReportedAndLaterSoundsStillPlay) {
    std::vector<uint8_t> truncated = makeWave(44100, 2, 16, steady(2, 1000, 5));
    truncated.resize(300);
    folder.write("game/truncated.wav", truncated);
    folder.write("game/text.ogg", "not a sound at all\n");
    folder.write("game/empty.wav", makeWave(44100, 2, 16, {}));
    const auto out = run("[seplay id=a file=truncated.wav]\n[seplay id=b file=text.ogg]\n"
                         "[splay file=empty.wav]\n[sxfade file=missing time=100]\n[seplay id=c file=tone.wav]\n",
                         10);
    std::size_t messages = 0;
    const std::string text = log();
    for (std::size_t at = 0; (at = text.find("指定されたファイルは見つからないか、非対応形式です。", at)) != std::string::npos; ++at)
        ++messages;
    EXPECT_EQ(messages, 4u) << text;
    EXPECT_EQ(out[0], 10000);
}

TEST_F(SoundTags, VoicesGoOnThePageOfTheCurrentMessageLayer) {
    const auto out = run("[voice id=v file=tone.wav]\nHello\n[/voice]\n[var name=f.page system=get_message_tags id=message]\n", 5);
    EXPECT_EQ(out[0], 10000); // heard like an effect
    const std::string vars = folder.read("vars.json");
    EXPECT_NE(vars.find("\"f.page.size\": \"3\""), std::string::npos) << vars;
    EXPECT_NE(vars.find("\"f.page.0\": \"voice,"), std::string::npos) << vars;
    EXPECT_NE(vars.find("\"f.page.2\": \"/voice"), std::string::npos) << vars;
}

TEST_F(SoundTags, AnAudioFileThatCannotBeWrittenStopsTheRunWithAMessage) {
    folder.write("game/main.iet", "[wait time=100]\n");
    const ProgramResult result = runBuiltProgram(
        "src/kadrell", {"--headless", "--frames", "5", "--audio-out", path("missing/folder/out.wav"), path("game")});
    EXPECT_NE(result.exitStatus, 0);
    EXPECT_NE(result.output.find("cannot write the audio file"), std::string::npos) << result.output;
}
