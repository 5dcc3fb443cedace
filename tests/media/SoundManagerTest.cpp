// The sound manager: ids, gains multiplied into the volume, fades and pan moves as tweens,
// master volume, mute and the lazy reclaim of finished sounds.
#include <gtest/gtest.h>

#include "data/file/CFile.h"
#include "media/CFrameClockOutput.h"
#include "media/CSoundLoaders.h"
#include "media/CSoundManager.h"
#include "media/CSoundPlayer.h"
#include "media/WaveFixture.h"
#include "support/TempGameFolder.h"
#include "tween/CTweenRegistry.h"

using namespace kadrell;
using namespace kadrell::test;

namespace {

// Members initialise in declaration order, so the mixer exists before the output and player
// factory that take it, and the set exists before both managers. The two managers share one player
// factory, one set and one tween registry.
class SoundManager : public ::testing::Test {
protected:
    SoundManager() {
        // tone.wav is 44100 stereo frames at 44100 Hz, one second. short.wav is 100 frames, so it
        // ends within the first frame or two.
        folder.write("tone.wav", makeWave(44100, 2, 16, steady(2, 44100, 10000)));
        folder.write("short.wav", makeWave(44100, 2, 16, steady(2, 100, 10000)));
    }
    // One frame 1/60 s later: tweens, refills, mixing.
    void frame() {
        // 1000 / 60 is 16 in integer division, so every expected value below counts 16 ms steps.
        // Tweens move before the managers update and the mixer runs.
        now += 1000 / 60;
        tweens.updateTweens(now);
        bgm.update();
        se.update();
        output.advanceFrame();
    }
    // The result of find is dereferenced unchecked, so this suits only ids that still exist.
    int volumeOf(CSoundManager& manager, int32_t id) { return manager.find(id)->player->volume(); }

    TempGameFolder folder;
    uint32_t now = 1000;
    CTweenRegistry tweens;
    std::shared_ptr<CMixer> mixer = std::make_shared<CMixer>(44100);
    CFrameClockOutput output{mixer};
    CSoundPlayerFactory players{mixer, [this] { return now; }};
    CSoundLoaders loaders{std::make_shared<CFileFactory>()};
    CSoundManagerSet managers;
    CSoundManager bgm{managers, players, loaders, tweens};
    CSoundManager se{managers, players, loaders, tweens};
};

} // namespace

TEST_F(SoundManager, IdsGrowAndUnknownOnesAreIgnored) {
    // A failed create returns 0 and uses up no id, since the next create still gets 1.
    EXPECT_EQ(bgm.create("missing.ogg", 0), 0);
    const int32_t first = bgm.create("tone.wav", 0);
    // The name without an extension still resolves to a file.
    const int32_t second = se.create("tone", 0);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1); // each manager counts its own
    EXPECT_EQ(bgm.create("tone.wav", 0), 2);
    // play returns true for an unknown id and false once a sound starts. The calls after it on id
    // 99 change nothing, and gain reports -1.
    EXPECT_TRUE(bgm.play(99, 0, true));
    bgm.stop(99, 100);
    bgm.setGain(99, 0, 10, 0);
    bgm.setPan(99, 10, 100);
    EXPECT_EQ(bgm.gain(99, 0), -1);
}

TEST_F(SoundManager, GainsMultiplyIntoTheVolume) {
    const int32_t id = se.create("tone.wav", 0);
    ASSERT_FALSE(se.play(id, 0, true));
    EXPECT_EQ(volumeOf(se, id), 1000);
    se.setMasterVolume(500);
    EXPECT_EQ(volumeOf(se, id), 500);
    se.setGain(id, CSoundManager::kAttributeGain, 500, 0);
    se.setGain(id, CSoundManager::kChannelGain, 333, 0);
    EXPECT_EQ(volumeOf(se, id), 83); // 500 × 0.5 × 0.333 = 83.25
    se.setMuted(true);
    // Mute forces 0 but the master volume is still stored, so a later change takes effect on
    // unmute.
    EXPECT_EQ(volumeOf(se, id), 0);
    se.setMasterVolume(1000); // applied once unmuted
    EXPECT_EQ(volumeOf(se, id), 0);
    se.setMuted(false);
    // 1000 × 500/1000 × 333/1000 is 166.5, which comes out as 167.
    EXPECT_EQ(volumeOf(se, id), 167);
}

TEST_F(SoundManager, FadesInAndOutOverTheirTime) {
    const int32_t id = bgm.create("tone.wav", 0);
    // A 1000 ms fade-in starts from volume 0.
    ASSERT_FALSE(bgm.play(id, 1000, true));
    EXPECT_EQ(volumeOf(bgm, id), 0);
    // A tween takes its first step in the frame after it starts: 29 steps of 16 ms.
    for (int i = 0; i < 30; ++i) frame();
    // 29 steps × 16 ms = 464 ms of 1000, so the volume is 464.
    EXPECT_EQ(volumeOf(bgm, id), 464);
    for (int i = 0; i < 40; ++i) frame();
    // 69 steps are 1104 ms, past the fade's end, so the volume holds at full.
    EXPECT_EQ(volumeOf(bgm, id), 1000);
    bgm.stop(id, 500);
    for (int i = 0; i < 15; ++i) frame();
    // 14 steps are 224 ms of a 500 ms fade-out, 2 per ms: 1000 − 448 = 552, still looping.
    EXPECT_EQ(volumeOf(bgm, id), 1000 - 14 * 16 * 2);
    EXPECT_EQ(bgm.find(id)->player->state(), ISoundPlayer::PlayingLooped);
    // 34 steps after stop are 544 ms, past the 500 ms fade.
    for (int i = 0; i < 20; ++i) frame();
    // Stopped at the end of the fade, and only reclaimed by the next create.
    ASSERT_TRUE(bgm.find(id));
    EXPECT_EQ(bgm.find(id)->player->state(), ISoundPlayer::Stopped);
    // A create on another manager of the same set reclaims bgm's stopped sound.
    se.create("tone.wav", 0);
    EXPECT_FALSE(bgm.find(id));
}

TEST_F(SoundManager, ANewChangeOnAKeyStopsTheTweenOnIt) {
    const int32_t id = se.create("tone.wav", 0);
    se.play(id, 0, true);
    // Key 0 starts falling toward 0 over 1000 ms.
    se.setGain(id, 0, 0, 1000);
    for (int i = 0; i < 30; ++i) frame();
    se.setGain(id, 0, 800, 0); // the running tween must not pull it back down
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_EQ(se.gain(id, 0), 800);
    se.setPan(id, -1000, 600);
    for (int i = 0; i < 20; ++i) frame();
    // Pan starts at 0; 19 steps are 304 ms of 600, and −304000 / 600 truncates to −506.
    EXPECT_EQ(se.find(id)->player->pan(), -19 * 16 * 1000 / 600);
    for (int i = 0; i < 20; ++i) frame();
    // 39 steps are 624 ms, past 600, so the pan stays at its target.
    EXPECT_EQ(se.find(id)->player->pan(), -1000);
    se.setPan(id, 300, 0);
    // A time of 0 sets the pan at once, without a frame.
    EXPECT_EQ(se.find(id)->player->pan(), 300);
}

TEST_F(SoundManager, StoppingAtOnceDropsTheSoundAndItsTweens) {
    const int32_t id = se.create("tone.wav", 0);
    // The 2000 ms fade-in registers a tween that the immediate stop leaves behind or drops.
    se.play(id, 2000, true);
    se.stop(id, 0);
    EXPECT_FALSE(se.find(id));
    for (int i = 0; i < 5; ++i) frame(); // the fade's tween finds nothing and does no harm
    EXPECT_EQ(tweens.size(), 0u);
}

TEST_F(SoundManager, FinishedSoundsAreReclaimedByTheNextCreate) {
    const int32_t id = se.create("short.wav", 0);
    int finished = 0;
    se.setFinishCallback(id, [&] { ++finished; });
    se.play(id, 0, false);
    // The bound of 300 frames ends the loop even if the callback never fires.
    for (int i = 0; i < 300 && finished == 0; ++i) frame();
    EXPECT_EQ(finished, 1);
    ASSERT_TRUE(se.find(id));
    bgm.create("short.wav", 0); // any manager of the set
    EXPECT_FALSE(se.find(id));
}

TEST_F(SoundManager, TweensOutliveTheirManagerSilently) {
    // The manager is on the heap so it can be destroyed while its fade tween is still registered.
    // The test passes if the frames run without a crash.
    auto manager = std::make_unique<CSoundManager>(managers, players, loaders, tweens);
    const int32_t id = manager->create("tone.wav", 0);
    manager->play(id, 1000, true);
    manager.reset();
    for (int i = 0; i < 5; ++i) frame();
}
