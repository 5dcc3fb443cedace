#pragma once
// Face names written for Windows games ("ＭＳ ゴシック", "MS Mincho", "Meiryo") mapped to
// installed families with the same metrics, so that text laid out for the Windows font keeps
// its line breaks. All names here are UTF-8.
#include <span>
#include <string>
#include <string_view>

namespace kadrell {

// The form family names are compared in: full-width Latin letters made half-width, ASCII
// lower case, spaces (half- and full-width) removed. "ＭＳ　ゴシック" and "ms ゴシック" meet.
std::string normalizeFamilyName(std::string_view utf8);

// The families to try, best first, for a Windows face; empty for any other name.
std::span<const char* const> familySubstitutes(std::string_view utf8Face);

} // namespace kadrell
