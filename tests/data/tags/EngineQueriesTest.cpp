// The var tag's questions about the running engine, asked by a script in a headless engine with
// the real stage, sound and installed fonts.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "app/CEngineGraphics.h"
#include "app/CEngineSound.h"
#include "app/EngineTags.h"
#include "core/CDynamicVariables.h"
#include "core/Encoding.h"
#include "input/CScriptedInputDevice.h"
#include "media/WaveFixture.h"
#include "script/CKadrell.h"
#include "support/AppEngineFixture.h"
#include "support/TempGameFolder.h"

namespace kadrell {
namespace {

// Uses the fixture's `folder`, `build`, `engine`, `var`, `has` and `log`.
class EngineQueries : public test::AppEngineFixture {
protected:
    // Writes the script as main.iet next to a silent beep.wav, builds the engine, resets it and
    // runs one frame so the script runs to its stop.
    void run(const std::string& main) {
        folder.write("main.iet", main);
        // 44100 zero samples at 44100 Hz, one channel and 16 bits: one second of silence.
        const std::vector<int16_t> silence(44100, 0);
        const std::vector<uint8_t> wave = test::makeWave(44100, 1, 16, silence);
        std::ofstream(folder.path() / "beep.wav", std::ios::binary)
            .write(reinterpret_cast<const char*>(wave.data()), static_cast<std::streamsize>(wave.size()));
        build(false);
        // `reset` gives false on success.
        ASSERT_FALSE(engine->reset(false));
        engine->frame(1000);
    }
};

TEST_F(EngineQueries, ScreenAndWindow) {
    run("[var name=f.w system=screen_width]\n[var name=f.h system=screen_height]\n"
        "[var name=f.full system=fullscreen]\n[var name=f.min system=minimize]\n[stop]\n");
    // 64 by 48 is the fixture's screen size.
    EXPECT_EQ(var("f.w"), "64");
    EXPECT_EQ(var("f.h"), "48");
    EXPECT_EQ(var("f.full"), "0");
    EXPECT_EQ(var("f.min"), "0");
}

TEST_F(EngineQueries, LayerInfoOfOneLayerAndOfAll) {
    run("[lyc id=bg width=64 height=48 color=FF0000]\n"
        "[lyprop id=bg left=10 top=5 alpha=127.5 xscale=150 yscale=50 rotate=30.7]\n"
        "[lyc id=fg width=8 height=6 color=00FF00]\n"
        "[lyprop id=fg visible=0]\n"
        "[var name=f.bg system=get_layer_info id=bg]\n"
        "[var name=f.none system=get_layer_info id=nothing]\n"
        "[var name=f.all system=get_layer_info]\n"
        "[var name=f.map system=get_layer_info style=map]\n"
        "[stop]\n");
    // Fractions are dropped, not rounded: alpha 127.5 reads "127" and rotate 30.7 reads "30".
    const std::pair<const char*, const char*> expected[] = {
        {"f.bg.left", "10"},   {"f.bg.top", "5"},     {"f.bg.width", "64"},  {"f.bg.height", "48"},
        {"f.bg.alpha", "127"}, {"f.bg.xscale", "150"}, {"f.bg.yscale", "50"}, {"f.bg.rotate", "30"},
        {"f.bg.layermode", "0"}, {"f.bg.negative", "0"}, {"f.bg.grayscale", "0"}, {"f.bg.visible", "1"},
    };
    // The engine log is printed with each failure.
    for (const auto& [name, value] : expected) EXPECT_EQ(var(name), value) << name << "\n" << log;
    // An unknown layer id sets no variables.
    EXPECT_FALSE(has("f.none.left"));
    // Without an id, size holds the layer count and each layer's values sit under its index, in
    // creation order.
    EXPECT_EQ(var("f.all.size"), "2");
    EXPECT_EQ(var("f.all.0.id"), "bg");
    EXPECT_EQ(var("f.all.1.id"), "fg");
    EXPECT_EQ(var("f.all.1.visible"), "0");
    EXPECT_EQ(var("f.all.1.width"), "8");
    // With style=map, the values sit under the layer id and not under an index.
    EXPECT_EQ(var("f.map.bg.left"), "10");
    EXPECT_EQ(var("f.map.fg.id"), "fg");
    EXPECT_FALSE(has("f.map.0.left"));
}

TEST_F(EngineQueries, SoundInfoOfAChannelOfAnUnknownOneAndOfAll) {
    run("[seplay id=voice file=beep.wav loop=1 gain=500 pan=-300]\n"
        "[var name=f.s system=get_sound_info id=voice]\n"
        "[var name=f.q system=get_sound_info id=never]\n"
        "[var name=f.all system=get_sound_info]\n"
        "[stop]\n");
    // The log shows why the channel did not start.
    EXPECT_EQ(var("f.s.playing"), "1") << log;
    EXPECT_EQ(var("f.s.gain"), "500");
    EXPECT_EQ(var("f.s.pan"), "-300");
    // An unknown channel only reports playing as 0.
    EXPECT_EQ(var("f.q.playing"), "0");
    EXPECT_FALSE(has("f.q.gain"));
    EXPECT_EQ(var("f.all.playing"), "0"); // no music
    // Each sound channel is listed under an index, its values next to the music's playing value.
    EXPECT_EQ(var("f.all.size"), "1");
    EXPECT_EQ(var("f.all.0.id"), "voice");
    EXPECT_EQ(var("f.all.0.gain"), "500");
}

TEST_F(EngineQueries, InstalledFonts) {
    run("[var name=f.all system=get_font]\n[var name=f.mono system=get_font monospace=1]\n"
        "[var name=f.vertical system=get_font vertical=1]\n[stop]\n");
    // Scans family.0 through family.(size - 1) for an exact name.
    const auto listed = [this](const std::string& family, const std::string& name) {
        const int size = std::stoi(var(family + ".size"));
        for (int k = 0; k < size; ++k)
            if (var(family + "." + std::to_string(k)) == name) return true;
        return false;
    };
    // The fonts the build installs.
    EXPECT_TRUE(listed("f.all", "DejaVu Sans"));
    EXPECT_TRUE(listed("f.all", "DejaVu Sans Mono"));
    EXPECT_TRUE(listed("f.mono", "DejaVu Sans Mono"));
    // monospace=1 leaves out the proportional face.
    EXPECT_FALSE(listed("f.mono", "DejaVu Sans"));
    // Vertical faces are listed only when asked for, and then only they: the Japanese ones
    // the build installs have them.
    EXPECT_TRUE(listed("f.vertical", "@IPAGothic"));
    // Vertical faces carry an "@" before the family name, and the vertical list holds no plain
    // names.
    EXPECT_FALSE(listed("f.vertical", "IPAGothic"));
    EXPECT_FALSE(listed("f.vertical", "@DejaVu Sans"));
    EXPECT_FALSE(listed("f.all", "@IPAGothic"));
}

} // namespace
} // namespace kadrell
