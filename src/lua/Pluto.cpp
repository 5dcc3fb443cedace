#include "lua/Pluto.h"

#include <lua.hpp>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kadrell {

// The byte format (all integers little-endian):
//
//   "KLP1"                         magic and version
//   u32 functionCount              the Lua functions reachable from the value
//   per function:
//     string bytecode              lua_dump of its prototype
//     u8 upvalueCount, then per upvalue u32 cell   equal cells are one shared upvalue
//   u32 cellCount
//   value                          the persisted value
//   cellCount values               the value held by each upvalue cell
//   u32 crc32                      of everything after the magic, before the checksum
//
// A value is one tag byte and its body:
//   0 nil | 1 false | 2 true | 3 number: 8-byte IEEE double | 4 string: u32 length, bytes
//   5 table: key value pairs, the end tag 9, then the metatable value (nil or a table); the
//     table takes the next table number (from 0) before its contents are read
//   6 table reference: u32 table number | 7 function: u32 function number
//   8 permanent: the key value, looked up in the permanents table
//
// Functions come first and are all created at once, by a small generated function whose locals
// stand for the shared cells: Lua 5.1 has no call to make two closures share an upvalue, but
// closures made by the same function over the same local do.

namespace {

constexpr char kMagic[4] = {'K', 'L', 'P', '1'};
enum Tag : uint8_t { Nil, False, True, Number, String, Table, TableRef, Function, Permanent, End };
// Deeper nesting than any saved state needs; it bounds the C stack the recursion takes.
constexpr int kMaxDepth = 200;

// ---- writing ----

class Writer {
public:
    Writer(lua_State* L, int permanents) : L(L), m_permanents(permanents) {}

    std::string run(int value) {
        collect(value, 0);
        findCells();
        m_out.append(kMagic, 4);
        writeU32(static_cast<uint32_t>(m_functions.size()));
        for (std::size_t f = 0; f < m_functions.size(); ++f) {
            pushRef(m_functions[f]);
            std::string code;
            lua_dump(L, appendCode, &code);
            lua_pop(L, 1);
            writeString(code);
            m_out.push_back(static_cast<char>(m_slots[f].size()));
            for (uint32_t cell : m_slots[f]) writeU32(cell);
        }
        writeU32(m_cellCount);
        write(value, 0);
        // Each cell's value, read through the first upvalue that holds it.
        std::vector<bool> written(m_cellCount, false);
        std::vector<std::pair<std::size_t, int>> first(m_cellCount);
        for (std::size_t f = 0; f < m_functions.size(); ++f)
            for (std::size_t s = 0; s < m_slots[f].size(); ++s)
                if (!written[m_slots[f][s]]) {
                    written[m_slots[f][s]] = true;
                    first[m_slots[f][s]] = {f, static_cast<int>(s + 1)};
                }
        for (const auto& [f, slot] : first) {
            pushRef(m_functions[f]);
            lua_getupvalue(L, -1, slot);
            lua_remove(L, -2);
            write(lua_gettop(L), 0);
            lua_pop(L, 1);
        }
        const uint32_t crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(m_out.data() + 4), static_cast<uInt>(m_out.size() - 4)));
        writeU32(crc);
        for (int ref : m_refs) luaL_unref(L, LUA_REGISTRYINDEX, ref);
        m_refs.clear();
        return std::move(m_out);
    }

    ~Writer() {
        for (int ref : m_refs) luaL_unref(L, LUA_REGISTRYINDEX, ref);
    }

private:
    static int appendCode(lua_State*, const void* data, std::size_t size, void* out) {
        static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
        return 0;
    }

    void writeU32(uint32_t v) {
        for (int i = 0; i < 4; ++i) m_out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
    void writeString(std::string_view text) {
        if (text.size() > UINT32_MAX) luaL_error(L, "pluto: a string is too long to persist");
        writeU32(static_cast<uint32_t>(text.size()));
        m_out.append(text);
    }
    void tag(Tag t) { m_out.push_back(static_cast<char>(t)); }

    void pushRef(int ref) { lua_rawgeti(L, LUA_REGISTRYINDEX, ref); }

    void enter(int depth) {
        if (depth > kMaxDepth) luaL_error(L, "pluto: the value is nested too deeply");
        if (!lua_checkstack(L, 8)) luaL_error(L, "pluto: out of stack space");
    }

    // The permanent key of the object at `index`, pushed, or false with nothing pushed.
    bool pushPermanentKey(int index) {
        lua_pushvalue(L, index);
        lua_rawget(L, m_permanents);
        if (!lua_isnil(L, -1)) return true;
        lua_pop(L, 1);
        return false;
    }

    // First pass: every Lua function reachable, so that the shared upvalue cells can be found
    // before anything is written.
    void collect(int index, int depth) {
        enter(depth);
        const int type = lua_type(L, index);
        if (type != LUA_TTABLE && type != LUA_TFUNCTION) return;
        if (type == LUA_TFUNCTION && lua_iscfunction(L, index)) return;
        if (pushPermanentKey(index)) {
            lua_pop(L, 1);
            return;
        }
        const void* pointer = lua_topointer(L, index);
        if (!m_seen.emplace(pointer, 0).second) return;
        if (type == LUA_TFUNCTION) {
            lua_pushvalue(L, index);
            m_functionNumbers[pointer] = static_cast<uint32_t>(m_functions.size());
            m_functions.push_back(luaL_ref(L, LUA_REGISTRYINDEX));
            m_refs.push_back(m_functions.back());
            for (int slot = 1; lua_getupvalue(L, index, slot) != nullptr; ++slot) {
                collect(lua_gettop(L), depth + 1);
                lua_pop(L, 1);
            }
            return;
        }
        lua_pushnil(L);
        while (lua_next(L, index) != 0) {
            const int top = lua_gettop(L);
            collect(top - 1, depth + 1);
            collect(top, depth + 1);
            lua_pop(L, 1);
        }
        if (lua_getmetatable(L, index)) {
            collect(lua_gettop(L), depth + 1);
            lua_pop(L, 1);
        }
    }

    // Which upvalues are one cell: every upvalue gets its own marker, written in order; a
    // shared cell keeps the marker written last, so its upvalues all read the same one. The
    // values are put back before anything can fail.
    void findCells() {
        std::vector<int> saved;
        std::size_t total = 0;
        m_slots.resize(m_functions.size());
        for (std::size_t f = 0; f < m_functions.size(); ++f) {
            pushRef(m_functions[f]);
            int count = 0;
            while (lua_getupvalue(L, -1, count + 1) != nullptr) {
                lua_pop(L, 1);
                ++count;
            }
            m_slots[f].resize(static_cast<std::size_t>(count));
            lua_pop(L, 1);
            total += static_cast<std::size_t>(count);
        }
        std::vector<char> markers(total + 1);
        saved.reserve(total);
        for (std::size_t f = 0; f < m_functions.size(); ++f) {
            pushRef(m_functions[f]);
            for (std::size_t s = 0; s < m_slots[f].size(); ++s) {
                lua_getupvalue(L, -1, static_cast<int>(s + 1));
                saved.push_back(luaL_ref(L, LUA_REGISTRYINDEX));
            }
            lua_pop(L, 1);
        }
        std::size_t k = 0;
        for (std::size_t f = 0; f < m_functions.size(); ++f) {
            pushRef(m_functions[f]);
            for (std::size_t s = 0; s < m_slots[f].size(); ++s, ++k) {
                lua_pushlightuserdata(L, &markers[k]);
                lua_setupvalue(L, -2, static_cast<int>(s + 1));
            }
            lua_pop(L, 1);
        }
        std::unordered_map<std::size_t, uint32_t> cellOfMarker;
        k = 0;
        for (std::size_t f = 0; f < m_functions.size(); ++f) {
            pushRef(m_functions[f]);
            for (std::size_t s = 0; s < m_slots[f].size(); ++s, ++k) {
                lua_getupvalue(L, -1, static_cast<int>(s + 1));
                const std::size_t marker =
                    static_cast<std::size_t>(static_cast<char*>(lua_touserdata(L, -1)) - markers.data());
                lua_pop(L, 1);
                auto [found, added] = cellOfMarker.emplace(marker, m_cellCount);
                if (added) ++m_cellCount;
                m_slots[f][s] = found->second;
            }
            lua_pop(L, 1);
        }
        k = 0;
        for (std::size_t f = 0; f < m_functions.size(); ++f) {
            pushRef(m_functions[f]);
            for (std::size_t s = 0; s < m_slots[f].size(); ++s, ++k) {
                lua_rawgeti(L, LUA_REGISTRYINDEX, saved[k]);
                lua_setupvalue(L, -2, static_cast<int>(s + 1));
            }
            lua_pop(L, 1);
        }
        for (int ref : saved) luaL_unref(L, LUA_REGISTRYINDEX, ref);
    }

    void write(int index, int depth) {
        enter(depth);
        switch (lua_type(L, index)) {
        case LUA_TNIL: tag(Nil); return;
        case LUA_TBOOLEAN: tag(lua_toboolean(L, index) ? True : False); return;
        case LUA_TNUMBER: {
            tag(Number);
            const double number = lua_tonumber(L, index);
            uint64_t bits = 0;
            std::memcpy(&bits, &number, sizeof bits);
            for (int i = 0; i < 8; ++i) m_out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
            return;
        }
        case LUA_TSTRING: {
            tag(String);
            std::size_t length = 0;
            const char* text = lua_tolstring(L, index, &length);
            writeString({text, length});
            return;
        }
        default: break;
        }
        if (pushPermanentKey(index)) {
            const int key = lua_gettop(L);
            const int keyType = lua_type(L, key);
            if (keyType != LUA_TSTRING && keyType != LUA_TNUMBER && keyType != LUA_TBOOLEAN)
                luaL_error(L, "pluto: a permanent key must be a string, number or boolean");
            tag(Permanent);
            write(key, depth + 1);
            lua_pop(L, 1);
            return;
        }
        const void* pointer = lua_topointer(L, index);
        switch (lua_type(L, index)) {
        case LUA_TTABLE: writeTable(index, pointer, depth); return;
        case LUA_TFUNCTION:
            if (lua_iscfunction(L, index)) luaL_error(L, "pluto: a C function can only persist as a permanent");
            tag(Function);
            writeU32(m_functionNumbers.at(pointer));
            return;
        default:
            luaL_error(L, "pluto: a %s can only persist as a permanent", luaL_typename(L, index));
        }
    }

    void writeTable(int index, const void* pointer, int depth) {
        if (auto known = m_tableNumbers.find(pointer); known != m_tableNumbers.end()) {
            tag(TableRef);
            writeU32(known->second);
            return;
        }
        m_tableNumbers.emplace(pointer, static_cast<uint32_t>(m_tableNumbers.size()));
        tag(Table);
        lua_pushnil(L);
        while (lua_next(L, index) != 0) {
            const int top = lua_gettop(L);
            write(top - 1, depth + 1);
            write(top, depth + 1);
            lua_pop(L, 1);
        }
        tag(End);
        if (lua_getmetatable(L, index)) {
            write(lua_gettop(L), depth + 1);
            lua_pop(L, 1);
        } else {
            tag(Nil);
        }
    }

    lua_State* L;
    int m_permanents;
    std::string m_out;
    std::unordered_map<const void*, int> m_seen;
    std::unordered_map<const void*, uint32_t> m_tableNumbers;
    std::unordered_map<const void*, uint32_t> m_functionNumbers;
    std::vector<int> m_functions;              // registry references, in function-number order
    std::vector<std::vector<uint32_t>> m_slots; // per function, the cell of each upvalue
    uint32_t m_cellCount = 0;
    std::vector<int> m_refs;
};

// ---- reading ----

// Lua 5.1 bytecode as lua_dump writes it on this machine, for building the maker function.
constexpr uint8_t kOpMove = 0, kOpLoadK = 1, kOpLoadNil = 3, kOpNewTable = 10, kOpSetTable = 9,
                  kOpReturn = 30, kOpClose = 35, kOpClosure = 36;
constexpr int kMaxUpvalues = 60; // LUAI_MAXUPVALUES
constexpr int kMaxStack = 250;   // MAXSTACK
constexpr std::size_t kHeaderSize = 12;

uint32_t abc(uint8_t op, uint32_t a, uint32_t b, uint32_t c) { return op | (a << 6) | (c << 14) | (b << 23); }
uint32_t abx(uint8_t op, uint32_t a, uint32_t bx) { return op | (a << 6) | (bx << 14); }

int appendDump(lua_State*, const void* data, std::size_t size, void* out) {
    static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
    return 0;
}

// The bytecode header this Lua writes (and so accepts).
std::string bytecodeHeader(lua_State* L) {
    luaL_loadstring(L, "");
    std::string code;
    lua_dump(L, appendDump, &code);
    lua_pop(L, 1);
    return code.substr(0, kHeaderSize);
}

// Walks one dumped function prototype the way Lua's loader reads it, checking that every count
// fits in the bytes that remain, so that hostile bytecode cannot make Lua allocate without bound.
// What the instructions do is left to Lua's own code checker.
struct BytecodeWalk {
    std::string_view rest;

    bool take(std::size_t n) {
        if (rest.size() < n) return false;
        rest.remove_prefix(n);
        return true;
    }
    template <typename T> bool read(T& value) {
        if (rest.size() < sizeof(T)) return false;
        std::memcpy(&value, rest.data(), sizeof(T));
        rest.remove_prefix(sizeof(T));
        return true;
    }
    // A count of items of at least `itemSize` bytes each.
    bool count(int& n, std::size_t itemSize) {
        return read(n) && n >= 0 && static_cast<std::size_t>(n) <= rest.size() / itemSize;
    }
    bool string() {
        std::size_t length = 0;
        return read(length) && take(length);
    }
    bool function(int depth, int& upvalues) {
        if (depth > 100) return false;
        int32_t lines[2];
        uint8_t header[4];
        if (!string() || !read(lines) || !read(header)) return false;
        upvalues = header[0];
        int n = 0;
        if (!count(n, sizeof(uint32_t)) || !take(static_cast<std::size_t>(n) * sizeof(uint32_t))) return false;
        if (!count(n, 1)) return false; // constants
        for (int i = 0; i < n; ++i) {
            uint8_t type = 0;
            if (!read(type)) return false;
            if (type == LUA_TBOOLEAN && !take(1)) return false;
            if (type == LUA_TNUMBER && !take(sizeof(lua_Number))) return false;
            if (type == LUA_TSTRING && !string()) return false;
            if (type != LUA_TNIL && type != LUA_TBOOLEAN && type != LUA_TNUMBER && type != LUA_TSTRING) return false;
        }
        if (!count(n, 1)) return false; // nested prototypes
        for (int i = 0; i < n; ++i) {
            int inner = 0;
            if (!function(depth + 1, inner)) return false;
        }
        if (!count(n, sizeof(int)) || !take(static_cast<std::size_t>(n) * sizeof(int))) return false; // lines
        if (!count(n, sizeof(std::size_t) + 2 * sizeof(int))) return false;                         // locals
        for (int i = 0; i < n; ++i)
            if (!string() || !take(2 * sizeof(int))) return false;
        if (!count(n, sizeof(std::size_t))) return false; // upvalue names
        for (int i = 0; i < n; ++i)
            if (!string()) return false;
        return true;
    }
};

class Reader {
public:
    Reader(lua_State* L, int permanents, std::string_view data)
        : L(L), m_permanents(permanents), m_data(data) {}

    // Leaves the value on the stack.
    void run() {
        if (m_data.size() < 8 || std::memcmp(m_data.data(), kMagic, 4) != 0)
            fail("not a persisted value");
        const std::string_view body = m_data.substr(4, m_data.size() - 8);
        uint32_t stored = 0;
        for (int i = 0; i < 4; ++i)
            stored |= static_cast<uint32_t>(static_cast<uint8_t>(m_data[m_data.size() - 4 + static_cast<std::size_t>(i)])) << (8 * i);
        if (static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))) != stored)
            fail("the data is damaged");
        m_data = body;
        m_at = 0;

        lua_newtable(L); // table number -> table, keeping them alive
        m_tables = lua_gettop(L);
        readFunctions();
        read(0);
        setCells();
        if (m_at != m_data.size()) fail("extra bytes after the value");
        lua_replace(L, m_tables);
        lua_settop(L, m_tables);
    }

private:
    [[noreturn]] void fail(const char* why) {
        luaL_error(L, "pluto: cannot unpersist: %s", why);
        std::abort(); // not reached: a Lua error does not return
    }

    void need(std::size_t n) {
        if (m_data.size() - m_at < n) fail("the data ends early");
    }
    uint8_t readU8() {
        need(1);
        return static_cast<uint8_t>(m_data[m_at++]);
    }
    uint32_t readU32() {
        need(4);
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(m_data[m_at++])) << (8 * i);
        return v;
    }
    std::string_view readBytes() {
        const uint32_t length = readU32();
        need(length);
        std::string_view bytes = m_data.substr(m_at, length);
        m_at += length;
        return bytes;
    }

    void readFunctions() {
        const uint32_t count = readU32();
        // Each function takes at least five bytes: a count can never promise more than that.
        if (count > (m_data.size() - m_at) / 5) fail("a function count runs past the end");
        std::vector<std::string_view> codes(count);
        for (uint32_t f = 0; f < count; ++f) {
            codes[f] = readBytes();
            const uint8_t upvalues = readU8();
            need(std::size_t{upvalues} * 4);
            std::vector<uint32_t> cells(upvalues);
            for (uint32_t& cell : cells) cell = readU32();
            m_slots.push_back(std::move(cells));
        }
        m_cellCount = readU32();
        // Every cell belongs to at least one upvalue.
        std::size_t slots = 0;
        for (const auto& cells : m_slots) slots += cells.size();
        if (m_cellCount > slots) fail("the cell count is larger than the upvalues");
        std::vector<bool> used(m_cellCount, false);
        for (const auto& cells : m_slots)
            for (uint32_t cell : cells) {
                if (cell >= m_cellCount) fail("an upvalue cell is out of range");
                used[cell] = true;
            }
        if (std::find(used.begin(), used.end(), false) != used.end()) fail("an upvalue cell is not used");
        if (count == 0) return;
        buildFunctions(codes);
    }

    // Loads a generated function that makes every closure over shared locals for the shared
    // cells, then runs it: the closures land in a table by function number.
    void buildFunctions(const std::vector<std::string_view>& codes) {
        const std::string header = bytecodeHeader(L);
        std::vector<uint32_t> uses(m_cellCount, 0);
        for (const auto& cells : m_slots)
            for (uint32_t cell : cells) ++uses[cell];
        std::vector<int> registerOf(m_cellCount, -1);
        int shared = 0;
        for (uint32_t cell = 0; cell < m_cellCount; ++cell)
            if (uses[cell] > 1) registerOf[cell] = shared++;
        const int scratch = shared, table = scratch + kMaxUpvalues, closure = table + 1, key = table + 2;
        if (key + 1 > kMaxStack) fail("too many shared upvalues");
        if (codes.size() >= (1u << 18)) fail("too many functions"); // an instruction's Bx field

        std::vector<uint32_t> code;
        code.push_back(abc(kOpLoadNil, 0, static_cast<uint32_t>(key), 0));
        code.push_back(abc(kOpNewTable, static_cast<uint32_t>(table), 0, 0));
        for (std::size_t f = 0; f < codes.size(); ++f) {
            const std::string_view proto = codes[f];
            if (proto.size() < kHeaderSize || proto.substr(0, kHeaderSize) != header)
                fail("a function is not bytecode of this Lua");
            // Lua's loader trusts the counts inside bytecode: every one is checked against the
            // bytes that follow before Lua sees them.
            BytecodeWalk walk{proto.substr(kHeaderSize)};
            int upvalues = 0;
            if (!walk.function(0, upvalues) || !walk.rest.empty()) fail("a function is not well-formed bytecode");
            // The prototype's own upvalue count must match the cells given for it.
            if (static_cast<std::size_t>(upvalues) != m_slots[f].size()) fail("a function's upvalues do not match");
            code.push_back(abx(kOpClosure, static_cast<uint32_t>(closure), static_cast<uint32_t>(f)));
            for (std::size_t s = 0; s < m_slots[f].size(); ++s) {
                const int reg = registerOf[m_slots[f][s]];
                code.push_back(abc(kOpMove, 0, static_cast<uint32_t>(reg >= 0 ? reg : scratch + static_cast<int>(s)), 0));
            }
            // Fresh cells for the next closure's unshared upvalues.
            code.push_back(abc(kOpClose, static_cast<uint32_t>(scratch), 0, 0));
            code.push_back(abx(kOpLoadK, static_cast<uint32_t>(key), static_cast<uint32_t>(f)));
            code.push_back(abc(kOpSetTable, static_cast<uint32_t>(table), static_cast<uint32_t>(key),
                               static_cast<uint32_t>(closure)));
        }
        code.push_back(abc(kOpReturn, static_cast<uint32_t>(table), 2, 0));

        std::string maker = header;
        const auto putInt = [&maker](int32_t v) { maker.append(reinterpret_cast<const char*>(&v), 4); };
        const std::string source = "=pluto";
        const std::size_t sourceSize = source.size() + 1;
        maker.append(reinterpret_cast<const char*>(&sourceSize), sizeof sourceSize);
        maker.append(source.c_str(), sourceSize);
        putInt(0);                                  // line defined
        putInt(0);                                  // last line defined
        maker.push_back(0);                         // upvalues
        maker.push_back(0);                         // parameters
        maker.push_back(2);                         // vararg, as main chunks are
        maker.push_back(static_cast<char>(key + 1)); // stack size
        putInt(static_cast<int32_t>(code.size()));
        for (uint32_t instruction : code) maker.append(reinterpret_cast<const char*>(&instruction), 4);
        putInt(static_cast<int32_t>(codes.size())); // constants: the keys 1..n
        for (std::size_t f = 0; f < codes.size(); ++f) {
            maker.push_back(LUA_TNUMBER);
            const lua_Number number = static_cast<lua_Number>(f + 1);
            maker.append(reinterpret_cast<const char*>(&number), sizeof number);
        }
        putInt(static_cast<int32_t>(codes.size()));
        for (std::string_view proto : codes) maker.append(proto.substr(kHeaderSize));
        putInt(0); // line info
        putInt(0); // locals
        putInt(0); // upvalue names

        if (luaL_loadbuffer(L, maker.data(), maker.size(), "=pluto") != 0) lua_error(L);
        lua_call(L, 0, 1);
        m_functionsIndex = lua_gettop(L);
    }

    void setCells() {
        std::vector<bool> set(m_cellCount, false);
        std::vector<std::pair<std::size_t, int>> first(m_cellCount);
        for (std::size_t f = 0; f < m_slots.size(); ++f)
            for (std::size_t s = 0; s < m_slots[f].size(); ++s)
                if (!set[m_slots[f][s]]) {
                    set[m_slots[f][s]] = true;
                    first[m_slots[f][s]] = {f, static_cast<int>(s + 1)};
                }
        for (const auto& [f, slot] : first) {
            read(0);
            lua_rawgeti(L, m_functionsIndex, static_cast<int>(f + 1));
            lua_insert(L, -2);
            lua_setupvalue(L, -2, slot);
            lua_pop(L, 1);
        }
    }

    void read(int depth) {
        if (depth > kMaxDepth) fail("the value is nested too deeply");
        if (!lua_checkstack(L, 8)) fail("out of stack space");
        switch (readU8()) {
        case Nil: lua_pushnil(L); return;
        case False: lua_pushboolean(L, 0); return;
        case True: lua_pushboolean(L, 1); return;
        case Number: {
            need(8);
            uint64_t bits = 0;
            for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(static_cast<uint8_t>(m_data[m_at++])) << (8 * i);
            double number = 0;
            std::memcpy(&number, &bits, sizeof number);
            lua_pushnumber(L, number);
            return;
        }
        case String: {
            const std::string_view text = readBytes();
            lua_pushlstring(L, text.data(), text.size());
            return;
        }
        case Table: readTable(depth); return;
        case TableRef: {
            const uint32_t number = readU32();
            if (number >= m_tableCount) fail("a table reference is out of range");
            lua_rawgeti(L, m_tables, static_cast<int>(number + 1));
            return;
        }
        case Function: {
            const uint32_t number = readU32();
            if (number >= m_slots.size()) fail("a function reference is out of range");
            lua_rawgeti(L, m_functionsIndex, static_cast<int>(number + 1));
            return;
        }
        case Permanent: {
            read(depth + 1);
            if (lua_isnil(L, -1)) fail("a permanent key is nil");
            lua_rawget(L, m_permanents);
            if (lua_isnil(L, -1)) fail("a permanent key is not in the permanents table");
            return;
        }
        default: fail("unknown value tag");
        }
    }

    void readTable(int depth) {
        if (m_tableCount >= static_cast<uint32_t>(INT32_MAX)) fail("too many tables");
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_rawseti(L, m_tables, static_cast<int>(++m_tableCount));
        for (;;) {
            need(1);
            if (static_cast<uint8_t>(m_data[m_at]) == End) {
                ++m_at;
                break;
            }
            read(depth + 1);
            if (lua_isnil(L, -1) || (lua_type(L, -1) == LUA_TNUMBER && lua_tonumber(L, -1) != lua_tonumber(L, -1)))
                fail("a table key is nil or not a number");
            read(depth + 1);
            lua_rawset(L, -3);
        }
        read(depth + 1);
        if (lua_istable(L, -1))
            lua_setmetatable(L, -2);
        else if (lua_isnil(L, -1))
            lua_pop(L, 1);
        else
            fail("a metatable is not a table");
    }

    lua_State* L;
    int m_permanents;
    std::string_view m_data;
    std::size_t m_at = 0;
    int m_tables = 0;
    uint32_t m_tableCount = 0;
    int m_functionsIndex = 0;
    std::vector<std::vector<uint32_t>> m_slots;
    uint32_t m_cellCount = 0;
};

} // namespace

int plutoPersist(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checkany(L, 2);
    lua_settop(L, 2);
    const std::string data = Writer(L, 1).run(2);
    lua_pushlstring(L, data.data(), data.size());
    return 1;
}

int plutoUnpersist(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    std::size_t length = 0;
    const char* data = luaL_checklstring(L, 2, &length);
    lua_settop(L, 2);
    Reader(L, 1, std::string_view(data, length)).run();
    return 1;
}

void openPluto(lua_State* L) {
    static const luaL_Reg functions[] = {
        {"persist", plutoPersist},
        {"unpersist", plutoUnpersist},
        {nullptr, nullptr},
    };
    luaL_register(L, "pluto", functions);
    lua_pop(L, 1);
}

} // namespace kadrell
