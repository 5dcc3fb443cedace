#pragma once
// Standard Base64 ("A–Z a–z 0–9 + /", "=" padding), used by scripts and by HTTP headers.
#include <string>
#include <string_view>

namespace kadrell {

std::string base64Encode(std::string_view bytes);

} // namespace kadrell
