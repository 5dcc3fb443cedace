#pragma once
// The var tag's questions about message layers (get_message_layer_width, …_height,
// …_line_width and get_message_tags), answered through the engine's text service.
#include <string>

#include "core/Encoding.h"

namespace kadrell {

class CKadrellVariables;
class CScriptBlock;
class ITextService;

// True when `system` is one of these queries (answered or not).
bool runMessageQuery(ITextService& text, CKadrellVariables& variables, const std::string& system,
                     const CScriptBlock& block);

// "name,key,value,…" with every "," of a value written "\,"; the explode function splits it
// back.
std::string commaForm(const CScriptBlock& block, TextEncoding encoding);

} // namespace kadrell
