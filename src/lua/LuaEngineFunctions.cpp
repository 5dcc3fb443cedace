/*
 * Builds the engine object that Lua scripts call as `e:f(value)`, and every engine function behind
 * it. createEngineObject leaves a userdata on the stack whose protected metatable's __index is a
 * table of C closures, each carrying its CLua as upvalue 1, so luaOf reaches the state's owner
 * without reading self. Each function checks its one argument at stack index 2: a string, a
 * number, or a table of named parameters checked by namedParameters or stringMap. It then forwards
 * to the engine, its input, the pack files or the ILuaEnvironment. Bad arguments never raise a Lua
 * error: fail and failNil log through reportError and return nothing or nil, so the calling script
 * keeps running.
 */
#include "lua/LuaEngineFunctions.h"

#include <lua.hpp>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>

#include "core/Encoding.h"
#include "data/file/CPackFile.h"
#include "lua/CLua.h"
#include "lua/ShellLaunch.h"
#include "input/CKadrellInput.h"
#include "input/touch/CMultiTouchBase.h"
#include "script/CKadrell.h"

namespace kadrell {

namespace {

// Every function sits in the engine object's method table as a closure over its CLua; the
// value after the engine object (`e:f(value)`) is its one argument.
constexpr int kArgument = 2;

// Valid only inside the closures built by createEngineObject, whose upvalue 1 is the light
// userdata pointing at the CLua.
CLua& luaOf(lua_State* L) { return *static_cast<CLua*>(lua_touserdata(L, lua_upvalueindex(1))); }

// Argument errors are logged and the caller goes on: nothing, or nil where a value is due.
int fail(lua_State* L, const char* utf8Message) {
    // The message is logged with the calling Lua file and line; returning 0 gives the caller no
    // values, so an assignment from the call still reads nil in Lua.
    luaOf(L).reportError(utf8Message);
    return 0;
}
int failNil(lua_State* L, const char* utf8Message) {
    // Used where the function normally returns a value, so the script gets an explicit nil as its
    // one result.
    luaOf(L).reportError(utf8Message);
    lua_pushnil(L);
    return 1;
}

std::string stringAt(lua_State* L, int index) {
    std::size_t length = 0;
    // lua_tolstring turns a number at `index` into a string in place (12 becomes "12"), and any
    // other non-string type gives an empty result; the length keeps embedded zero bytes.
    const char* text = lua_tolstring(L, index, &length);
    return text ? std::string(text, length) : std::string();
}

void pushString(lua_State* L, const std::string& text) { lua_pushlstring(L, text.data(), text.size()); }

struct Field {
    const char* name;
    int type;
};

// A table of named parameters: every key one of `fields`, every value of that field's type.
bool namedParameters(lua_State* L, int index, std::initializer_list<Field> fields) {
    // Absent fields are allowed, so an empty table passes and each caller supplies its default
    // through value_or. `index` must be absolute, since lua_next pushes key and value above it.
    // Example: {level = 2, data = "x"} passes for debug, while {level = "2"} or {lvl = 2} fails.
    if (!lua_istable(L, index)) return false;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        bool known = false;
        // Non-string keys such as t[1] are never known, so any positional entry rejects the whole
        // table.
        if (lua_type(L, -2) == LUA_TSTRING) {
            const char* key = lua_tostring(L, -2);
            for (const Field& field : fields)
                if (std::strcmp(key, field.name) == 0) {
                    known = lua_type(L, -1) == field.type;
                    break;
                }
        }
        lua_pop(L, 1);
        if (!known) {
            // Pops the key as well, which the loop would otherwise keep for the next lua_next, so
            // the stack is balanced on both exits.
            lua_pop(L, 1);
            return false;
        }
    }
    return true;
}

// A table whose keys and values are all strings.
bool stringMap(lua_State* L, int index) {
    // Proves the keys are real strings before setMagicPath and setEventHandler read them;
    // lua_tolstring on a numeric key during lua_next would change the key in place and break the
    // traversal.
    if (!lua_istable(L, index)) return false;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        const bool strings = lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TSTRING;
        lua_pop(L, 1);
        if (!strings) {
            lua_pop(L, 1);
            return false;
        }
    }
    return true;
}

std::optional<std::string> stringField(lua_State* L, int index, const char* name) {
    // lua_getfield can run an __index metamethod; the value is taken only if it is already a
    // string, with no number-to-string coercion.
    lua_getfield(L, index, name);
    std::optional<std::string> value;
    if (lua_type(L, -1) == LUA_TSTRING) value = stringAt(L, -1);
    lua_pop(L, 1);
    return value;
}

std::optional<lua_Number> numberField(lua_State* L, int index, const char* name) {
    lua_getfield(L, index, name);
    std::optional<lua_Number> value;
    // Only true numbers count, so a field holding "3" reads as absent.
    if (lua_type(L, -1) == LUA_TNUMBER) value = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return value;
}

std::optional<bool> booleanField(lua_State* L, int index, const char* name) {
    lua_getfield(L, index, name);
    std::optional<bool> value;
    // A missing field gives nullopt rather than false, letting callers tell "not given" apart from
    // false.
    if (lua_type(L, -1) == LUA_TBOOLEAN) value = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return value;
}

// Lua numbers become engine integers by truncation, clamped into range (NaN reads as 0).
int32_t toInt(lua_Number value) {
    // NaN is the only value unequal to itself. Examples: 3.9 gives 3, -3.9 gives -3 (toward zero),
    // 1e10 gives INT32_MAX; the clamps come first because casting an out-of-range double to
    // int32_t is undefined.
    if (!(value == value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// A number written as an attribute: floored, in decimal.
std::string flooredText(lua_Number value) {
    // Flooring rounds down, not toward zero: 2.9 gives "2", -3.5 gives "-4".
    const double floored = std::floor(value);
    if (!(floored == floored)) return "0";
    // 9.2e18 lies just under the long long limit, so the cast below stays in range; larger
    // magnitudes and infinities print the 64-bit extremes.
    if (floored >= 9.2e18 || floored <= -9.2e18) return floored > 0 ? "9223372036854775807" : "-9223372036854775808";
    return std::to_string(static_cast<long long>(floored));
}

// ---- building blocks from Lua values ----

// A string names a tag without attributes; a table holds the name at index 1 and the
// attributes under string keys.
bool blockFromValue(lua_State* L, int index, CScriptBlock& block) {
    // A bare string such as "cls" gives a block with that name and no attributes.
    if (lua_type(L, index) == LUA_TSTRING) {
        block.setName(stringAt(L, index));
        return true;
    }
    if (!lua_istable(L, index)) return false;
    lua_rawgeti(L, index, 1);
    const bool named = lua_type(L, -1) == LUA_TSTRING;
    // The name is set before the attributes are checked, so on failure `block` may hold a partial
    // result; tag and enqueueTag discard it.
    if (named) block.setName(stringAt(L, -1));
    lua_pop(L, 1);
    if (!named) return false;
    block.reserveAttributes(4);
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        const int keyType = lua_type(L, -2);
        const int valueType = lua_type(L, -1);
        bool good = true;
        // Key 1 is the name read above and is skipped; any other numeric key, as in {"wait", 5},
        // rejects the table.
        if (keyType == LUA_TNUMBER && lua_tonumber(L, -2) == 1) {
            // the tag name
        } else if (keyType != LUA_TSTRING || (valueType != LUA_TSTRING && valueType != LUA_TNUMBER)) {
            good = false;
        } else {
            std::size_t length = 0;
            const char* key = lua_tolstring(L, -2, &length);
            // Number values go through flooredText, so {"wait", time = 1.7} sets time to "1". The
            // key is already a string here, so lua_tolstring does not convert it under lua_next.
            block.set(std::string_view(key, length),
                      valueType == LUA_TNUMBER ? flooredText(lua_tonumber(L, -1)) : stringAt(L, -1));
        }
        lua_pop(L, 1);
        if (!good) {
            // Pops the key so the stack returns to its height before the traversal.
            lua_pop(L, 1);
            return false;
        }
    }
    return true;
}

// In debug mode a block made by Lua names the Lua file and line it came from.
void markSource(CLua& lua, CScriptBlock& block) {
    // Only debug mode pays for the stack lookup. callerSource succeeds only for chunks named
    // "@file", so code run through runCode, whose chunks are named after their text, gives no
    // source.
    if (lua.engine().logger().debugMode() == 0) return;
    std::string file;
    int line = 0;
    if (!lua.callerSource(file, line) || line <= 0) return;
    block.setSource(std::move(file));
    block.setLine(-line);
}

void pushBlock(lua_State* L, const CScriptBlock& block) {
    // Layout: {[1] = name, name = name, line = n, parameter = {attributes}}, with room
    // preallocated for one array slot and three fields.
    lua_createtable(L, 1, 3);
    pushString(L, block.name());
    // The copy is stored at index 1 (the table is now at -3) and the original under "name", so one
    // pushString serves both.
    lua_pushvalue(L, -1);
    lua_rawseti(L, -3, 1);
    lua_setfield(L, -2, "name");
    lua_pushinteger(L, block.line());
    lua_setfield(L, -2, "line");
    lua_createtable(L, 0, static_cast<int>(block.attributes().size()));
    for (const auto& [key, value] : block.attributes()) {
        pushString(L, value);
        lua_setfield(L, -2, key.c_str());
    }
    lua_setfield(L, -2, "parameter");
}

// ---- the functions ----

int include(lua_State* L) {
    CLua& lua = luaOf(L);
    // A truthy Open result is treated as the file not being found; otherwise the whole file is
    // read and run in this Lua state.
    if (lua_type(L, kArgument) != LUA_TSTRING) return fail(L, "includeの引数が不正です");
    const std::string name = stringAt(L, kArgument);
    CKadrellPackFile file;
    if (file.Open(name)) return fail(L, "includeで対象のファイルが見つかりません");
    const std::vector<uint8_t> content = file.ReadAll();
    // The "@" prefix marks a file chunk, so callerSource and callerPosition report this file and
    // line for code inside it.
    const std::string chunkName = "@" + name;
    // Protected: a syntax or runtime error in the included file is logged and the including script
    // continues instead of unwinding.
    if (luaL_loadbuffer(L, reinterpret_cast<const char*>(content.data()), content.size(),
                        chunkName.c_str()) != 0 ||
        lua_pcall(L, 0, 0, 0) != 0) {
        const std::string error = stringAt(L, -1);
        lua_pop(L, 1);
        // Lua's error text is in the engine's encoding while reportError expects UTF-8, hence the
        // conversion.
        lua.reportError(toUtf8(error, engineEncoding()));
    }
    return 0;
}

int debug(lua_State* L) {
    CLua& lua = luaOf(L);
    int level = 0;
    bool raw = false;
    std::string data;
    // Two forms: e:debug("text") logs at level 0, or e:debug{level = 2, data = "text", raw =
    // true}.
    if (lua_type(L, kArgument) == LUA_TSTRING) {
        data = stringAt(L, kArgument);
    } else if (namedParameters(L, kArgument, {{"level", LUA_TNUMBER}, {"data", LUA_TSTRING},
                                              {"raw", LUA_TBOOLEAN}})) {
        level = toInt(numberField(L, kArgument, "level").value_or(0));
        data = stringField(L, kArgument, "data").value_or("");
        raw = booleanField(L, kArgument, "raw").value_or(false);
    } else {
        return fail(L, "debugの引数が不正です");
    }
    CKadrell& engine = lua.engine();
    // Checked first so callerPosition's stack lookup is skipped for a disabled level.
    if (!engine.logger().enabled(level)) return 0;
    // raw drops the "file(line): " prefix.
    engine.log(level, raw ? data : lua.callerPosition() + data);
    return 0;
}

int debugSkip(lua_State* L) {
    CLua& lua = luaOf(L);
    if (!namedParameters(L, kArgument, {{"index", LUA_TNUMBER}, {"line", LUA_TNUMBER},
                                        {"label", LUA_TSTRING}}))
        return fail(L, "debugSkipの引数が不正です");
    CKadrell& engine = lua.engine();
    std::optional<int32_t> target;
    // An explicit index wins; otherwise line, and only without a line the label, is searched in
    // the script of the current caret.
    if (auto index = numberField(L, kArgument, "index")) {
        target = toInt(*index);
    } else if (auto script = engine.scripts().find(engine.caret().file)) {
        if (auto line = numberField(L, kArgument, "line")) {
            const int32_t wanted = toInt(*line);
            // The first block whose line equals the wanted one becomes the target.
            for (std::size_t i = 0; i < script->blocks.size() && !target; ++i)
                if (script->blocks[i].line() == wanted) target = static_cast<int32_t>(i);
        } else if (auto label = stringField(L, kArgument, "label")) {
            if (auto found = script->labels.find(*label); found != script->labels.end()) target = found->second;
        }
    }
    // Also reached when the caret's script is not loaded, or when the table gave no index, line or
    // label.
    if (!target)
        return fail(L, "debugSkipのターゲットを見つけられませんでした。lineパラメータまたはlabelパラメータを確認してください");
    engine.setDebugSkipTarget(*target);
    return 0;
}

int setHttpResponse(lua_State* L) {
    if (lua_type(L, kArgument) != LUA_TSTRING) return fail(L, "setHttpResponseの引数が不正です");
    // runChunk clears response() before a chunk and returns it as the output, so this value
    // becomes the chunk's output unless the chunk then fails and its error text replaces it.
    luaOf(L).response() = stringAt(L, kArgument);
    return 0;
}

int now(lua_State* L) {
    // The mask keeps 31 bits so the result is never negative: 0x80000005 becomes 5, and the value
    // wraps to 0 after 0x7FFFFFFF.
    lua_pushinteger(L, static_cast<lua_Integer>(luaOf(L).engine().now() & 0x7FFFFFFFu));
    return 1;
}

int random(lua_State* L) {
    lua_pushinteger(L, static_cast<lua_Integer>(luaOf(L).engine().random().draw()));
    return 1;
}

int convertEncoding(lua_State* L) {
    CLua& lua = luaOf(L);
    if (!namedParameters(L, kArgument, {{"source", LUA_TSTRING}, {"from", LUA_TSTRING},
                                        {"to", LUA_TSTRING}}))
        return failNil(L, "convertEncodingの引数が不正です");
    // The var tag's own conversion, so both follow the same rules and report the same errors.
    CKadrell& engine = lua.engine();
    // With no var handler registered, nil is returned with the argument message logged.
    const CTagRegistry::Handler* var = engine.tags().find("var");
    if (!var) return failNil(L, "convertEncodingの引数が不正です");
    // A fixed scratch variable; erasing it before the handler runs means its presence afterwards
    // shows this conversion wrote it.
    const std::string result = "t.__lua_convert_encoding";
    CScriptBlock block("var");
    block.set("system", "convert_encoding");
    block.set("name", result);
    // Keys left out of the table are simply not set on the block.
    for (const char* key : {"source", "from", "to"})
        if (auto value = stringField(L, kArgument, key)) block.set(key, *value);
    engine.variables().Erase(result);
    (*var)(block, true);
    // When the handler wrote nothing, nil is returned without a log of its own here.
    if (!engine.variables().Find(result)) {
        lua_pushnil(L);
        return 1;
    }
    pushString(L, engine.variables().GetString(result));
    // Erased again so the scratch variable does not remain among the script variables.
    engine.variables().Erase(result);
    return 1;
}

int file(lua_State* L) {
    if (lua_type(L, kArgument) != LUA_TSTRING) return failNil(L, "fileの引数が不正です");
    CKadrellPackFile file;
    // The bytes are returned as read, with no encoding conversion; Lua strings can hold zero
    // bytes.
    if (file.Open(stringAt(L, kArgument))) return failNil(L, "指定されたファイルが見つかりません");
    const std::vector<uint8_t> content = file.ReadAll();
    lua_pushlstring(L, reinterpret_cast<const char*>(content.data()), content.size());
    return 1;
}

int isFileExists(lua_State* L) {
    if (lua_type(L, kArgument) != LUA_TSTRING) return failNil(L, "isFileExistsの引数が不正です");
    CKadrellPackFile file;
    // A missing file gives false with no log; Open's truthy result means failure.
    lua_pushboolean(L, !file.Open(stringAt(L, kArgument)));
    return 1;
}

int setMagicPath(lua_State* L) {
    if (!stringMap(L, kArgument)) return fail(L, "setMagicPathの引数が不正です");
    // Each key and value goes to the archive cache singleton in lua_next order; stringMap already
    // proved every key a string.
    lua_pushnil(L);
    while (lua_next(L, kArgument) != 0) {
        CArchiveCache::instance().setMagicPath(stringAt(L, -2), stringAt(L, -1));
        lua_pop(L, 1);
    }
    return 0;
}

int tag(lua_State* L) {
    CLua& lua = luaOf(L);
    CScriptBlock block;
    if (!blockFromValue(L, kArgument, block)) return fail(L, "tagの引数が不正です");
    markSource(lua, block);
    // Runs the tag at once within this call, whereas enqueueTag hands the block to the engine's
    // queue.
    lua.engine().execute(block, false);
    return 0;
}

int enqueueTag(lua_State* L) {
    CLua& lua = luaOf(L);
    CScriptBlock block;
    if (!blockFromValue(L, kArgument, block)) return fail(L, "tagの引数が不正です");
    markSource(lua, block);
    lua.engine().queueBlock(std::move(block));
    return 0;
}

int var(lua_State* L) {
    if (lua_type(L, kArgument) != LUA_TSTRING) return failNil(L, "varの引数が不正です");
    // The string is passed to the variable store's Evaluate and its result returned as a Lua
    // string.
    pushString(L, luaOf(L).engine().variables().Evaluate(stringAt(L, kArgument)));
    return 1;
}

int setTagFilter(lua_State* L) {
    // The filter is a table from tag name to function; filterTag looks the tag's name up with a
    // raw get and calls the function with the engine object and the attributes. The reference
    // holds the table itself, so entries added later take effect.
    if (!lua_istable(L, kArgument)) return fail(L, "setTagFilterの引数が不正です");
    CLua& lua = luaOf(L);
    lua.replaceReference(lua.tagFilter(), kArgument);
    return 0;
}

int setEventFilter(lua_State* L) {
    // Called as f(engine object, tag name, attributes); nil lets the handler run as usual, any
    // other answer is reported as filtered, with `moved` taken from that answer.
    if (!lua_isfunction(L, kArgument)) return fail(L, "setEventFilterの引数が不正です");
    CLua& lua = luaOf(L);
    lua.replaceReference(lua.eventFilter(), kArgument);
    return 0;
}

int setLogFilter(lua_State* L) {
    // Called as f(engine object, line); a log filter that raises an error is removed by filterLog
    // and must be set again.
    if (!lua_isfunction(L, kArgument)) return fail(L, "setLogFilterの引数が不正です");
    CLua& lua = luaOf(L);
    lua.replaceReference(lua.logFilter(), kArgument);
    return 0;
}

int getScriptStatus(lua_State* L) {
    lua_pushinteger(L, luaOf(L).engine().status());
    return 1;
}

int setScriptStatus(lua_State* L) {
    if (lua_type(L, kArgument) != LUA_TNUMBER) return fail(L, "setScriptStatusの引数が不正です");
    // The number is truncated by toInt before the cast, e.g. 2.7 becomes status 2.
    luaOf(L).engine().forceStatus(static_cast<CKadrell::STATUS>(toInt(lua_tonumber(L, kArgument))));
    return 0;
}

int getScriptWaitReason(lua_State* L) {
    const CKadrell::CCaret& caret = luaOf(L).engine().caret();
    // An empty table means no wait is active; each active wait adds one field, e.g. {time =
    // deadline, sound = channel}.
    lua_newtable(L);
    if (caret.waitTimed) {
        lua_pushnumber(L, caret.deadline);
        lua_setfield(L, -2, "time");
    }
    if (caret.waitTextShown) {
        lua_pushboolean(L, 1);
        lua_setfield(L, -2, "textTween");
    }
    if (caret.waitTextHidden) {
        lua_pushboolean(L, 1);
        lua_setfield(L, -2, "textClearTween");
    }
    if (caret.waitSound) {
        pushString(L, caret.soundChannel);
        lua_setfield(L, -2, "sound");
    }
    if (caret.waitVideo) {
        pushString(L, caret.videoLayer);
        lua_setfield(L, -2, "video");
    }
    return 1;
}

// One position: its file and index with the block found there (name, line, parameter).
void pushPosition(lua_State* L, CKadrell& engine, const CKadrell::CCaret& caret) {
    // The block fields appear only for an index inside the loaded script; otherwise the entry
    // holds just file and index, which are added to either table.
    const auto script = engine.scripts().find(caret.file);
    if (script && caret.index >= 0 && static_cast<std::size_t>(caret.index) < script->blocks.size())
        pushBlock(L, script->blocks[static_cast<std::size_t>(caret.index)]);
    else
        lua_newtable(L);
    pushString(L, caret.file);
    lua_setfield(L, -2, "file");
    lua_pushinteger(L, caret.index);
    lua_setfield(L, -2, "index");
}

int getScriptStack(lua_State* L) {
    CKadrell& engine = luaOf(L).engine();
    // The array holds the call stack entries in their stored order followed by the current caret,
    // so its length is callStack().size() + 1.
    lua_createtable(L, static_cast<int>(engine.callStack().size() + 1), 0);
    int n = 0;
    for (const CKadrell::CCaret& entry : engine.callStack()) {
        pushPosition(L, engine, entry);
        lua_rawseti(L, -2, ++n);
    }
    pushPosition(L, engine, engine.caret());
    lua_rawseti(L, -2, ++n);
    return 1;
}

int setScriptStack(lua_State* L) {
    CKadrell& engine = luaOf(L).engine();
    if (!lua_istable(L, kArgument)) return fail(L, "setScriptStackの引数が不正です");
    // The last entry becomes the current caret and the rest the call stack, the layout
    // getScriptStack returns; at least one entry is required because back() is read below.
    const std::size_t count = lua_objlen(L, kArgument);
    if (count == 0) return fail(L, "setScriptStackの引数が不正です");
    std::deque<CKadrell::CCaret> positions;
    for (std::size_t i = 1; i <= count; ++i) {
        lua_rawgeti(L, kArgument, static_cast<int>(i));
        const int entry = lua_gettop(L);
        std::optional<std::string> file;
        std::optional<lua_Number> index;
        if (lua_istable(L, entry)) {
            file = stringField(L, entry, "file");
            index = numberField(L, entry, "index");
        }
        lua_pop(L, 1);
        // Each entry needs a string file, a numeric index and a script that loads (a truthy
        // loadScript result is failure); the caret and call stack change only after every entry
        // passes.
        if (!file || !index || engine.loadScript(*file)) return fail(L, "setScriptStackの引数が不正です");
        CKadrell::CCaret caret;
        caret.file = *file;
        caret.index = toInt(*index);
        positions.push_back(std::move(caret));
    }
    CKadrell::CCaret& current = engine.caret();
    current.file = positions.back().file;
    current.index = positions.back().index;
    // The new position starts with no pending waits.
    current.clearWaits();
    positions.pop_back();
    engine.setCallStack(std::move(positions));
    engine.ensureCurrentScript();
    return 0;
}

int getScriptBlock(lua_State* L) {
    CKadrell& engine = luaOf(L).engine();
    if (!namedParameters(L, kArgument, {{"file", LUA_TSTRING}, {"index", LUA_TNUMBER}}))
        return failNil(L, "getScriptBlockの引数が不正です");
    const auto file = stringField(L, kArgument, "file");
    const auto index = numberField(L, kArgument, "index");
    if (!file || !index) return failNil(L, "getScriptBlockの引数が不正です");
    std::string cached;
    CScriptLoader::ScriptPtr script;
    // load reports the key the script is cached under, used for the lookup; a truthy result leaves
    // `script` null and gives the not-found answer.
    if (!engine.scripts().load(*file, &cached)) script = engine.scripts().find(cached);
    const int32_t at = toInt(*index);
    // Negative or past-the-end indexes also give nil, e.g. index 5 in a script of 5 blocks.
    if (!script || at < 0 || static_cast<std::size_t>(at) >= script->blocks.size())
        return failNil(L, "getScriptBlockの引数が不正です。指定されたブロックは見つかりません");
    pushBlock(L, script->blocks[static_cast<std::size_t>(at)]);
    return 1;
}

int restoreFontCache(lua_State* L) {
    if (lua_type(L, kArgument) != LUA_TSTRING) return fail(L, "loadFontCacheの引数が不正です");
    luaOf(L).environment().restoreFontCache(stringAt(L, kArgument));
    return 0;
}

int setEventHandler(lua_State* L) {
    if (!stringMap(L, kArgument)) return fail(L, "setEventHandlerの引数が不正です");
    CKadrell& engine = luaOf(L).engine();
    // onClickWait and onClickWaitIn set the same hook, and the later entry, onClickWaitIn, wins
    // when both are given. Unlisted keys are ignored, and a listed key that is absent keeps its
    // hook.
    const std::pair<const char*, std::string*> hooks[] = {
        {"onEnterFrame", &engine.onEnterFrame},     {"onClickWait", &engine.onClickWaitIn},
        {"onClickWaitIn", &engine.onClickWaitIn},   {"onClickWaitOut", &engine.onClickWaitOut},
        {"onSave", &engine.onSave},                 {"onLoad", &engine.onLoad},
        {"onInputEvent", &engine.onInputEvent},     {"onDebugSkipOut", &engine.onDebugSkipOut},
    };
    for (const auto& [key, hook] : hooks)
        if (auto name = stringField(L, kArgument, key)) *hook = *name;
    return 0;
}

int bindSurface(lua_State* L) {
    if (lua_type(L, kArgument) != LUA_TSTRING) return fail(L, "bindSurfaceの引数が不正です");
    luaOf(L).environment().bindSurface(stringAt(L, kArgument), false);
    return 0;
}

int bindSurfaceAsync(lua_State* L) {
    if (lua_type(L, kArgument) != LUA_TSTRING) return fail(L, "bindSurfaceAsyncの引数が不正です");
    luaOf(L).environment().bindSurface(stringAt(L, kArgument), true);
    return 0;
}

int unbindSurface(lua_State* L) {
    if (lua_type(L, kArgument) != LUA_TSTRING) return fail(L, "unbindSurfaceの引数が不正です");
    luaOf(L).environment().unbindSurface(stringAt(L, kArgument));
    return 0;
}

int clearSurfaceLoadQueue(lua_State* L) {
    luaOf(L).environment().clearSurfaceLoadQueue();
    return 0;
}

int isLoadingSurface(lua_State* L) {
    // A missing or non-string argument asks, through the empty name, whether any picture is still
    // waiting.
    const std::string name = lua_type(L, kArgument) == LUA_TSTRING ? stringAt(L, kArgument) : "";
    lua_pushboolean(L, luaOf(L).environment().isLoadingSurface(name));
    return 1;
}

int loadPngComments(lua_State* L) {
    if (lua_type(L, kArgument) != LUA_TSTRING) return failNil(L, "loadPngCommentsの引数が不正です");
    std::map<std::string, std::string> comments;
    // Each outcome other than Read returns nil with its own message.
    switch (luaOf(L).environment().loadPngComments(stringAt(L, kArgument), comments)) {
    case ILuaEnvironment::PngComments::NotFound:
        return failNil(L, "loadPngCommentsで対象のファイルが見つかりません");
    case ILuaEnvironment::PngComments::Unreadable:
        return failNil(L, "loadPngCommentsで対象のファイルからコメントを読み込めません");
    case ILuaEnvironment::PngComments::Read: break;
    }
    // The comment names and texts become a string-keyed table.
    lua_createtable(L, 0, static_cast<int>(comments.size()));
    for (const auto& [key, text] : comments) {
        pushString(L, key);
        pushString(L, text);
        lua_rawset(L, -3);
    }
    return 1;
}

// One body for the five key queries: the member function pointer picks the CKadrellInput query,
// and a non-number argument gives nil with that function's message.
template <bool (CKadrellInput::*Query)(int)>
int keyQuery(lua_State* L, const char* error) {
    if (lua_type(L, kArgument) != LUA_TNUMBER) return failNil(L, error);
    // The key code is truncated by toInt, e.g. 13.6 queries key 13.
    lua_pushboolean(L, (luaOf(L).engine().input().*Query)(toInt(lua_tonumber(L, kArgument))));
    return 1;
}
int isPush(lua_State* L) { return keyQuery<&CKadrellInput::isPush>(L, "isPushの引数が不正です"); }
int isDown(lua_State* L) { return keyQuery<&CKadrellInput::isDown>(L, "isDownの引数が不正です"); }
int isDownEdge(lua_State* L) { return keyQuery<&CKadrellInput::isDownEdge>(L, "isDownEdgeの引数が不正です"); }
int isUpEdge(lua_State* L) { return keyQuery<&CKadrellInput::isUpEdge>(L, "isUpEdgeの引数が不正です"); }
int isDecide(lua_State* L) { return keyQuery<&CKadrellInput::isDecide>(L, "isDecideの引数が不正です"); }

int getMousePoint(lua_State* L) {
    // The coordinates are passed through unrounded, unlike getTouchPoint.
    const TPoint<float> point = luaOf(L).engine().input().getMousePoint();
    lua_createtable(L, 0, 2);
    lua_pushnumber(L, point.x);
    lua_setfield(L, -2, "x");
    lua_pushnumber(L, point.y);
    lua_setfield(L, -2, "y");
    return 1;
}

int getTouchCount(lua_State* L) {
    CMultiTouchBase* touch = luaOf(L).environment().touch();
    lua_pushinteger(L, touch ? touch->getTouchCount() : 0);
    return 1;
}

int getTouchPoint(lua_State* L) {
    CLua& lua = luaOf(L);
    // With no touch recogniser the result is an empty table rather than nil.
    lua_newtable(L);
    CMultiTouchBase* touch = lua.environment().touch();
    if (!touch) return 1;
    for (const auto& [id, finger] : touch->getTouches()) {
        // Each finger's position goes through gamePointOf before rounding, and the table is keyed
        // by the touch id.
        const TPoint<float> point = lua.engine().input().gamePointOf({finger.current.x, finger.current.y});
        lua_pushnumber(L, static_cast<lua_Number>(id));
        lua_createtable(L, 0, 2);
        // floor(v + 0.5) rounds halves up: 10.5 gives 11, 10.49 gives 10, -0.5 gives 0.
        lua_pushnumber(L, std::floor(point.x + 0.5f));
        lua_setfield(L, -2, "x");
        lua_pushnumber(L, std::floor(point.y + 0.5f));
        lua_setfield(L, -2, "y");
        lua_rawset(L, -3);
    }
    return 1;
}

int setUseMultiTouch(lua_State* L) {
    if (lua_type(L, kArgument) != LUA_TNUMBER) return fail(L, "setUseMultiTouchの引数が不正です");
    // The argument is checked even without a recogniser, where the call does nothing.
    if (CMultiTouchBase* touch = luaOf(L).environment().touch()) touch->setFingerLimit(toInt(lua_tonumber(L, kArgument)));
    return 0;
}

int setUseTouchHold(lua_State* L) {
    if (lua_type(L, kArgument) != LUA_TBOOLEAN) return fail(L, "setUseTouchHoldの引数が不正です");
    if (CMultiTouchBase* touch = luaOf(L).environment().touch()) touch->setHoldEnabled(lua_toboolean(L, kArgument) != 0);
    return 0;
}

int setFlickSensitivity(lua_State* L) {
    if (lua_type(L, kArgument) != LUA_TNUMBER) return fail(L, "setFlickSensitivityの引数が不正です");
    if (CMultiTouchBase* touch = luaOf(L).environment().touch())
        touch->setFlickSensitivity(toInt(lua_tonumber(L, kArgument)));
    return 0;
}

int overrideKey(lua_State* L) {
    if (!namedParameters(L, kArgument, {{"key", LUA_TNUMBER}, {"status", LUA_TNUMBER}}))
        return fail(L, "overrideKeyの引数が不正です");
    // A missing key means kAllKeys and a missing status 0, so an empty table passes both defaults
    // to overrideKey; a truthy result counts as rejected.
    const int key = toInt(numberField(L, kArgument, "key").value_or(CKadrellInput::kAllKeys));
    const int status = toInt(numberField(L, kArgument, "status").value_or(0));
    if (luaOf(L).engine().input().overrideKey(key, status)) return fail(L, "overrideKeyの引数が不正です");
    return 0;
}

int callShellExecute(lua_State* L) {
    if (!namedParameters(L, kArgument, {{"file", LUA_TSTRING}, {"option", LUA_TSTRING},
                                        {"block", LUA_TBOOLEAN}}))
        return fail(L, "callShellExecuteの引数が不正です");
    const auto file = stringField(L, kArgument, "file");
    // An empty or missing file name is rejected before anything is launched.
    if (!file || file->empty()) return fail(L, "callShellExecuteの引数が不正です");
    const TextEncoding encoding = engineEncoding();
    // Both strings leave the engine's encoding for UTF-8, and the returned error text is converted
    // back before logging.
    const std::string error =
        launchShell(toUtf8(*file, encoding), toUtf8(stringField(L, kArgument, "option").value_or(""), encoding),
                    booleanField(L, kArgument, "block").value_or(false));
    // In a browser nothing can be started; the game maker learns why.
    if (!error.empty()) luaOf(L).engine().log(1, "callShellExecute: " + fromUtf8(error, encoding));
    return 0;
}

int writeClipboard(lua_State* L) {
    if (lua_type(L, kArgument) != LUA_TSTRING) return fail(L, "writeClipboardの引数が不正です");
    // Converted to UTF-8, the encoding the environment's clipboard call takes.
    luaOf(L).environment().writeClipboard(toUtf8(stringAt(L, kArgument), engineEncoding()));
    return 0;
}

int dumpMemoryStatus(lua_State* L) {
    // Always logs at level 2 and returns nil.
    luaOf(L).reportError("dumpMemoryStatusはVitaのみをサポートします", 2);
    lua_pushnil(L);
    return 1;
}

// Each entry becomes a method of the engine object under its name; a new engine function needs
// only an entry here.
const luaL_Reg kFunctions[] = {
    {"include", include},
    {"debug", debug},
    {"debugSkip", debugSkip},
    {"setHttpResponse", setHttpResponse},
    {"now", now},
    {"random", random},
    {"convertEncoding", convertEncoding},
    {"file", file},
    {"isFileExists", isFileExists},
    {"setMagicPath", setMagicPath},
    {"tag", tag},
    {"enqueueTag", enqueueTag},
    {"var", var},
    {"setTagFilter", setTagFilter},
    {"setEventFilter", setEventFilter},
    {"setLogFilter", setLogFilter},
    {"getScriptStatus", getScriptStatus},
    {"setScriptStatus", setScriptStatus},
    {"getScriptWaitReason", getScriptWaitReason},
    {"getScriptStack", getScriptStack},
    {"setScriptStack", setScriptStack},
    {"getScriptBlock", getScriptBlock},
    {"restoreFontCache", restoreFontCache},
    {"setEventHandler", setEventHandler},
    {"bindSurface", bindSurface},
    {"bindSurfaceAsync", bindSurfaceAsync},
    {"unbindSurface", unbindSurface},
    {"clearSurfaceLoadQueue", clearSurfaceLoadQueue},
    {"isLoadingSurface", isLoadingSurface},
    {"loadPngComments", loadPngComments},
    {"isPush", isPush},
    {"isDown", isDown},
    {"isDownEdge", isDownEdge},
    {"isUpEdge", isUpEdge},
    {"isDecide", isDecide},
    {"getMousePoint", getMousePoint},
    {"getTouchCount", getTouchCount},
    {"getTouchPoint", getTouchPoint},
    {"setUseMultiTouch", setUseMultiTouch},
    {"setUseTouchHold", setUseTouchHold},
    {"setFlickSensitivity", setFlickSensitivity},
    {"overrideKey", overrideKey},
    {"callShellExecute", callShellExecute},
    {"writeClipboard", writeClipboard},
    {"dumpMemoryStatus", dumpMemoryStatus},
};

} // namespace

void createEngineObject(CLua& lua) {
    // The userdata holds the CLua pointer, while each closure also carries it as the upvalue luaOf
    // reads.
    lua_State* L = lua.state();
    *static_cast<CLua**>(lua_newuserdata(L, sizeof(CLua*))) = &lua;
    // The metatable gets two fields, __index and __metatable; the method table below is sized for
    // every entry up front.
    lua_createtable(L, 0, 2);
    lua_createtable(L, 0, static_cast<int>(std::size(kFunctions)));
    for (const luaL_Reg& function : kFunctions) {
        lua_pushlightuserdata(L, &lua);
        lua_pushcclosure(L, function.func, 1);
        lua_setfield(L, -2, function.name);
    }
    // Lookups on the userdata fall through to the method table, which is how `e:debug(...)` finds
    // debug.
    lua_setfield(L, -2, "__index");
    // Scripts may not swap the methods of the one engine object.
    lua_pushboolean(L, 0);
    // A __metatable field makes getmetatable return false and setmetatable raise an error for this
    // object.
    lua_setfield(L, -2, "__metatable");
    // Leaves only the userdata on the stack; CLua's constructor moves it into the registry with
    // luaL_ref.
    lua_setmetatable(L, -2);
}

} // namespace kadrell
