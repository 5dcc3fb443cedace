#pragma once
#include <functional>
#include <string_view>

#include "script/CScriptBlock.h"

namespace kadrell {

// Reports a script problem with the block that caused it (a level-1 block error); the message
// is UTF-8 and the engine converts it for its log.
using TagErrorSink = std::function<void(const CScriptBlock& block, std::string_view utf8Message)>;

} // namespace kadrell
