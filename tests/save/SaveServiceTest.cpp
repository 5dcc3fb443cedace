// The save service inside a running engine: the waits that save by themselves, the Lua hooks,
// the debug skip's rebuild through memory, a save made during a transition, edited and damaged
// files, and what a load brings back of message layers and links.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "app/CEngineGraphics.h"
#include "app/CEngineSound.h"
#include "app/EngineTags.h"
#include "core/CDynamicVariables.h"
#include "core/Encoding.h"
#include "save/CSaveService.h"
#include "data/serial/CSerializer.h"
#include "save/SaveContainer.h"
#include "graphics/CSurface.h"
#include "input/CKadrellKeyConfig.h"
#include "input/CScriptedInputDevice.h"
#include "script/CKadrell.h"
#include "media/WaveFixture.h"
#include "support/AppEngineFixture.h"
#include "support/EditedSave.h"
#include "support/TempGameFolder.h"
#include "text/tags/CBacklogService.h"
#include "text/tags/CMessageLayers.h"
#include "text/tags/CTextService.h"

namespace kadrell {
namespace {

namespace fs = std::filesystem;

// A Lua stand-in: hooks named "broken" fail, the others succeed; every call is counted.
class FakeLua : public ILuaService {
public:
    bool callHook(const std::string& function, std::string& error) override {
        ++calls[function];
        if (function != "broken") return true;
        error = "it broke";
        return false;
    }
    std::map<std::string, int> calls;
};

// Counts the debug server's starts.
class FakeDebug : public IDebugService {
public:
    bool startServer(uint16_t, const std::string&) override {
        ++starts;
        return true;
    }
    int starts = 0;
};

class Engine : public test::AppEngineFixture {
protected:
    void start(const std::string& main) {
        folder.write("main.iet", main);
        for (const auto& [name, text] : files) folder.write(name, text);
        build(true);
        installBacklog(*engine, graphics->stage(), *graphics->messageLayers());
        auto fake = std::make_unique<FakeLua>();
        lua = fake.get();
        engine->services().lua = std::move(fake);
        auto fakeDebug = std::make_unique<FakeDebug>();
        debug = fakeDebug.get();
        engine->services().debug = std::move(fakeDebug);
        ASSERT_FALSE(engine->reset(false));
    }
    bool saved(const std::string& name) const { return fs::exists(folder.path() / "saves" / name); }
    std::vector<uint8_t> savedBytes(const std::string& name) const {
        const std::string bytes = folder.read("saves/" + name);
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
    CMessageLayers& messageLayers() { return dynamic_cast<CTextService&>(*engine->services().text).layers(); }
    uint32_t pixel(int x, int y) {
        CSurface shown;
        graphics->draw();
        graphics->renderer().captureFrame(shown);
        return static_cast<uint32_t>(shown.getPixel({x, y})) & 0xFFFFFF;
    }
    std::size_t logged(const std::string& text) const {
        std::size_t count = 0;
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
        return count;
    }

    std::map<std::string, std::string> files;
    FakeLua* lua = nullptr;
    FakeDebug* debug = nullptr;
};

TEST_F(Engine, AutosaveModesDecideWhatTheWaitsWrite) {
    const struct {
        const char* allow;
        bool slot;
    } cases[] = {{"2", true}, {"1", false}, {"0", false}, {"7", false}};
    for (const auto& c : cases) {
        TearDown();
        fs::remove_all(folder.path() / "saves");
        start(std::string("[autosave allow=") + c.allow + "]\n[var name=g.changed data=1]\n[@]\n");
        frames(2);
        EXPECT_EQ(saved("autosave.dat"), c.slot) << c.allow;
        EXPECT_TRUE(saved("saveg.dat")) << c.allow; // a global changed
        EXPECT_EQ(save->autosaveMode(), c.allow[0] == '7' ? 0 : c.allow[0] - '0');
    }
}

TEST_F(Engine, LuaHooksRunAroundSavingAndABrokenOneIsDropped) {
    start("[save file=a.dat]\n[save file=b.dat]\n[stop]\n");
    engine->onSave = "broken";
    engine->onLoad = "loaded";
    frames(2);
    EXPECT_EQ(lua->calls["broken"], 1); // called once, then dropped
    EXPECT_TRUE(saved("a.dat") && saved("b.dat"));
    EXPECT_NE(log.find("[Lua] onSave broken: it broke"), std::string::npos) << log;
    ASSERT_FALSE(save->Load(false, "b.dat"));
    EXPECT_EQ(lua->calls["loaded"], 1);
    EXPECT_EQ(engine->onLoad, "loaded"); // the slot's own hook names came back with it
}

TEST_F(Engine, KeyConfigurationAndModesTravelWithTheSlot) {
    start("[automode allow=1]\n[skip allow=0]\n[hide allow=0 window=a,b]\n[@]\n");
    frames(1);
    engine->keyConfig().setKeySets({{CKadrellKeyConfig::RoleDecide, {65, 66}}});
    const CMemory memory = save->saveToMemory();
    engine->keyConfig().setDefaults();
    engine->setHideEnabled(true);
    ASSERT_FALSE(save->restoreFromMemory(memory));
    EXPECT_EQ(engine->keyConfig().keySets().at(CKadrellKeyConfig::RoleDecide), (std::set<int>{65, 66}));
    EXPECT_EQ(engine->status(), CKadrell::ClickWait);
    // Auto mode stays allowed: the player can switch it on after the load.
    engine->automode(true, false);
    EXPECT_TRUE(engine->autoMode());
}

// A slot whose container and tables are sound but whose fields break part way is refused, and
// the game goes on as it was instead of half restored.
TEST_F(Engine, ASlotBrokenPartWayLeavesTheGameAsItWas) {
    start("[var name=f.keep data=1]\n[lyc id=bg width=64 height=48 color=0000FF]\n[flip]\n[@]\n");
    frames(2);
    const int32_t index = engine->caret().index;
    struct Caret {
        void save(CSerializer& s) const {
            s.putString(1, "elsewhere.iet");
            s.putInt(2, 40);
        }
    };
    CSerializer broken = CSerializer::writer(false);
    broken.putInt(5, 2);
    broken.putObject(3, Caret{});
    broken.putU32(36, 0xFFFFFFFF); // a macro list claiming four billion names
    const std::vector<uint8_t> file = encodeSaveFile(SaveKind::Slot, broken.finish());
    folder.write("saves/bad.dat", file);

    EXPECT_TRUE(save->Load(false, "bad.dat"));
    EXPECT_EQ(engine->variables().GetString("f.keep"), "1");
    EXPECT_EQ(engine->caret().file, "main.iet");
    EXPECT_EQ(engine->caret().index, index);
    EXPECT_EQ(engine->status(), CKadrell::ClickWait);
    EXPECT_EQ(save->autosaveMode(), 0);
    frames(1);
    CSurface shown;
    graphics->draw();
    graphics->renderer().captureFrame(shown);
    EXPECT_EQ(static_cast<uint32_t>(shown.getPixel({5, 5})) & 0xFFFFFF, 0x0000FFu);
}

// [load] with a type brings the loaded scene in with that transition; a failed load does not
// start one, the script simply goes on.
TEST_F(Engine, LoadWithATypeEndsInItsTransition) {
    start("[lyc id=bg width=64 height=48 color=FF0000]\n[flip]\n[save file=s.dat]\n"
          "[load file=missing.dat type=1 time=500]\n[var name=f.missed data=1]\n"
          "[load file=s.dat type=1 time=500]\n[stop]\n");
    frames(1);
    ASSERT_TRUE(saved("s.dat"));
    // Loaded: the position after the save, the variables of then, and the transition running.
    EXPECT_EQ(engine->status(), CKadrell::TransitionWait);
    EXPECT_EQ(engine->caret().index, 3);
    EXPECT_EQ(engine->variables().Find("f.missed"), nullptr);
}

// A transition cannot go on after a load: the game resumes in the status it had before it.
TEST_F(Engine, ASaveDuringATransitionResumesWithoutIt) {
    start("[autosave allow=2]\n[lyc id=bg width=64 height=48 color=FF0000]\n"
          "[trans type=1 time=1000]\n[var name=f.after data=1]\n[stop]\n");
    frames(1);
    ASSERT_EQ(engine->status(), CKadrell::TransitionWait);
    ASSERT_TRUE(saved("autosave.dat"));
    // Kept aside: the stop at the end saves again.
    fs::copy_file(folder.path() / "saves/autosave.dat", folder.path() / "saves/during.dat");
    frames(100); // the transition ends, the script runs on
    ASSERT_FALSE(save->Load(false, "during.dat"));
    EXPECT_EQ(engine->status(), CKadrell::Running);
    frames(1);
    EXPECT_EQ(engine->variables().GetString("f.after"), "1");
}

// The debug skip ends by a save into memory and its restore, which rebuilds the scene from the
// records: the layers are shown although no transition ran while skipping.
TEST_F(Engine, TheDebugSkipRebuildsTheSceneThroughMemory) {
    start("[lyc id=bg width=64 height=48 color=00FF00]\n[trans type=1 time=500]\n"
          "[var name=f.a data=1]\n[@]\n[var name=f.b data=2]\n[stop]\n");
    engine->setDebugSkipTarget(4);
    frames(3);
    EXPECT_FALSE(engine->isDebugSkipping());
    EXPECT_EQ(engine->variables().GetString("f.b"), "2");
    frames(1);
    CSurface frame;
    graphics->draw();
    graphics->renderer().captureFrame(frame);
    EXPECT_EQ(static_cast<uint32_t>(frame.getPixel({5, 5})) & 0xFFFFFF, 0x00FF00u);
}

// ---- edited and damaged files ----

// A scene whose slot holds a record of every kind: a page with a font change and a link, the
// line-breaking settings, a layer with a property and a click handler, a looping music and a
// looping effect, a key handler, and a page in the backlog with ruby. The placeholders fila,
// filb and filc are handlers the edits below turn into "file".
class EditedSlot : public Engine {
protected:
    void SetUp() override {
        folder.write("loop.wav", test::makeWave(22050, 1, 16, test::sine(22050, 1, 22050, 440, 8000)));
        folder.write("victim.txt", "keep me");
        start("[var name=f.keep data=1]\n[lyc id=bg width=64 height=48 color=0000FF]\n[flip]\n"
              "[chgmsg id=msg]\n[prohibit head=x]\n[indent pair=()]\n[ruby text=a]b[/ruby]\n[rp]\n"
              "[font command=delete file=victim.txt]\n[link label=*l handler=fila]Hi[/link]\n"
              "[lyprop id=bg left=0]\n[setonclick id=bg handler=filb command=delete file=victim.txt]\n"
              "[setonpush key=65 handler=filc command=delete file=victim.txt]\n"
              "[splay file=loop.wav server=20123]\n[seplay id=c file=loop.wav loop=1]\n"
              "[save file=s1.dat]\n[stop]\n*l\n[stop]\n");
        frames(2);
        ASSERT_TRUE(saved("s1.dat"));
        index = engine->caret().index;
    }
    // Nothing ran and the game is as it was.
    void expectUntouched(const std::string& what) {
        EXPECT_TRUE(fs::exists(folder.path() / "victim.txt")) << what;
        EXPECT_EQ(debug->starts, 0) << what;
        EXPECT_EQ(var("f.keep"), "1") << what;
        EXPECT_EQ(engine->caret().file, "main.iet") << what;
        EXPECT_EQ(engine->caret().index, index) << what;
        EXPECT_EQ(engine->status(), CKadrell::Stopped) << what;
        EXPECT_EQ(pixel(5, 5), 0x0000FFu) << what;
    }

    int32_t index = 0;
};

TEST_F(EditedSlot, TheSlotAsWrittenLoads) {
    engine->variables().SetString("f.keep", "2");
    EXPECT_FALSE(save->Load(false, "s1.dat")) << log;
    EXPECT_EQ(var("f.keep"), "1");
    EXPECT_EQ(debug->starts, 0);
}

// The attack of a shared save: two renames of the same length made a load delete a file and
// start the debug server. Every record refuses what the engine never writes into it, and a
// handler never names a tag that reaches outside the game.
TEST_F(EditedSlot, ARecordHoldingWhatTheEngineNeverWritesThereIsRefused) {
    const struct {
        std::vector<std::pair<std::string, std::string>> renames;
        const char* refusal;
    } cases[] = {
        {{{"font", "file"}, {"splay", "debug"}}, "a page record holds [file]"},
        {{{"splay", "debug"}}, "the music record holds [debug]"},
        {{{"seplay", "unison"}}, "a sound channel record holds [unison]"},
        {{{"lyprop", "lysave"}}, "a layer record holds [lysave]"},
        {{{"prohibit", "httppost"}}, "a prohibit record holds [httppost]"},
        {{{"indent", "unison"}}, "an indent record holds [unison]"},
        {{{"ruby", "file"}}, "a backlog page holds [file]"},
        {{{"fila", "file"}}, "a page record holds [link handler=file]"},
        {{{"filb", "file"}}, "a layer record holds [setonclick handler=file]"},
        {{{"filc", "file"}}, "an event handler holds [setonpush handler=file]"},
    };
    const std::vector<uint8_t> slot = savedBytes("s1.dat");
    for (const auto& c : cases) {
        const std::string what = c.renames.front().first + "->" + c.renames.front().second;
        folder.write("saves/edited.dat", test::renameInSave(slot, c.renames));
        log.clear();
        EXPECT_TRUE(save->Load(false, "edited.dat")) << what;
        EXPECT_EQ(logged("cannot load edited.dat: " + std::string(c.refusal)), 1u) << what << "\n" << log;
        expectUntouched(what);
    }
}

// The same slot copied over system.dat ran at every start; now the start refuses it, and so
// does a load of it under the global file's name.
TEST_F(EditedSlot, ASlotInPlaceOfTheGlobalOrSystemFileRunsNothing) {
    const std::vector<uint8_t> slot = test::renameInSave(savedBytes("s1.dat"), {{"font", "file"}, {"splay", "debug"}});
    folder.write("saves/system.dat", slot);
    start("[var name=f.keep data=1]\n[lyc id=bg width=64 height=48 color=0000FF]\n[flip]\n[stop]\n");
    frames(2);
    EXPECT_EQ(logged("cannot load system.dat: holds a slot, not the system file"), 1u) << log;
    folder.write("saves/saveg.dat", slot);
    EXPECT_TRUE(save->Load(false, "saveg.dat"));
    EXPECT_EQ(logged("cannot load saveg.dat: holds a slot, not the global file"), 1u) << log;
    EXPECT_TRUE(fs::exists(folder.path() / "victim.txt"));
    EXPECT_EQ(debug->starts, 0);
    EXPECT_EQ(var("f.keep"), "1");
    EXPECT_EQ(pixel(5, 5), 0x0000FFu);
}

// Damaged files say so once, naming the file; a missing one is a first start and says nothing.
TEST_F(Engine, DamagedFilesAreLoggedOnceByName) {
    std::mt19937 random(7);
    std::vector<uint8_t> noise(600);
    for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
    start("[var name=g.a data=1]\n[save file=s.dat]\n[stop]\n");
    frames(1);
    const std::vector<uint8_t> global = savedBytes("saveg.dat");
    folder.write("saves/system.dat", noise);
    folder.write("saves/saveg.dat", std::vector<uint8_t>(global.begin(), global.begin() + global.size() / 2));
    folder.write("saves/empty.dat", std::string());
    start("[load file=empty.dat]\n[load file=missing.dat]\n[stop]\n");
    frames(1);
    for (const char* name : {"system.dat", "saveg.dat", "empty.dat"})
        EXPECT_EQ(logged("cannot load " + std::string(name) + ": not a save file, or damaged"), 1u) << name << "\n" << log;
    EXPECT_EQ(logged("missing.dat"), 0u) << log;
}

// A slot cut short and compressed again passes the container's checks, but holds no whole game:
// the load fails and the game goes on as it was, instead of starting over with nothing.
TEST_F(Engine, ASlotCutShortIsAFailedLoadThatChangesNothing) {
    start("[var name=f.keep data=1]\n[lyc id=bg width=64 height=48 color=0000FF]\n[flip]\n"
          "[save file=s.dat]\n[stop]\n");
    frames(2);
    const int32_t index = engine->caret().index;
    const std::vector<uint8_t> whole = savedBytes("s.dat");
    const auto stream = decodeSaveFile(CMemory(whole))->stream.size();
    for (std::size_t keep : {std::size_t{0}, std::size_t{4}, stream / 3, stream / 2, stream - 5}) {
        folder.write("saves/cut.dat", test::cutSave(whole, keep));
        log.clear();
        EXPECT_TRUE(save->Load(false, "cut.dat")) << keep;
        EXPECT_EQ(logged("cannot load cut.dat: damaged"), 1u) << keep << "\n" << log;
        EXPECT_EQ(var("f.keep"), "1") << keep;
        EXPECT_EQ(engine->caret().index, index) << keep;
        EXPECT_EQ(engine->status(), CKadrell::Stopped) << keep;
        EXPECT_EQ(pixel(5, 5), 0x0000FFu) << keep;
    }
}

// ---- what a load brings back ----

// A layered message layer keeps the font its page began with through a load: place, colour
// and size.
TEST_F(Engine, ALayeredMessageLayerKeepsItsFont) {
    for (const char* layered : {"0", "1"}) {
        TearDown();
        fs::remove_all(folder.path() / "saves");
        start(std::string("[chgmsg id=msg layered=") + layered + "]\n" +
              "[font left=10 top=8 color=FF0000 size=20]\n[rp]\nHi\n[save file=s.dat]\n[stop]\n");
        frames(2);
        ASSERT_TRUE(saved("s.dat")) << layered;
        messageLayers().find("msg")->layer->setProperty(CTextLayer::CProperty());
        ASSERT_FALSE(save->Load(false, "s.dat")) << layered;
        const CTextLayer::CProperty& property = messageLayers().find("msg")->layer->getProperty();
        EXPECT_FLOAT_EQ(property.left, 10) << layered;
        EXPECT_FLOAT_EQ(property.top, 8) << layered;
        EXPECT_EQ(property.color, 0xFF0000u) << layered;
        EXPECT_EQ(property.size, 20) << layered;
    }
}

// A link keeps the file it was written in: a game saved from a key handler's macro loads with
// the caret in the macro file, and the link still finds its label.
TEST_F(Engine, ALinkWorksAfterLoadingASaveMadeInAMacro) {
    files["macro.iet"] = "*quicksave\n[save file=q.dat]\n[return]\n";
    start("[setonpush key=83 handler=quicksave]\n[chgmsg id=msg]\n[link label=yes]Yes[/link]\n[stop]\n"
          "*yes\n[var name=f.yes data=1]\n[stop]\n");
    frames(2);
    device.setKeyDown(83, true);
    frames(1);
    device.setKeyDown(83, false);
    frames(2);
    ASSERT_TRUE(saved("q.dat")) << log;
    ASSERT_FALSE(save->Load(false, "q.dat")) << log;
    ASSERT_EQ(engine->caret().file, "macro.iet");
    frames(2);
    CLinkableTextLayer& text = *messageLayers().find("msg")->layer;
    ASSERT_EQ(text.links().size(), 1u);
    text.links()[0]->chars()[0]->pressed = true;
    frames(3);
    EXPECT_EQ(var("f.yes"), "1") << log;
}

} // namespace
} // namespace kadrell
