// The save service inside a running engine: the waits that save by themselves, the Lua hooks,
// the debug skip's rebuild through memory, and a save made during a transition.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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
#include "support/AppEngineFixture.h"
#include "support/TempGameFolder.h"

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

class Engine : public test::AppEngineFixture {
protected:
    void start(const std::string& main) {
        folder.write("main.iet", main);
        for (const auto& [name, text] : files) folder.write(name, text);
        build(true);
        auto fake = std::make_unique<FakeLua>();
        lua = fake.get();
        engine->services().lua = std::move(fake);
        ASSERT_FALSE(engine->reset(false));
    }
    bool saved(const std::string& name) const { return fs::exists(folder.path() / "saves" / name); }

    std::map<std::string, std::string> files;
    FakeLua* lua = nullptr;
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

} // namespace
} // namespace kadrell
