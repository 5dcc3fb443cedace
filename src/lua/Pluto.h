#pragma once
// `pluto`: turns a Lua value into a string and back, so that games can keep Lua state in save
// data. pluto.persist(permanents, value) -> string, with permanents mapping objects to keys;
// pluto.unpersist(permanents, string) -> value, with permanents mapping those keys back to
// objects. Tables (cycles and shared references kept), Lua functions with their upvalues (shared
// upvalues stay shared), strings, numbers, booleans and nil persist; C functions, userdata and
// threads only through the permanents table.
#include <cstddef>

struct lua_State;

namespace kadrell {

// Registers the global table "pluto".
void openPluto(lua_State* L);

// The bare functions, as Lua calls them (arguments 1 and 2 on the stack).
int plutoPersist(lua_State* L);
int plutoUnpersist(lua_State* L);

} // namespace kadrell
