// pluto.unpersist on hostile strings. Inputs whose first byte is odd get the magic and a valid
// checksum around the rest, so that the fields behind the checksum are reached too. Any Lua
// error is a fine answer; a crash, a hang or a sanitizer report is not.
#include <lua.hpp>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "lua/Pluto.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1) {
        const uint32_t crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(input.data()), static_cast<uInt>(input.size())));
        input.insert(0, "KLP1");
        for (int i = 0; i < 4; ++i) input.push_back(static_cast<char>((crc >> (8 * i)) & 0xFF));
    }
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    kadrell::openPluto(L);
    lua_getglobal(L, "pluto");
    lua_getfield(L, -1, "unpersist");
    lua_newtable(L);
    lua_pushlstring(L, input.data(), input.size());
    lua_pcall(L, 2, 1, 0);
    lua_close(L);
    return 0;
}
