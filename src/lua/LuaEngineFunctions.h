#pragma once
// The engine object handed to every Lua function the engine calls: a userdata whose methods
// are the engine functions (`e:tag{"wait", time = 500}`).

namespace kadrell {

class CLua;

// Pushes a new engine object bound to `lua` onto its stack.
void createEngineObject(CLua& lua);

} // namespace kadrell
