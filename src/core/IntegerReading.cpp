#include "core/IntegerReading.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <string>
#include <limits>

namespace kadrell {

int32_t readInteger(std::string_view text) {
    std::size_t i = 0;
    auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    constexpr int64_t limit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > limit) value = limit; // keep going only to consume the digits
    }
    if (negative) return static_cast<int32_t>(-value);
    return static_cast<int32_t>(value >= limit ? limit - 1 : value);
}

float readFloat(std::string_view text) {
    std::size_t i = 0;
    auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (i < text.size() && isSpace(text[i])) ++i;
    if (i < text.size() && text[i] == '+') ++i;
    text.remove_prefix(i);
    // Digits only: "nan" and "inf" are not numbers to a script.
    const std::size_t sign = !text.empty() && text[0] == '-' ? 1 : 0;
    if (text.size() <= sign || !(std::isdigit(static_cast<unsigned char>(text[sign])) || text[sign] == '.'))
        return 0;
    double value = 0;
#ifdef __cpp_lib_to_chars
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range) value = std::strtod(std::string(text).c_str(), nullptr);
    else if (result.ec != std::errc()) return 0;
#else
    // A C++ library without from_chars for doubles (emscripten's): strtod on the characters
    // from_chars would read, so that "0x10" is still 0 and not sixteen. The browser's C
    // library always has the "C" locale, whose decimal point is '.'.
    const std::size_t end = text.find_first_not_of("0123456789.eE+-");
    value = std::strtod(std::string(text.substr(0, end)).c_str(), nullptr);
#endif
    constexpr double limit = std::numeric_limits<float>::max();
    return static_cast<float>(std::clamp(value, -limit, limit));
}

} // namespace kadrell
