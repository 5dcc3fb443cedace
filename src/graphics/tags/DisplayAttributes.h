#pragma once
// The common display attributes of the layer tags (left, top, alpha, anchors, scales, rotate,
// mirroring, clip, layer mode, negative, grayscale, colour multiply, visible), read from a tag
// and applied to a display object with their script conversions.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kadrell {

class CScriptBlock;
class IDisplayObject;

void applyDisplayAttributes(IDisplayObject& object, const CScriptBlock& tag);

// Exactly four comma-separated numbers, or none for any other number of parts. With
// `backslashEscapes` a backslash before a comma keeps the comma inside the part.
std::optional<std::array<float, 4>> readFourNumbers(std::string_view text, bool backslashEscapes);

// A colour attribute: six hexadecimal digits (or "0x" and six) are opaque, anything else is
// read as AARRGGBB. `opaque` tells which.
uint32_t readColorAttribute(std::string_view text, bool& opaque);

} // namespace kadrell
