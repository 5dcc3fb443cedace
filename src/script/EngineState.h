#pragma once
// Reading the engine's part of a slot apart from any engine (EngineState.cpp).
#include <vector>

#include "script/CScriptBlock.h"

namespace kadrell {

class CSerializer;

// The event handlers a tabled slot keeps (keys, window buttons, mode changes, media ends, and
// those of every position), read without touching an engine: a load checks them before it
// changes anything.
std::vector<CScriptBlock> savedEventHandlers(CSerializer& serializer);

} // namespace kadrell
