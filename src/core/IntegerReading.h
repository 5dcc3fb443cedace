#pragma once
#include <cstdint>
#include <string_view>

namespace kadrell {

// How every attribute, setting and text is read as an integer: optional leading white space,
// an optional sign, decimal digits up to the first other character; no digits gives 0.
// Values beyond 32 bits clamp to the int range.
int32_t readInteger(std::string_view text);

// How attributes with fractions are read: optional leading white space, an optional sign, a
// decimal number with optional fraction and exponent, up to the first other character; no
// number gives 0. Never locale dependent.
float readFloat(std::string_view text);

} // namespace kadrell
