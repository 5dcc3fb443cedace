#pragma once
// Gives an engine its Lua: the state as the engine's Lua service, the runner of [lua] blocks and
// the calllua tag.
namespace kadrell {

class CKadrell;
class CLua;
class ILuaEnvironment;

// The environment, when given, must outlive the engine.
CLua& installLua(CKadrell& engine, ILuaEnvironment* environment = nullptr);
// Takes the state away again (before its environment goes).
void uninstallLua(CKadrell& engine);

} // namespace kadrell
