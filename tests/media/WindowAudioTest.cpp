// Sound in a window goes through the audio device. SDL's disk driver stands in for a sound
// card: it pulls from the mixer in real time and writes what it got to a file. The program
// runs under xvfb-run and skips without a display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "media/WaveFixture.h"
#include "support/RunProgram.h"
#include "support/TempGameFolder.h"

using namespace kadrell::test;

TEST(WindowAudio, MusicPlaysThroughTheDeviceWithoutGaps) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    TempGameFolder folder;
    folder.write("game/system.ini", "[WINDOWS]\nCHARSET=UTF-8\n");
    folder.write("game/tone.wav", makeWave(44100, 2, 16, steady(2, 44100 * 4, 10000)));
    folder.write("game/main.iet", "[splay file=tone.wav gain=500]\n[wait time=1000]\n[exit]\n");
    const std::string raw = (folder.path() / "device.raw").string();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    const ProgramResult result = runBuiltProgram("src/kadrell", {(folder.path() / "game").string()});
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    ASSERT_EQ(result.exitStatus, 0) << result.output;
    const std::string bytes = folder.read("device.raw");
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    // From the first sound on, the tone at half volume without a gap, for most of a second.
    std::size_t first = 0;
    while (first < samples.size() && samples[first] == 0) ++first;
    ASSERT_LT(first, samples.size()) << "nothing was heard";
    EXPECT_LT(first / 2, 44100u / 2); // it started within half a second
    std::size_t steadyRun = 0;
    while (first + steadyRun < samples.size() && samples[first + steadyRun] == 5000) ++steadyRun;
    EXPECT_GT(steadyRun / 2, 44100u * 7 / 10);
}
