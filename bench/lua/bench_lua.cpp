// The cost of reaching the engine from Lua: one e:var read and one e:tag call, next to the same
// tag run as a script block; and pluto.persist of a 10,000-entry table next to a serializer
// written in plain Lua (no string.format).
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <filesystem>
#include <fstream>

#include "app/EngineTags.h"
#include "core/CDynamicVariables.h"
#include "core/Encoding.h"
#include "lua/CLua.h"
#include "lua/LuaSetup.h"
#include "lua/Pluto.h"
#include "input/CScriptedInputDevice.h"
#include "script/CKadrell.h"

using namespace kadrell;

namespace {

struct NoHost : IEngineHost {};

// An engine with Lua and the subsystem tags, booted on a script that only stops.
struct Engine {
    Engine() {
        folder = std::filesystem::temp_directory_path() / "kadrell-bench-lua";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "main.iet") << "[stop]\n";
        std::filesystem::current_path(folder);
        setEngineEncoding(TextEncoding::Utf8);
        CDynamicVariables::instance().setString("ini.Boot", "main.iet");
        bindSubsystemTags(engine);
        lua = &installLua(engine);
        engine.reset(false);
        engine.variables().SetInt("f.x", 7);
        lua->pushEngineObject();
        lua_setglobal(lua->state(), "e");
    }
    // Loads `code` as a function of one argument, the number of iterations.
    void prepare(const char* code) {
        luaL_loadstring(lua->state(), code);
        lua_setglobal(lua->state(), "__bench");
    }
    void runLoop(benchmark::State& state) {
        for (auto _ : state) {
            lua_getglobal(lua->state(), "__bench");
            lua_pushinteger(lua->state(), 1000);
            if (lua_pcall(lua->state(), 1, 0, 0) != 0) {
                state.SkipWithError(lua_tostring(lua->state(), -1));
                lua_pop(lua->state(), 1);
                return;
            }
        }
        state.SetItemsProcessed(state.iterations() * 1000);
    }

    std::filesystem::path folder;
    CScriptedInputDevice device;
    NoHost host;
    CKadrell engine{device, device, host, 1};
    CLua* lua = nullptr;
};

void BM_LuaVarRead(benchmark::State& state) {
    Engine engine;
    engine.prepare("local n = ... for i = 1, n do local v = e:var('f.x') end");
    engine.runLoop(state);
}
BENCHMARK(BM_LuaVarRead);

void BM_LuaTagCall(benchmark::State& state) {
    Engine engine;
    engine.prepare("local n = ... for i = 1, n do e:tag{'var', name = 'f.y', data = '1'} end");
    engine.runLoop(state);
}
BENCHMARK(BM_LuaTagCall);

// The same tag as script blocks run by the executor: a frame runs a thousand of them.
void BM_ScriptTagCall(benchmark::State& state) {
    Engine engine;
    std::string script = "*top\n";
    for (int i = 0; i < 1000; ++i) script += "[var name=f.y data=1]\n";
    std::ofstream(engine.folder / "blocks.iet") << script << "[stop]\n";
    uint32_t now = 1000;
    for (auto _ : state) {
        engine.engine.jump("blocks.iet", "top");
        engine.engine.forceStatus(CKadrell::Running);
        engine.engine.frame(now += 16);
    }
    if (engine.engine.variables().GetString("f.y") != "1") state.SkipWithError("the blocks did not run");
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ScriptTagCall);

struct BareLua {
    BareLua() {
        luaL_openlibs(L);
        openPluto(L);
        luaL_dostring(L,
                      "data = {}\n"
                      "for i = 1, 10000 do data[i] = {id = i, name = 'item' .. i, weight = i / 7, done = i % 2 == 0} end\n"
                      // A plain serializer written in Lua, the kind a game would carry.
                      "function serialize(v, out)\n"
                      "  local t = type(v)\n"
                      "  if t == 'table' then\n"
                      "    out[#out + 1] = '{'\n"
                      "    for k, x in pairs(v) do\n"
                      "      out[#out + 1] = '['; serialize(k, out); out[#out + 1] = ']='\n"
                      "      serialize(x, out); out[#out + 1] = ','\n"
                      "    end\n"
                      "    out[#out + 1] = '}'\n"
                      "  elseif t == 'string' then out[#out + 1] = '\"' .. v:gsub('[\"\\\\\\n]', '\\\\%0') .. '\"'\n"
                      "  else out[#out + 1] = tostring(v) end\n"
                      "end\n");
    }
    ~BareLua() { lua_close(L); }
    void run(benchmark::State& state, const char* code) {
        luaL_loadstring(L, code);
        const int function = lua_gettop(L);
        for (auto _ : state) {
            lua_pushvalue(L, function);
            if (lua_pcall(L, 0, 0, 0) != 0) {
                state.SkipWithError(lua_tostring(L, -1));
                return;
            }
        }
    }
    lua_State* L = luaL_newstate();
};

void BM_PlutoPersist10k(benchmark::State& state) {
    BareLua lua;
    lua.run(state, "local s = pluto.persist({}, data)");
}
BENCHMARK(BM_PlutoPersist10k)->Unit(benchmark::kMillisecond);

void BM_LuaSerializer10k(benchmark::State& state) {
    BareLua lua;
    lua.run(state, "local out = {} serialize(data, out) local s = table.concat(out)");
}
BENCHMARK(BM_LuaSerializer10k)->Unit(benchmark::kMillisecond);

void BM_PlutoUnpersist10k(benchmark::State& state) {
    BareLua lua;
    luaL_dostring(lua.L, "saved = pluto.persist({}, data)");
    lua.run(state, "local t = pluto.unpersist({}, saved)");
}
BENCHMARK(BM_PlutoUnpersist10k)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
