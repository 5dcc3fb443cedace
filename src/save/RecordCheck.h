#pragma once
// Players share save files, so a loaded slot is outside data: it may make the engine run only
// what the engine itself wrote into it. Each record of a slot holds the tags whose handlers
// write that record (the lists sit beside those handlers), and a block that can become an
// event handler may not name as its handler a tag that reaches outside the game.
#include <span>
#include <string>
#include <string_view>

#include "script/CScriptBlock.h"

namespace kadrell {

// Why the block may not stand in a record that holds only `allowed`, or empty when it may. An
// empty block (a cleared record) always may.
std::string refusedRecord(const CScriptBlock& block, std::span<const std::string_view> allowed);

// Tags that touch files, processes, the network or the debug server, or run Lua or native
// code: a handler read from a save never names one.
bool reachesOutsideGame(std::string_view tag);

} // namespace kadrell
