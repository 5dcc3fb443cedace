// The mixer and the players on it: levels and pans on the attenuation scale, resampling, the
// ring refilled frame by frame, the end of a sound played once, loops of an intro and its loop
// part, and a stalled frame thread.
#include <gtest/gtest.h>

#include <cstring>

#include "media/CFrameClockOutput.h"
#include "media/CMixer.h"
#include "media/CSoundPlayer.h"
#include "media/WaveFixture.h"

using namespace kadrell;
using namespace kadrell::test;

namespace {

// A sound of 16-bit samples held in memory.
class MemorySound : public ISound {
public:
    MemorySound(int rate, int channels, std::vector<int16_t> samples)
        : m_rate(rate), m_channels(channels), m_samples(std::move(samples)) {}
    static std::shared_ptr<ISound> make(int rate, int channels, std::vector<int16_t> samples) {
        return std::make_shared<MemorySound>(rate, channels, std::move(samples));
    }
    bool open(std::shared_ptr<CFile>) override { return false; }
    bool loadIntoMemory() override { return false; }
    int64_t read(void* buffer, std::size_t bytes) override {
        const std::size_t frame = static_cast<std::size_t>(m_channels) * 2;
        const std::size_t n = std::min(bytes / frame * frame, (m_samples.size() - m_position) * 2);
        std::memcpy(buffer, m_samples.data() + m_position, n);
        m_position += n / 2;
        return static_cast<int64_t>(n);
    }
    void rewind() override { m_position = 0; }
    int sampleRate() const override { return m_rate; }
    int bitsPerSample() const override { return 16; }
    int channels() const override { return m_channels; }
    uint64_t dataLength() const override { return m_samples.size() * 2; }
    uint64_t continuationLength() const override { return 0; }

private:
    int m_rate, m_channels;
    std::vector<int16_t> m_samples;
    std::size_t m_position = 0;
};

// An intro and its loop part, as an "_a" file continued by its "_b" file reads: a rewind
// inside the loop part rewinds only that part.
class PartedSound : public ISound {
public:
    PartedSound(int rate, std::vector<int16_t> intro, std::vector<int16_t> loop)
        : m_rate(rate), m_intro(std::move(intro)), m_loop(std::move(loop)) {}
    bool open(std::shared_ptr<CFile>) override { return false; }
    bool loadIntoMemory() override { return false; }
    int64_t read(void* buffer, std::size_t bytes) override {
        auto* out = static_cast<int16_t*>(buffer);
        std::size_t wanted = bytes / 4 * 2, done = 0;
        while (done < wanted) {
            const std::vector<int16_t>& part = m_inLoop ? m_loop : m_intro;
            if (m_position == part.size()) {
                if (m_inLoop) break;
                m_inLoop = true;
                m_position = 0;
                continue;
            }
            const std::size_t n = std::min(wanted - done, part.size() - m_position);
            std::memcpy(out + done, part.data() + m_position, n * 2);
            done += n;
            m_position += n;
        }
        return static_cast<int64_t>(done * 2);
    }
    void rewind() override { m_position = 0; }
    int sampleRate() const override { return m_rate; }
    int bitsPerSample() const override { return 16; }
    int channels() const override { return 2; }
    uint64_t dataLength() const override { return m_intro.size() * 2; }
    uint64_t continuationLength() const override { return m_loop.size() * 2; }

private:
    int m_rate;
    std::vector<int16_t> m_intro, m_loop;
    std::size_t m_position = 0;
    bool m_inLoop = false;
};

// Distinct stereo frames (left and right differ) so that a repeat or a gap shows.
std::vector<int16_t> ramp(std::size_t frames, int start) {
    std::vector<int16_t> samples;
    for (std::size_t i = 0; i < frames; ++i) {
        samples.push_back(static_cast<int16_t>((start + static_cast<int>(i)) % 30000));
        samples.push_back(static_cast<int16_t>(-((start + static_cast<int>(i)) % 30000)));
    }
    return samples;
}

// A player on a mixer run frame by frame, as headless runs do.
struct FrameRun {
    std::shared_ptr<CMixer> mixer = std::make_shared<CMixer>(44100);
    uint32_t now = 1000;
    std::vector<int16_t> output;
    CFrameClockOutput clock{mixer, [this](const int16_t* stereo, std::size_t frames) {
                                output.insert(output.end(), stereo, stereo + 2 * frames);
                            }};
    CSoundPlayer player{mixer, [this] { return now; }};

    void frame() {
        player.update();
        clock.advanceFrame();
        now += 16;
    }
    std::size_t outputFrames() const { return output.size() / 2; }
};

} // namespace

TEST(Mixer, VolumeAndPanFollowTheAttenuationScale) {
    struct Case {
        int value, attenuation;
    };
    for (const Case c : {Case{1000, 0}, Case{500, -602}, Case{1, -6000}, Case{0, -10000}, Case{2000, 0}, Case{-3, -10000}})
        EXPECT_EQ(volumeToAttenuation(c.value), c.attenuation) << c.value;
    for (const Case c : {Case{0, 0}, Case{500, 602}, Case{-500, -602}, Case{-3, -3}, Case{999, 6000}, Case{1000, 10000},
                         Case{-1000, -10000}, Case{5000, 10000}})
        EXPECT_EQ(panToAttenuation(c.value), c.attenuation) << c.value;
}

TEST(Mixer, LevelsPansAndClipping) {
    auto mixer = std::make_shared<CMixer>(44100);
    auto voice = mixer->addVoice({44100, 16, 2}, 400);
    const std::vector<int16_t> loud = steady(2, 100, 20000);
    voice->write(0, reinterpret_cast<const uint8_t*>(loud.data()), 400);
    voice->start(false);
    std::vector<int16_t> out(200);
    struct Case {
        int volume, pan;
        double left, right;
    };
    for (const Case c : {Case{1000, 0, 20000, 20000}, Case{500, 0, 10000, 10000}, Case{500, 1000, 0, 10000},
                         Case{1000, -1000, 20000, 0}, Case{1000, -500, 20000, 10000}, Case{0, 0, 0, 0}}) {
        voice->setLevels(c.volume, c.pan);
        mixer->mix(out.data(), 100);
        // Within 0.5 dB: the scale is in hundredths of a decibel, rounded.
        EXPECT_NEAR(out[0], c.left, c.left * 0.06 + 0.5) << c.volume << " " << c.pan;
        EXPECT_NEAR(out[1], c.right, c.right * 0.06 + 0.5) << c.volume << " " << c.pan;
    }
    // Two loud voices clip instead of wrapping round.
    auto second = mixer->addVoice({44100, 16, 2}, 400);
    second->write(0, reinterpret_cast<const uint8_t*>(loud.data()), 400);
    second->start(false);
    voice->setLevels(1000, 0);
    mixer->mix(out.data(), 100);
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[199], 32767);
    EXPECT_FALSE(mixer->addVoice({44100, 24, 2}, 600));
    EXPECT_FALSE(mixer->addVoice({44100, 16, 3}, 600));
}

TEST(Player, AMono22050HzSoundPlaysForTheRightLengthAtTheOutputRate) {
    FrameRun run;
    const std::size_t frames = 22050 / 2; // half a second
    ASSERT_FALSE(run.player.init(MemorySound::make(22050, 1, steady(1, frames, 8000)), 0));
    ASSERT_FALSE(run.player.play(false));
    for (int i = 0; i < 90; ++i) run.frame();
    std::size_t heard = 0;
    for (std::size_t i = 0; i < run.outputFrames(); ++i)
        if (run.output[2 * i] != 0) heard = i + 1;
    EXPECT_NEAR(static_cast<double>(heard), 2.0 * frames, 2);
    EXPECT_EQ(run.output[2 * 1000], 8000); // both channels from the mono sample
    EXPECT_EQ(run.output[2 * 1000 + 1], 8000);
}

TEST(Player, ASoundPlayedOnceFinishesAfterItsPaddedTail) {
    for (int buffer : {100, 250, -1}) {
        FrameRun run;
        const std::size_t length = 10000; // frames
        ASSERT_FALSE(run.player.init(MemorySound::make(44100, 2, ramp(length, 1)), buffer));
        std::size_t finishedAt = 0;
        run.player.setFinishCallback([&] { finishedAt = run.outputFrames(); });
        ASSERT_FALSE(run.player.play(false));
        EXPECT_EQ(run.player.state(), ISoundPlayer::PlayingOnce);
        EXPECT_EQ(run.player.startTime(), 1000u);
        for (int i = 0; i < 120 && finishedAt == 0; ++i) run.frame();
        ASSERT_NE(finishedAt, 0u) << buffer;
        EXPECT_EQ(run.player.state(), ISoundPlayer::Stopped);
        EXPECT_EQ(run.player.startTime(), 0u);
        // Everything was heard, then silence; the callback came only once it had been.
        const std::vector<int16_t> expected = ramp(length, 1);
        ASSERT_GE(run.output.size(), expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), run.output.begin())) << buffer;
        EXPECT_TRUE(std::all_of(run.output.begin() + static_cast<std::ptrdiff_t>(expected.size()), run.output.end(),
                                [](int16_t v) { return v == 0; }));
        EXPECT_GE(finishedAt, length) << buffer;
        if (buffer > 0) {
            // Streaming: the half holding the end has been played through, and not much more.
            const std::size_t half = static_cast<std::size_t>(44100 * buffer / 1000);
            const std::size_t halfEnd = (length / half + 1) * half;
            EXPECT_GE(finishedAt + 735, halfEnd) << buffer;
            EXPECT_LE(finishedAt, halfEnd + half + 735) << buffer;
        }
    }
}

TEST(Player, AnIntroPlaysOnceAndTheLoopPartRepeatsSampleExactly) {
    const std::vector<int16_t> intro = ramp(3000, 20000), loop = ramp(7001, 1);
    for (int buffer : {50, 0, -1}) {
        FrameRun run;
        ASSERT_FALSE(run.player.init(std::make_shared<PartedSound>(44100, intro, loop), buffer));
        ASSERT_FALSE(run.player.play(true));
        EXPECT_EQ(run.player.state(), ISoundPlayer::PlayingLooped);
        for (int i = 0; i < 60; ++i) run.frame();
        std::vector<int16_t> expected = intro;
        while (expected.size() < run.output.size()) expected.insert(expected.end(), loop.begin(), loop.end());
        expected.resize(run.output.size());
        EXPECT_TRUE(expected == run.output) << "buffer " << buffer;
    }
}

TEST(Player, AStalledFrameThreadLeavesNoGapInTheDevicesOutput) {
    // A device pulls 512 frames at a time; the frame thread refills every 1/60 s, except for a
    // 300 ms stall a second in.
    auto mixer = std::make_shared<CMixer>(44100);
    CSoundPlayer player(mixer, [] { return 1000u; });
    const std::vector<int16_t> music = ramp(44100 * 9, 5); // longer than the ring
    ASSERT_FALSE(player.init(MemorySound::make(44100, 2, music), 0));
    ASSERT_FALSE(player.play(false));
    std::vector<int16_t> output(2 * 44100 * 6);
    std::size_t nextUpdate = 0;
    for (std::size_t at = 0; at < output.size() / 2; at += 512) {
        const bool stalled = at >= 44100 && at < 44100 + 44100 * 3 / 10;
        if (at >= nextUpdate && !stalled) {
            player.update();
            nextUpdate += 735;
        }
        mixer->mix(output.data() + 2 * at, std::min<std::size_t>(512, output.size() / 2 - at));
    }
    EXPECT_TRUE(std::equal(output.begin(), output.end(), music.begin()));
}

TEST(Player, BadInitialisationAndReplays) {
    FrameRun run;
    EXPECT_TRUE(run.player.init(nullptr, 0));
    EXPECT_TRUE(run.player.play(false));
    // An absurd buffer is held to a minute a half; a tiny one still makes a ring.
    ASSERT_FALSE(run.player.init(MemorySound::make(44100, 2, ramp(100, 1)), 100000000));
    EXPECT_EQ(run.player.halfBytes(), 60u * 44100 * 4);
    ASSERT_FALSE(run.player.init(MemorySound::make(44100, 2, ramp(100, 1)), 1));
    EXPECT_EQ(run.player.halfBytes(), 44u * 4);
    ASSERT_FALSE(run.player.play(true));
    for (int i = 0; i < 3; ++i) run.frame();
    // Playing again starts from the beginning.
    run.output.clear();
    ASSERT_FALSE(run.player.play(false));
    run.frame();
    const std::vector<int16_t> expected = ramp(44, 1);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), run.output.begin()));
    run.player.stop();
    EXPECT_EQ(run.player.state(), ISoundPlayer::Stopped);
}

TEST(Player, SilenceIsEndless) {
    CSoundPlayer::CSilence silence;
    std::vector<uint8_t> buffer(1001, 7);
    EXPECT_EQ(silence.read(buffer.data(), buffer.size()), 1000);
    EXPECT_EQ(buffer[999], 0);
    EXPECT_EQ(buffer[1000], 7);
    EXPECT_EQ(silence.dataLength(), 176400u);
}

// A loop played from a place in it (a page gone back to) goes on exactly as if it had played
// that long: inside the first pass, and rounds later in the loop part.
TEST(Player, ALoopPlayedFromAPlaceSoundsAsIfItHadPlayedThatLong) {
    const std::vector<int16_t> intro = ramp(3000, 20000), loop = ramp(7001, 1);
    std::vector<int16_t> heard = intro;
    while (heard.size() < 2 * 44100 * 3) heard.insert(heard.end(), loop.begin(), loop.end());
    for (uint32_t from : {0u, 50u, 1000u}) {
        FrameRun run;
        ASSERT_FALSE(run.player.init(std::make_shared<PartedSound>(44100, intro, loop), 50));
        ASSERT_FALSE(run.player.playFrom(true, from));
        EXPECT_EQ(run.player.startTime(), run.now - from);
        for (int i = 0; i < 30; ++i) run.frame();
        const std::size_t skipped = std::size_t{from} * 44100 / 1000 * 2;
        const std::vector<int16_t> expected(heard.begin() + static_cast<std::ptrdiff_t>(skipped),
                                            heard.begin() + static_cast<std::ptrdiff_t>(skipped + run.output.size()));
        EXPECT_TRUE(expected == run.output) << "from " << from;
    }
}
