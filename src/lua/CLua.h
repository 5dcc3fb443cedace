#pragma once
// The engine's one Lua 5.1 state: the standard libraries, the socket core and `pluto`, and the
// engine object whose methods are the engine functions (LuaEngineFunctions.cpp). The engine
// reaches Lua through hooks called by name, the tag, event and log filters, [lua] blocks of
// script files and the calllua tag.
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "lua/ILuaEnvironment.h"
#include "script/CScriptLoader.h"
#include "script/EngineServices.h"

struct lua_State;

namespace kadrell {

class CKadrell;

class CLua : public ILuaService {
public:
    using Attributes = std::map<std::string, std::string>;

    // Everything the Lua state allocates, and its ceiling: a script building a huge string
    // gets Lua's memory error instead of taking all the process has.
    struct Memory {
        std::size_t used = 0;
        std::size_t limit = kMemoryLimit;
    };
    static constexpr std::size_t kMemoryLimit = std::size_t{256} << 20;

    // The engine and the environment must outlive the state.
    explicit CLua(CKadrell& engine, ILuaEnvironment* environment = nullptr);
    ~CLua() override;
    CLua(const CLua&) = delete;
    CLua& operator=(const CLua&) = delete;

    lua_State* state() const { return m_state; }
    std::size_t memoryUsed() const { return m_memory.used; }
    void setMemoryLimit(std::size_t bytes) { m_memory.limit = bytes; }
    CKadrell& engine() { return m_engine; }
    ILuaEnvironment& environment() { return *m_environment; }

    // Set by setHttpResponse, replaced by the error text of a failed chunk or call.
    std::string& response() { return m_response; }

    // Loads `code` as one chunk named after itself and runs it; true on failure, with the
    // error text in response().
    bool runCode(const std::string& code);
    // Calls a global function, or one inside tables ("a.b.f"), with the engine object and,
    // when given, a table of the attributes; true on failure, with the error text in
    // response().
    bool callByName(const std::string& name, const Attributes* attributes = nullptr);

    // ILuaService.
    bool callHook(const std::string& function, std::string& error) override;
    // onSave and onLoad: the engine object and {file = name}.
    bool callSaveHook(const std::string& function, const std::string& file, std::string& error) override;
    bool filterTag(CScriptBlock& block) override;
    bool filterEvent(const CScriptBlock& block, bool& moved) override;
    bool filterLog(const std::string& line) override;
    bool runChunk(const std::string& code, std::string& output) override;
    std::string responseText() override { return m_response; }

    // The [lua] blocks of script files, run as each file loads.
    IScriptLuaRunner& scriptRunner() { return m_scriptRunner; }

    // Engine function errors: the message (UTF-8) is logged with the calling Lua position, or
    // "Lua: " when the caller is not from a file, and the function returns normally.
    void reportError(std::string_view utf8Message, int level = 1);
    // The calling Lua function's "file(line): " or "Lua: ".
    std::string callerPosition();
    // The source file and line of the calling Lua function, when it comes from a file.
    bool callerSource(std::string& file, int& line);

    // The engine object on the stack.
    void pushEngineObject();
    // Registry references of the filters (LUA_NOREF when none).
    int& tagFilter() { return m_tagFilter; }
    int& eventFilter() { return m_eventFilter; }
    int& logFilter() { return m_logFilter; }
    void replaceReference(int& reference, int stackIndex);

private:
    class ScriptRunner : public IScriptLuaRunner {
    public:
        explicit ScriptRunner(CLua& lua) : m_lua(lua) {}
        bool runChunk(const std::string& chunk, std::string& error) override;

    private:
        CLua& m_lua;
    };

    // Calls the function below `arguments` values on the stack, protected; true on failure
    // with the error text in `error`. Leaves `results` values on success.
    bool protectedCall(int arguments, int results, std::string& error);
    // Pushes the function named `name`; false (nothing pushed) when there is none.
    bool pushFunctionByName(const std::string& name);
    bool callHookWith(const std::string& function, const std::string* file, std::string& error);
    void pushAttributes(const CScriptBlock& block);

    CKadrell& m_engine;
    ILuaEnvironment m_idleEnvironment;
    ILuaEnvironment* m_environment;
    Memory m_memory; // outlives the state
    lua_State* m_state = nullptr;
    std::string m_response;
    int m_tagFilter, m_eventFilter, m_logFilter;
    int m_engineObject;
    bool m_inLogFilter = false;
    ScriptRunner m_scriptRunner{*this};
};

} // namespace kadrell
