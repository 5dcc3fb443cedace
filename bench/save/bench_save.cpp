// Saving and loading a game in the middle of a full scene: the slot's size, the time to write
// it (serializing and compressing, then the synced file), and the time to load it with the
// scene's rebuild. Rollback: the cost of keeping a page start, of stepping back one, and the
// memory the demo's pages take with ROLLBACK=100.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "app/CEngineGraphics.h"
#include "app/CEngineSound.h"
#include "app/EngineTags.h"
#include "app/SystemIni.h"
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
    // The scene above in a folder of its own, or (`demo`) the demo game with ROLLBACK=100.
    explicit Scene(bool demo = false) {
        std::string pattern = (fs::temp_directory_path() / "kadrell-bench-save-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
        m_previous = fs::current_path();
        CDynamicVariables& settings = CDynamicVariables::instance();
        if (demo) {
            fs::current_path(KADRELL_DEMO_DIR);
            loadSystemIni(settings);
            settings.setString("GameDataPath", KADRELL_DEMO_DIR);
        } else {
            fs::current_path(m_path);
            std::ofstream(m_path / "main.iet") << kScene;
            std::ofstream(m_path / "macro.iet") << "*inside\n[@]\n[return]\n";
            std::error_code ignored;
            fs::copy_file(kSound, m_path / "bgm.ogg", ignored);
            setEngineEncoding(TextEncoding::Utf8);
            settings.setString("ini.Boot", "main.iet");
            settings.setInt("ini.Width", 320);
            settings.setInt("ini.Height", 240);
            settings.setString("GameDataPath", m_path.string());
        }
        settings.setString("SaveDataPath", m_path.string());
        settings.setInt("ini.Rollback", 100);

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
        for (int i = 0; i < 30; ++i) frame();
    }
    void frame() { m_engine->frame(m_now += 16); }
    // Plays the demo on, a click every 20 frames, by turns where the title's button and the
    // first link are, until `pages` page starts are kept.
    void readDemo(std::size_t pages) {
        for (int i = 0; m_save->rollback().size() < pages && i < 100000; ++i) {
            const bool click = i % 20 == 0;
            // A pointer that moves, or a layer made under it would not see it.
            m_device.setCursor((i / 20) % 2 ? TPoint<int>{120 + i % 2, 462} : TPoint<int>{400 + i % 2, 452});
            m_device.setKeyDown(1, click);
            frame();
        }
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
        TRect<int> getClientRect() const override {
            const CDynamicVariables& settings = CDynamicVariables::instance();
            return {0, 0, settings.getInt("ini.Width"), settings.getInt("ini.Height")};
        }
    };
    fs::path m_path, m_previous;
    CScriptedInputDevice m_device;
    NoHost m_host;
    Window m_window;
    std::unique_ptr<CKadrell> m_engine;
    std::unique_ptr<CEngineGraphics> m_graphics;
    std::unique_ptr<CEngineSound> m_sound;
    CSaveService* m_save = nullptr;
    uint32_t m_now = 1000;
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

// A page start with rollback on: the in-memory slot of the moment, kept.
void RollbackKeepPage(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) scene.save().rollback().pageStarted();
    state.counters["page_bytes"] = static_cast<double>(scene.save().rollback().bytes()) /
                                   static_cast<double>(scene.save().rollback().size() + 1);
}
BENCHMARK(RollbackKeepPage)->Unit(benchmark::kMicrosecond);

// One page back: the engine reset, the scene rebuilt from the kept slot, the music put back.
void RollbackOnePage(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        state.PauseTiming();
        scene.save().rollback().pageStarted();
        scene.save().rollback().pageStarted();
        state.ResumeTiming();
        if (!scene.save().rollback().rollBack(1)) state.SkipWithError("no rollback");
    }
    if (scene.engine().status() != CKadrell::ClickWait) state.SkipWithError("not at the wait");
}
BENCHMARK(RollbackOnePage)->Unit(benchmark::kMicrosecond);

// The demo read on until 100 pages are kept (several rounds of the story): their memory.
void RollbackDemoHundredPages(benchmark::State& state) {
    Scene scene(true);
    scene.readDemo(100);
    if (scene.save().rollback().size() < 100)
        state.SkipWithError(("the demo kept only " + std::to_string(scene.save().rollback().size()) +
                             " pages, at " + scene.engine().caret().file + ":" +
                             std::to_string(scene.engine().caret().index))
                                .c_str());
    for (auto _ : state) benchmark::DoNotOptimize(scene.save().rollback().bytes());
    state.counters["kept_pages"] = static_cast<double>(scene.save().rollback().size());
    state.counters["total_bytes"] = static_cast<double>(scene.save().rollback().bytes());
}
BENCHMARK(RollbackDemoHundredPages)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
