// The sound tags inside the engine: what they remember for save data, voices on the page
// record, skippable effects, and auto mode held by a synchronised channel.
#include <gtest/gtest.h>

#include "app/CEngineSound.h"
#include "app/EngineTags.h"
#include "media/WaveFixture.h"
#include "media/tags/CKadrellSound.h"
#include "script/EngineFixture.h"

using namespace kadrell;
using namespace kadrell::test;

namespace {

// step runs the engine's frame, where scripts execute, before the sound subsystem's frame.
class SoundRecords : public EngineFixture {
protected:
    SoundRecords() {
        bindSubsystemTags(engine); // the var tag
        // Each file is one second of stereo at 44100 Hz, so neither ends during a test.
        folder.write("tone.wav", makeWave(44100, 2, 16, steady(2, 44100, 1000)));
        folder.write("second.wav", makeWave(44100, 2, 16, steady(2, 44100, 1000)));
    }
    void step(int n = 1) {
        for (int i = 0; i < n; ++i) {
            frame();
            sound.advanceFrame();
        }
    }
    CKadrellSound& service() { return sound.service(); }

    CEngineSound sound{engine, nullptr};
};

} // namespace

TEST_F(SoundRecords, LoopingBlocksAreRememberedAndFollowTheirChanges) {
    // The final long wait holds the script, so one step runs every sound tag before it.
    boot("[splay file=tone.wav gain=800]\n[sfade gain=300 time=100]\n[span pan=-200]\n"
         "[seplay id=a file=tone.wav loop=1]\n[seplay id=b file=tone.wav]\n[sefade id=a gain=200]\n"
         "[sepan id=b pan=50]\n[wait time=100000]\n");
    step();
    ASSERT_TRUE(service().bgmRecord());
    EXPECT_EQ(service().bgmRecord()->get("file"), "tone.wav");
    // The record holds the fade's target of 300 at once, even though the 100 ms fade has not
    // finished.
    EXPECT_EQ(service().bgmRecord()->get("gain"), "300");
    EXPECT_EQ(service().bgmRecord()->get("pan"), "-200");
    // Both channels have an entry, including b, whose entry is empty.
    ASSERT_EQ(service().channelRecords().size(), 2u);
    EXPECT_EQ(service().channelRecords()["a"].get("gain"), "200");
    EXPECT_TRUE(service().channelRecords()["b"].empty()); // played once: nothing to restart

    // Replayed quietly (a game being loaded), the blocks play but change no record.
    CScriptBlock replay("splay");
    replay.set("file", "second.wav");
    replay.set("loop", "0");
    // A second argument of true runs the block quietly.
    engine.execute(replay, true);
    EXPECT_EQ(service().bgmRecord()->get("file"), "tone.wav");

    CScriptBlock once("splay");
    once.set("file", "second.wav");
    once.set("loop", "0");
    // Played for real, a non-looping splay clears the music record, since nothing needs
    // restarting.
    engine.execute(once, false);
    EXPECT_FALSE(service().bgmRecord());
    CScriptBlock crossFade("sxfade");
    crossFade.set("file", "tone.wav");
    crossFade.set("time", "10");
    engine.execute(crossFade, false);
    ASSERT_TRUE(service().bgmRecord()); // the cross-fade loops by default
    CScriptBlock stop("sstop");
    engine.execute(stop, false);
    EXPECT_FALSE(service().bgmRecord());
    CScriptBlock stopSe("sestop");
    stopSe.set("id", "a");
    engine.execute(stopSe, false);
    // sestop removes the channel's entry instead of leaving it empty.
    EXPECT_EQ(service().channelRecords().count("a"), 0u);
}

TEST_F(SoundRecords, VoicesGoOnThePageRecordAndSkippableEffectsAreSkipped) {
    std::vector<std::string> page;
    // The recorder receives each block put on the page; here it keeps only their names.
    service().setPageRecorder([&](const CScriptBlock& block) { page.push_back(block.name()); });
    boot("[voice id=v file=tone.wav]\n[/voice]\n[wait time=100000]\n");
    step();
    EXPECT_EQ(page, (std::vector<std::string>{"voice", "/voice"}));
    EXPECT_TRUE(service().isPlayingOnce("v"));
    CScriptBlock quiet("voice");
    quiet.set("id", "w");
    quiet.set("file", "tone.wav");
    engine.execute(quiet, true); // a page being rebuilt: not heard again
    // The quiet voice neither starts a channel nor adds to the page.
    EXPECT_FALSE(service().hasChannel("w"));
    EXPECT_EQ(page.size(), 2u);

    // Skip mode is on from here. The same block is run twice, differing only in its skippable
    // attribute.
    engine.commandSkip(true, true);
    CScriptBlock skippable("seplay");
    skippable.set("id", "s");
    skippable.set("file", "tone.wav");
    skippable.set("skippable", "1");
    engine.execute(skippable, false);
    EXPECT_FALSE(service().hasChannel("s"));
    skippable.set("skippable", "0");
    engine.execute(skippable, false);
    EXPECT_TRUE(service().hasChannel("s"));
}

TEST_F(SoundRecords, ASynchronisedChannelHoldsAutoModeWhileItPlaysOnce) {
    // 22050 frames at 44100 Hz play for half a second.
    folder.write("half.wav", makeWave(44100, 2, 16, steady(2, 22050, 1000)));
    // s.automodewait sets 100 ms, and syncse=v ties each @ in auto mode to channel v while it
    // plays once.
    boot("[var name=s.automodewait data=100]\n[automode syncse=v]\n[exec command=automode mode=1]\n"
         "[seplay id=v file=half.wav buffer=100]\n@\n[var name=f.next data=1]\n"
         "[seplay id=v file=half.wav loop=1]\n@\n[var name=f.last data=1]\n[wait time=100000]\n");
    step(20);
    EXPECT_FALSE(has("f.next")); // 100 ms passed, but the effect still plays
    step(40);
    EXPECT_EQ(var("f.next"), "1");
    step(10);
    // After the looping seplay, the @ ends by auto mode's wait alone.
    EXPECT_EQ(var("f.last"), "1"); // a looping sound does not hold auto mode
}

TEST_F(SoundRecords, WaitsOnAChannelEndWithItsSoundOrAfterTheirTime) {
    folder.write("half.wav", makeWave(44100, 2, 16, steady(2, 22050, 1000)));
    // wait se=nothing continues at once because no such channel exists. With time=200, the wait
    // ends after 200 ms even though the sound is still playing.
    boot("[wait se=nothing]\n[var name=f.a data=1]\n[seplay id=v file=half.wav buffer=100]\n"
         "[wait se=v time=200]\n[var name=f.b data=1]\n[wait se=v]\n[var name=f.c data=1]\n"
         "[setonsoundfinish id=missing label=x]\n[delonsoundfinish id=missing]\n[wait time=100000]\n");
    step();
    EXPECT_EQ(var("f.a"), "1");
    EXPECT_FALSE(has("f.b"));
    step(12);
    EXPECT_FALSE(has("f.b"));
    step(2);
    // f.b is set by the 200 ms limit, while the half-second sound is still playing.
    EXPECT_EQ(var("f.b"), "1");
    EXPECT_FALSE(has("f.c"));
    step(30);
    // The plain wait se=v ends only with the sound.
    EXPECT_EQ(var("f.c"), "1");
}

TEST_F(SoundRecords, NothingIsHeardWhileTheDebuggerSkipsButTheRecordsFollow) {
    boot("[wait time=100000]\n");
    step();
    // With a debug skip target set, sounds are not started but their records are still written.
    engine.setDebugSkipTarget(1000);
    CScriptBlock music("splay");
    music.set("file", "tone.wav");
    engine.execute(music, false);
    CScriptBlock effect("seplay");
    effect.set("id", "a");
    effect.set("file", "tone.wav");
    effect.set("loop", "1");
    engine.execute(effect, false);
    EXPECT_EQ(service().bgm().size(), 0u);
    EXPECT_FALSE(service().hasChannel("a"));
    ASSERT_TRUE(service().bgmRecord());
    EXPECT_EQ(service().channelRecords().count("a"), 1u);
    // Clearing the target lets the same music block start a player again.
    engine.setDebugSkipTarget(0);
    engine.execute(music, false);
    EXPECT_EQ(service().bgm().size(), 1u);
}
