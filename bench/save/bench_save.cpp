// Saving and loading a game in the middle of a full scene: the slot's size, the time to write
// it (serializing and compressing, then the synced file), and the time to load it with the
// scene's rebuild.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "app/CEngineGraphics.h"
#include "app/CEngineSound.h"
#include "app/EngineTags.h"
#include "core/CDynamicVariables.h"
#include "core/Encoding.h"
#include "save/CSaveService.h"
#include "input/CScriptedInputDevice.h"
#include "script/CKadrell.h"

using namespace kadrell;
namespace fs = std::filesystem;

namespace {

const fs::path kSound = "/usr/share/sounds/freedesktop/stereo/bell.oga";

// Layers with a finished and an endless tween, an animation, music and an effect, variables,
// two message layers mid-page with ruby and fonts, a call with a local frame.
const char* kScene =
    "[lyc id=bg width=320 height=240 color=203040]\n"
    "[lyc id=box width=32 height=32 color=FF0000]\n[lyprop id=box left=4 top=4]\n"
    "[lytween id=box param=top from=4 to=100 time=50]\n"
    "[lyc id=spin width=40 height=16 color=00FF00]\n"
    "[lytween id=spin param=left from=30 to=200 time=400 loop=-1]\n"
    "[lyc id=a width=16 height=16 color=0000FF]\n[lysave id=a file=frame.png]\n"
    "[anime mode=init id=ani file=frame.png loop=1]\n[anime mode=add id=ani file=frame.png time=100]\n"
    "[anime mode=end id=ani time=200]\n"
    "[splay file=bgm.ogg loop=1]\n[seplay id=rain file=bgm.ogg loop=1]\n"
    "[var name=f.a data=1]\n[var name=g.b data=2]\n[var name=f.text data=\"some words\"]\n"
    "[chgmsg id=top layered=1]\n"
    "[font face=\"IPAGothic\" size=16 color=FFFF00 left=0 top=0 width=320 height=100]\n"
    "The first lines of a page[ruby text=ruby]with[/ruby] ruby on it.\n"
    "[chgmsg id=bottom]\n"
    "[font face=\"IPAGothic\" size=14 left=0 top=120 width=320 height=100]\n[font color=FF00FF]\n"
    "A second message layer, mid-page.\n"
    "[flip]\n[inside local=5]\n";

class Scene {
public:
    Scene() {
        std::string pattern = (fs::temp_directory_path() / "kadrell-bench-save-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
        m_previous = fs::current_path();
        fs::current_path(m_path);
        std::ofstream(m_path / "main.iet") << kScene;
        std::ofstream(m_path / "macro.iet") << "*inside\n[@]\n[return]\n";
        std::error_code ignored;
        fs::copy_file(kSound, m_path / "bgm.ogg", ignored);
        setEngineEncoding(TextEncoding::Utf8);
        CDynamicVariables& settings = CDynamicVariables::instance();
        settings.setString("ini.Boot", "main.iet");
        settings.setInt("ini.Width", 320);
        settings.setInt("ini.Height", 240);
        settings.setString("GameDataPath", m_path.string());
        settings.setString("SaveDataPath", m_path.string());

        m_engine = std::make_unique<CKadrell>(m_device, m_device, m_host, 1);
        bindSubsystemTags(*m_engine);
        m_graphics = std::make_unique<CEngineGraphics>(*m_engine, m_window);
        m_graphics->init();
        m_sound = std::make_unique<CEngineSound>(*m_engine, nullptr);
        auto save = std::make_unique<CSaveService>(*m_engine, m_graphics->saveData(), &m_sound->service());
        m_save = save.get();
        save->bindTags();
        m_engine->services().save = std::move(save);
        m_engine->reset(false);
        for (uint32_t frame = 0; frame < 30; ++frame) m_engine->frame(1000 + frame * 16);
    }
    ~Scene() {
        m_engine->services().save = std::make_unique<ISaveService>();
        m_sound.reset();
        m_graphics.reset();
        m_engine.reset();
        fs::current_path(m_previous);
        fs::remove_all(m_path);
    }
    CSaveService& save() { return *m_save; }
    CKadrell& engine() { return *m_engine; }
    fs::path path() const { return m_path; }

private:
    struct NoHost : IEngineHost {};
    struct Window : IRenderWindow {
        TRect<int> getClientRect() const override { return {0, 0, 320, 240}; }
    };
    fs::path m_path, m_previous;
    CScriptedInputDevice m_device;
    NoHost m_host;
    Window m_window;
    std::unique_ptr<CKadrell> m_engine;
    std::unique_ptr<CEngineGraphics> m_graphics;
    std::unique_ptr<CEngineSound> m_sound;
    CSaveService* m_save = nullptr;
};

void SlotInMemory(benchmark::State& state) {
    Scene scene;
    std::size_t size = 0;
    for (auto _ : state) size = scene.save().saveToMemory().size();
    state.counters["stream_bytes"] = static_cast<double>(size);
}
BENCHMARK(SlotInMemory)->Unit(benchmark::kMicrosecond);

// Serialized, compressed, written to a temporary file, synced and renamed.
void SaveSlotFile(benchmark::State& state) {
    Scene scene;
    for (auto _ : state)
        if (scene.save().Save(false, false, "bench.dat")) state.SkipWithError("save failed");
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(scene.path() / "bench.dat"));
}
BENCHMARK(SaveSlotFile)->Unit(benchmark::kMicrosecond);

// Read, checked, decompressed, the engine reset and the scene rebuilt: layers, text, sound.
void LoadSlotFile(benchmark::State& state) {
    Scene scene;
    if (scene.save().Save(false, false, "bench.dat")) state.SkipWithError("save failed");
    for (auto _ : state) {
        if (scene.save().Load(false, "bench.dat")) state.SkipWithError("load failed");
        if (scene.engine().status() != CKadrell::ClickWait) state.SkipWithError("not at the wait");
    }
}
BENCHMARK(LoadSlotFile)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
