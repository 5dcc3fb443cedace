#pragma once
// Loads script files (text or precompiled) through the archive layer and keeps each one parsed
// under its file name until the engine discards it.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Encoding.h"
#include "core/Log.h"
#include "script/CScript.h"

namespace kadrell {

// Runs the chunk captured from a [lua] block when its file loads. The Lua bridge implements it.
class IScriptLuaRunner {
public:
    virtual ~IScriptLuaRunner() = default;
    // True on failure, with the message in `error`.
    virtual bool runChunk(const std::string& chunk, std::string& error) = 0;
};

class CScriptLoader {
public:
    using ScriptPtr = std::shared_ptr<const CScript>;

    // Both may be null: nothing is logged, [lua] chunks are not run (but still dropped).
    explicit CScriptLoader(const CLog* log = nullptr, IScriptLuaRunner* lua = nullptr)
        : m_log(log), m_lua(lua) {}

    void setLog(const CLog* log) { m_log = log; }
    void setLuaRunner(IScriptLuaRunner* lua) { m_lua = lua; }

    // Looks in the cache, then opens `name` and then `name` + ".iet". True when neither could be
    // opened. `cachedName`, when given, receives the name the script is cached under.
    bool load(const std::string& name, std::string* cachedName = nullptr);

    // The cached script under `name`, else under `name` + ".iet"; null when not loaded.
    ScriptPtr find(const std::string& name, std::string* cachedName = nullptr) const;

    // Parses file content as a script the way load() does, without the cache.
    ScriptPtr parse(const std::string& fileName, std::vector<uint8_t> content);

    void discard(const std::string& name) { m_cache.erase(name); }
    void clear() { m_cache.clear(); }
    const std::map<std::string, ScriptPtr>& cached() const { return m_cache; }

private:
    void log(std::string_view line) const;

    const CLog* m_log;
    IScriptLuaRunner* m_lua;
    std::map<std::string, ScriptPtr> m_cache;
};

} // namespace kadrell
