// pluto.persist and pluto.unpersist on a bare Lua state: round trips of every kind of value,
// shared structure and upvalues, permanents, and hostile strings that must fail cleanly.
#include <gtest/gtest.h>

#include <lua.hpp>
#include <zlib.h>

#include <memory>
#include <string>

#include "lua/Pluto.h"

namespace kadrell {
namespace {

// Each test gets its own fresh Lua state with the standard libraries and the pluto table opened,
// and the destructor closes it.
class Pluto : public ::testing::Test {
protected:
    Pluto() : L(luaL_newstate()) {
        luaL_openlibs(L);
        openPluto(L);
    }
    ~Pluto() override { lua_close(L); }

    // Runs Lua code; returns the error text, empty when it ran.
    std::string run(const std::string& code) {
        // A compile error and a runtime error both leave one message on the stack, which is read
        // and then popped so the stack stays balanced across calls.
        if (luaL_loadstring(L, code.c_str()) == 0 && lua_pcall(L, 0, 0, 0) == 0) return "";
        std::string error = lua_tostring(L, -1);
        lua_pop(L, 1);
        return error;
    }
    bool truth(const std::string& expression) {
        // The `and true or false` wrapper turns any Lua value into a boolean before it is read
        // back, so nil and false give false and every other value gives true.
        const std::string error = run("__t = (" + expression + ") and true or false");
        EXPECT_EQ(error, "");
        lua_getglobal(L, "__t");
        const bool value = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        return value;
    }
    // Unpersists raw bytes; returns the error text, empty when it worked.
    std::string unpersist(const std::string& bytes) {
        // Pushing with an explicit length keeps embedded zero bytes, so any byte string,
        // well-formed or not, reaches pluto.unpersist whole through the global __bytes.
        lua_pushlstring(L, bytes.data(), bytes.size());
        lua_setglobal(L, "__bytes");
        return run("__back = pluto.unpersist({}, __bytes)");
    }
    std::string persisted(const std::string& expression) {
        EXPECT_EQ(run("__bytes = pluto.persist({}, " + expression + ")"), "");
        lua_getglobal(L, "__bytes");
        std::size_t length = 0;
        // Reading with the length, not as a C string, keeps any zero bytes inside the persisted
        // output.
        const char* data = lua_tolstring(L, -1, &length);
        std::string bytes(data, length);
        lua_pop(L, 1);
        return bytes;
    }

    lua_State* L;
};

TEST_F(Pluto, PlainValuesComeBackEqual) {
    // The list covers infinity (1/0), the empty string, a string with an embedded zero byte (the
    // Lua escape \0) and a 100000-byte string.
    const char* values[] = {"nil", "true", "false", "0", "-1.5", "1e300", "1/0", "''",
                            "'text'", "'a\\0b'", "string.rep('x', 100000)"};
    for (const char* value : values) {
        EXPECT_EQ(run(std::string("v = ") + value + "; w = pluto.unpersist({}, pluto.persist({}, v))"), "") << value;
        EXPECT_TRUE(truth("v == w")) << value;
    }
    // NaN never equals itself, so two separate round trips of 0/0 compare unequal only if each
    // came back as NaN rather than as an ordinary number.
    EXPECT_TRUE(truth("pluto.unpersist({}, pluto.persist({}, 0/0)) ~= pluto.unpersist({}, pluto.persist({}, 0/0))"));
}

TEST_F(Pluto, TablesKeepNestingCyclesAndSharedReferences) {
    ASSERT_EQ(run("shared = {n = 1}\n"
                  "t = {1, 2, 'three', nested = {deep = {deeper = {true}}}, a = shared, b = shared}\n"
                  "t.self = t\n"
                  "t[shared] = 'key table'\n"
                  "t[2.5] = false\n"
                  "setmetatable(t.nested, {__index = function() return 'meta' end})\n"
                  "r = pluto.unpersist({}, pluto.persist({}, t))"),
              "");
    EXPECT_TRUE(truth("r[1] == 1 and r[2] == 2 and r[3] == 'three' and r[2.5] == false"));
    EXPECT_TRUE(truth("r.nested.deep.deeper[1] == true"));
    EXPECT_TRUE(truth("r.self == r"));
    // r.a equal to r.b shows the shared table was restored as a single table; r.a differing from
    // shared shows it is a copy, not the original.
    EXPECT_TRUE(truth("r.a == r.b and r.a ~= shared and r.a.n == 1"));
    EXPECT_TRUE(truth("r[r.a] == 'key table'"));
    EXPECT_TRUE(truth("r.nested.missing == 'meta'"));
}

TEST_F(Pluto, ClosuresKeepTheirUpvaluesAndSharedOnesStayShared) {
    ASSERT_EQ(run("local function counter()\n"
                  "  local n = 0\n"
                  "  local prefix = 'n='\n"
                  "  return function() n = n + 1; return prefix .. n end, function() return n end\n"
                  "end\n"
                  "inc, get = counter()\n"
                  "inc(); inc()\n"
                  "local other = 10\n"
                  "lone = function() other = other + 1; return other end\n"
                  "saved = pluto.persist({}, {inc = inc, get = get, lone = lone, again = inc})\n"
                  "r = pluto.unpersist({}, saved)"),
              "");
    // inc sits under two keys, and both must give back one closure. Two calls before persisting
    // left n at 2, so the copies start from there.
    EXPECT_TRUE(truth("r.inc == r.again"));
    EXPECT_TRUE(truth("r.get() == 2"));
    EXPECT_TRUE(truth("r.inc() == 'n=3' and r.get() == 3"));
    // The copies share with each other, not with the originals.
    EXPECT_TRUE(truth("get() == 2"));
    // other was 10 when persisted and lone was never called, so the copy counts 11 then 12 while
    // the original still gives 11 on its first call.
    EXPECT_TRUE(truth("r.lone() == 11 and r.lone() == 12 and lone() == 11"));
}

TEST_F(Pluto, ManyClosuresEachWithTheirOwnUpvalues) {
    // Each loop iteration makes a new local v, so the 300 closures hold separate upvalues that
    // must each come back with their own value.
    ASSERT_EQ(run("fs = {}\n"
                  "for i = 1, 300 do local v = i; fs[i] = function() return v end end\n"
                  "r = pluto.unpersist({}, pluto.persist({}, fs))"),
              "");
    EXPECT_TRUE(truth("r[1]() == 1 and r[150]() == 150 and r[300]() == 300"));
}

TEST_F(Pluto, PermanentsAreReplacedByTheirKeysBothWays) {
    // The persist table maps values to keys and the unpersist table maps the same keys back to
    // values: print travels as the string 'print', the string library as the number 1, and mine is
    // written out in full.
    ASSERT_EQ(run("local data = {f = print, s = string, mine = {x = 1}}\n"
                  "saved = pluto.persist({[print] = 'print', [string] = 1}, data)\n"
                  "r = pluto.unpersist({print = print, [1] = string}, saved)"),
              "");
    EXPECT_TRUE(truth("r.f == print and r.s == string and r.mine.x == 1"));
    // Unknown to the second table: an error, not a nil.
    EXPECT_NE(run("pluto.unpersist({}, saved)"), "");
}

TEST_F(Pluto, ValuesThatCannotPersistGiveLuaErrors) {
    // C functions, a table holding one, userdata such as io.stdout, coroutines and a Lua closure
    // whose upvalue is a C function must all raise an error whose text contains "pluto".
    const char* values[] = {"print", "{f = print}", "io.stdout", "coroutine.create(function() end)",
                            "(function() local p = print; return function() return p end end)()"};
    for (const char* value : values)
        EXPECT_NE(run(std::string("pluto.persist({}, ") + value + ")").find("pluto"), std::string::npos) << value;
    EXPECT_NE(run("pluto.persist({[print] = {}}, print)"), "");
    EXPECT_NE(run("pluto.persist(nil, 1)"), "");
}

TEST_F(Pluto, HostileStringsFailWithLuaErrors) {
    const std::string good = persisted("{1, 'two', {3}, f = function() return 4 end}");
    // The unaltered bytes must load, so each failure below comes from the damage alone.
    ASSERT_EQ(unpersist(good), "");
    // Every cut and every single flipped byte is refused or read, never a crash.
    for (std::size_t size = 0; size < good.size(); ++size)
        EXPECT_NE(unpersist(good.substr(0, size)), "") << size;
    // Flipped inputs only have to be handled without a crash; whether each is refused or read is
    // not checked.
    for (std::size_t at = 0; at < good.size(); ++at) {
        std::string bad = good;
        bad[at] = static_cast<char>(bad[at] ^ 0x5A);
        unpersist(bad);
    }
    EXPECT_NE(unpersist(""), "");
    EXPECT_NE(unpersist("not pluto at all"), "");
}

// Hostile data with a valid checksum, so that the reader gets past it to the fields.
std::string framed(const std::string& body) {
    // The frame is a fixed four-character prefix, the body, then the CRC-32 of the body alone,
    // least significant byte first; the prefix is outside the checksum.
    std::string out = "KLP1" + body;
    const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                     static_cast<uInt>(body.size())));
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((crc >> (8 * i)) & 0xFF));
    return out;
}

TEST_F(Pluto, BadCountsReferencesAndNestingAreRefusedEvenWithAValidChecksum) {
    // Both are four zero bytes; the bodies below start with these two fields or replace one of
    // them, so only the field named in each comment is wrong.
    const std::string noFunctions("\0\0\0\0", 4);
    const std::string noCells("\0\0\0\0", 4);
    const std::string cases[] = {
        std::string("\xff\xff\xff\x7f", 4) + noCells + "\0",                 // function count
        noFunctions + noCells + std::string("\x04\xff\xff\xff\xff", 5),      // string length
        noFunctions + noCells + std::string("\x06\0\0\0\0", 5),              // table reference
        noFunctions + noCells + std::string("\x07\0\0\0\0", 5),              // function reference
        noFunctions + noCells + std::string("\x05\x00\x01\x09\x00", 5),      // nil key
        noFunctions + noCells + std::string("\x05\x09\x03", 3) + std::string(8, '\0'), // metatable
        noFunctions + noCells + std::string("\x63", 1),                      // unknown tag
        noFunctions + noCells + std::string(100000, '\x05'),                 // nesting
        noFunctions + noCells + std::string("\x00\x00", 2),                  // extra bytes
        noFunctions + std::string("\xff\xff\xff\xff\x00", 5),                // cells without upvalues
        std::string("\x01\0\0\0\x03\0\0\0abc\x00", 12) + noCells + std::string("\0", 1), // not bytecode
    };
    for (const std::string& body : cases) EXPECT_NE(unpersist(framed(body)), "") << ::testing::PrintToString(body);
    // A well-formed minimal body must load, so the refusals above come from their fields and not
    // from the framing or the checksum.
    EXPECT_EQ(unpersist(framed(noFunctions + noCells + std::string("\x02", 1))), "");
}

} // namespace
} // namespace kadrell

