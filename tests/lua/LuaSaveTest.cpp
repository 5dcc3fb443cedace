// Lua state kept in save data the way a game keeps it: onSave persists it with pluto into a
// variable, onLoad brings it back, in a later run with a fresh Lua state.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <filesystem>

#include "app/CEngineGraphics.h"
#include "app/CEngineSound.h"
#include "app/EngineTags.h"
#include "core/CDynamicVariables.h"
#include "core/Encoding.h"
#include "lua/CLua.h"
#include "lua/LuaSetup.h"
#include "save/CSaveService.h"
#include "input/CScriptedInputDevice.h"
#include "script/CKadrell.h"
#include "support/AppEngineFixture.h"
#include "support/TempGameFolder.h"

namespace kadrell {
namespace {

// The hooks every run of the game installs.
const char* const kHooks =
    "[lua]\n"
    "function install(e)\n"
    "  e:setEventHandler{onSave = 'hooks.save', onLoad = 'hooks.load'}\n"
    "end\n"
    "hooks = {}\n"
    "function hooks.save(e, p)\n"
    "  e:tag{'var', name = 'lua_state', data = pluto.persist({[print] = 'print'}, state)}\n"
    "end\n"
    "function hooks.load(e, p)\n"
    "  state = pluto.unpersist({print = print}, e:var('lua_state'))\n"
    "end\n"
    "[/lua]\n"
    "[calllua function=install]\n";

class LuaSave : public test::AppEngineFixture {
protected:
    void start(const std::string& main) {
        folder.write("main.iet", kHooks + main);
        build(true);
        lua = &installLua(*engine);
        ASSERT_FALSE(engine->reset(false));
    }

    bool truth(const std::string& expression) {
        std::string output;
        EXPECT_TRUE(lua->runChunk("__t = (" + expression + ") and true or false", output)) << output;
        lua_getglobal(lua->state(), "__t");
        const bool value = lua_toboolean(lua->state(), -1) != 0;
        lua_pop(lua->state(), 1);
        return value;
    }

    CLua* lua = nullptr;
};

TEST_F(LuaSave, PersistedLuaStateSurvivesASaveAndALoadInALaterRun) {
    start("[lua]\n"
          "local n = 0\n"
          "local function bump() n = n + 1; return n end\n"
          "local function peek() return n end\n"
          "state = {bump = bump, peek = peek, log = print, items = {'a', 'b', nested = {deep = true}}}\n"
          "state.items.owner = state\n"
          "state.bump(); state.bump()\n"
          "[/lua]\n"
          "[save file=slot.dat]\n[stop]\n");
    frames(2);
    ASSERT_TRUE(std::filesystem::exists(folder.path() / "saves" / "slot.dat")) << log;

    // A new run: a fresh engine and Lua state, whose game has not built the state.
    start("[stop]\n");
    frames(1);
    EXPECT_TRUE(truth("state == nil"));
    ASSERT_FALSE(save->Load(false, "slot.dat")) << log;
    EXPECT_TRUE(truth("state ~= nil")) << log;
    EXPECT_TRUE(truth("state.peek() == 2 and state.bump() == 3 and state.peek() == 3"));
    EXPECT_TRUE(truth("state.items[1] == 'a' and state.items.nested.deep and state.items.owner == state"));
    EXPECT_TRUE(truth("state.log == print"));
    EXPECT_EQ(log.find("[Lua]"), std::string::npos) << log;
}

} // namespace
} // namespace kadrell
