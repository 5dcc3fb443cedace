#pragma once
// Guesses the encoding of Japanese text whose origin is unknown (files, web answers).
#include <string_view>

namespace kadrell {

enum class DetectedEncoding { Ascii, Utf8, Jis, ShiftJis, EucJp };

// Looks at the first 8192 bytes: ISO-2022-JP escapes mean JIS, valid UTF-8 with non-ASCII bytes
// means UTF-8, otherwise Shift_JIS and EUC-JP are scored by how well the bytes parse.
DetectedEncoding detectTextEncoding(std::string_view text);

} // namespace kadrell
