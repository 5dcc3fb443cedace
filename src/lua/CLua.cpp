#include "lua/CLua.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "core/Encoding.h"
#include "core/EngineMessages.h"
#include "lua/LuaEngineFunctions.h"
#include "lua/Pluto.h"
#include "script/CKadrell.h"

#ifndef __EMSCRIPTEN__ // a page in a browser has no sockets
extern "C" int luaopen_socket_core(lua_State* L);
#endif

namespace kadrell {

using namespace messages;

namespace {

// Reached by an error outside every protected call. The engine makes no such call that can
// fail, but any allocation may once Lua's memory is at its limit: that one fails the tag at
// work (the tag dispatch turns bad_alloc into the tag's error). Lua has reset its stack by
// then. For anything else Lua ends the process after this returns.
int panic(lua_State* L) {
    if (lua_status(L) == LUA_ERRMEM) throw std::bad_alloc();
    const char* text = lua_tostring(L, -1);
    std::fprintf(stderr, "Lua panic: %s\n", text ? text : "(no message)");
    return 0;
}

// Lua's allocator with a ceiling: past it an allocation fails, and Lua raises its "not enough
// memory" error in the script, which its caller sees like any other error.
void* allocate(void* ud, void* block, std::size_t oldSize, std::size_t newSize) {
    auto& memory = *static_cast<CLua::Memory*>(ud);
    if (newSize == 0) {
        std::free(block);
        memory.used -= oldSize;
        return nullptr;
    }
    if (newSize > oldSize && newSize - oldSize > memory.limit - std::min(memory.used, memory.limit))
        return nullptr;
    void* moved = std::realloc(block, newSize);
    if (moved) memory.used = memory.used - oldSize + newSize;
    return moved;
}

std::string errorText(lua_State* L) {
    const char* text = lua_tostring(L, -1);
    std::string error = text ? text : "(error object is not a string)";
    lua_pop(L, 1);
    return error;
}

void openSocketCore([[maybe_unused]] lua_State* L) {
#ifndef __EMSCRIPTEN__
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaded");
    lua_pushcfunction(L, luaopen_socket_core);
    lua_pushstring(L, "socket.core");
    lua_call(L, 1, 1);
    // `require "socket"` from the library's own Lua files finds the core already open.
    lua_setfield(L, -2, "socket.core");
    lua_pop(L, 2);
#endif
}

} // namespace

CLua::CLua(CKadrell& engine, ILuaEnvironment* environment)
    : m_engine(engine), m_environment(environment ? environment : &m_idleEnvironment),
      m_tagFilter(LUA_NOREF), m_eventFilter(LUA_NOREF), m_logFilter(LUA_NOREF),
      m_engineObject(LUA_NOREF) {
    m_state = lua_newstate(allocate, &m_memory);
    if (!m_state) throw std::bad_alloc();
    lua_atpanic(m_state, panic);
    luaL_openlibs(m_state);
    createEngineObject(*this);
    m_engineObject = luaL_ref(m_state, LUA_REGISTRYINDEX);
    openPluto(m_state);
    openSocketCore(m_state);
}

CLua::~CLua() { lua_close(m_state); }

void CLua::pushEngineObject() { lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_engineObject); }

void CLua::replaceReference(int& reference, int stackIndex) {
    luaL_unref(m_state, LUA_REGISTRYINDEX, reference);
    reference = LUA_NOREF;
    if (stackIndex == 0) return;
    lua_pushvalue(m_state, stackIndex);
    reference = luaL_ref(m_state, LUA_REGISTRYINDEX);
}

bool CLua::protectedCall(int arguments, int results, std::string& error) {
    if (lua_pcall(m_state, arguments, results, 0) == 0) return false;
    error = errorText(m_state);
    return true;
}

bool CLua::runCode(const std::string& code) {
    // The chunk is named after its own text, so errors quote the start of it.
    if (luaL_loadbuffer(m_state, code.data(), code.size(), code.c_str()) != 0) {
        m_response = errorText(m_state);
        return true;
    }
    return protectedCall(0, 0, m_response);
}

bool CLua::pushFunctionByName(const std::string& name) {
    const TextEncoding encoding = engineEncoding();
    lua_pushvalue(m_state, LUA_GLOBALSINDEX);
    std::size_t start = 0;
    for (;;) {
        std::size_t end = start;
        while (end < name.size() && name[end] != '.') end += characterLengthAt(encoding, name, end);
        if (end > name.size()) end = name.size();
        // Raw lookups: a metamethod that failed here would be outside any protected call.
        if (!lua_istable(m_state, -1)) break;
        lua_pushlstring(m_state, name.data() + start, end - start);
        lua_rawget(m_state, -2);
        lua_remove(m_state, -2);
        if (end >= name.size()) {
            if (lua_isfunction(m_state, -1)) return true;
            break;
        }
        start = end + 1;
    }
    lua_pop(m_state, 1);
    return false;
}

bool CLua::callByName(const std::string& name, const Attributes* attributes) {
    if (!pushFunctionByName(name)) {
        m_response = engineText(kLuaFunctionNotFound);
        return true;
    }
    pushEngineObject();
    if (attributes) {
        lua_createtable(m_state, 0, static_cast<int>(attributes->size()));
        for (const auto& [key, value] : *attributes) {
            lua_pushlstring(m_state, value.data(), value.size());
            lua_setfield(m_state, -2, key.c_str());
        }
    }
    return protectedCall(attributes ? 2 : 1, 0, m_response);
}

bool CLua::callHookWith(const std::string& function, const std::string* file, std::string& error) {
    Attributes attributes;
    if (file) attributes.emplace("file", *file);
    if (!callByName(function, file ? &attributes : nullptr)) return true;
    error = m_response;
    return false;
}

bool CLua::callHook(const std::string& function, std::string& error) {
    return callHookWith(function, nullptr, error);
}

bool CLua::callSaveHook(const std::string& function, const std::string& file, std::string& error) {
    return callHookWith(function, &file, error);
}

void CLua::pushAttributes(const CScriptBlock& block) {
    lua_createtable(m_state, 0, static_cast<int>(block.attributes().size()));
    for (const auto& [key, value] : block.attributes()) {
        lua_pushlstring(m_state, key.data(), key.size());
        lua_pushlstring(m_state, value.data(), value.size());
        lua_rawset(m_state, -3);
    }
}

namespace {

// A filter's answer: a non-zero number (or true) means handled.
bool handledResult(lua_State* L) {
    const bool handled = lua_isboolean(L, -1) ? lua_toboolean(L, -1) != 0 : lua_tonumber(L, -1) != 0;
    lua_pop(L, 1);
    return handled;
}

} // namespace

bool CLua::filterTag(CScriptBlock& block) {
    if (m_tagFilter == LUA_NOREF) return false;
    lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_tagFilter);
    lua_pushlstring(m_state, block.name().data(), block.name().size());
    lua_rawget(m_state, -2);
    lua_remove(m_state, -2);
    if (!lua_isfunction(m_state, -1)) {
        lua_pop(m_state, 1);
        return false;
    }
    pushEngineObject();
    pushAttributes(block);
    if (protectedCall(2, 1, m_response)) {
        m_engine.log(1, "[Lua] TagFilter " + block.name() + ": " + m_response);
        return false;
    }
    return handledResult(m_state);
}

bool CLua::filterEvent(const CScriptBlock& block, bool& moved) {
    if (m_eventFilter == LUA_NOREF) return false;
    lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_eventFilter);
    pushEngineObject();
    lua_pushlstring(m_state, block.name().data(), block.name().size());
    pushAttributes(block);
    if (protectedCall(3, 1, m_response)) {
        m_engine.log(1, "[Lua] EventFilter " + block.name() + ": " + m_response);
        return false;
    }
    // No answer lets the engine run the handler as usual.
    if (lua_isnil(m_state, -1)) {
        lua_pop(m_state, 1);
        return false;
    }
    moved = handledResult(m_state);
    return true;
}

bool CLua::filterLog(const std::string& line) {
    // Lines the filter itself causes are not filtered again.
    if (m_logFilter == LUA_NOREF || m_inLogFilter) return false;
    m_inLogFilter = true;
    lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_logFilter);
    pushEngineObject();
    lua_pushlstring(m_state, line.data(), line.size());
    const bool failed = protectedCall(2, 1, m_response);
    m_inLogFilter = false;
    if (failed) {
        // Removed first: its own error must not be filtered by it.
        replaceReference(m_logFilter, 0);
        m_engine.log(1, "[Lua] LogFilter: " + m_response);
        return false;
    }
    return handledResult(m_state);
}

bool CLua::runChunk(const std::string& code, std::string& output) {
    m_response.clear();
    const bool failed = runCode(code);
    output = m_response;
    return !failed;
}

bool CLua::ScriptRunner::runChunk(const std::string& chunk, std::string& error) {
    if (!m_lua.runCode(chunk)) return false;
    error = m_lua.response();
    return true;
}

bool CLua::callerSource(std::string& file, int& line) {
    lua_Debug ar;
    if (lua_getstack(m_state, 1, &ar) == 0 || lua_getinfo(m_state, "Sl", &ar) == 0) return false;
    if (!ar.source || ar.source[0] != '@') return false;
    file = ar.source + 1;
    line = ar.currentline;
    return true;
}

std::string CLua::callerPosition() {
    std::string file;
    int line = 0;
    if (!callerSource(file, line)) return "Lua: ";
    return file + "(" + std::to_string(line) + "): ";
}

void CLua::reportError(std::string_view utf8Message, int level) {
    if (!m_engine.logger().enabled(level)) return;
    m_engine.log(level, callerPosition() + engineText(utf8Message));
}

} // namespace kadrell
