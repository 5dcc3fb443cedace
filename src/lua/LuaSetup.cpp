/*
 * Gives an engine a Lua state and takes it away again. installLua makes the new CLua the engine's
 * Lua service, hands its script runner to the engine's scripts and binds calllua. uninstallLua
 * drops the runner and the tag, both of which point at the state, before it replaces the service.
 */
#include "lua/LuaSetup.h"

#include <memory>

#include "lua/CLua.h"
#include "core/Encoding.h"
#include "script/CKadrell.h"

namespace kadrell {

CLua& installLua(CKadrell& engine, ILuaEnvironment* environment) {
    auto service = std::make_unique<CLua>(engine, environment);
    // The reference is taken before the move, because `service` is empty afterwards.
    CLua& lua = *service;
    engine.services().lua = std::move(service);
    engine.scripts().setLuaRunner(&lua.scriptRunner());
    // [calllua function=NAME ...]: every attribute, `function` included, goes to the function.
    engine.tags().bind("calllua", [&engine, &lua](CScriptBlock& block, bool) {
        CLua::Attributes attributes(block.attributes().begin(), block.attributes().end());
        if (lua.callByName(block.get("function"), &attributes))
            engine.logBlockError(1, block, toUtf8(lua.response(), engineEncoding()));
    });
    return lua;
}

void uninstallLua(CKadrell& engine) {
    engine.scripts().setLuaRunner(nullptr);
    // The old handler holds a reference to the state, so it is replaced before the service goes.
    engine.tags().bind("calllua", [](CScriptBlock&, bool) {});
    engine.services().lua = std::make_unique<ILuaService>();
}

} // namespace kadrell
