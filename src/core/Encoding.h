#pragma once
// The engine text encoding and the one lead-byte rule every byte scanner uses,
// plus conversions between the encodings games are written in.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kadrell {

// The numbering is part of game data (system.ini, save files, scripts): never renumber.
enum class TextEncoding : int { ShiftJis = 0, EucJp = 1, Utf8 = 2 };

// The process-wide engine encoding: UTF-8 until system.ini has been read.
TextEncoding engineEncoding();
void setEngineEncoding(TextEncoding encoding);
TextEncoding textEncodingFromCode(int code); // unknown codes read as Shift_JIS

// Length in bytes of the character starting with `lead` (1 for single-byte characters).
// The result may exceed what is left of the text; use characterLengthAt to stay inside it.
inline std::size_t characterLength(TextEncoding encoding, unsigned char lead) {
    switch (encoding) {
    case TextEncoding::ShiftJis:
        return (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC) ? 2 : 1;
    case TextEncoding::EucJp:
        return (lead >= 0xA1 && lead <= 0xF4) || lead == 0x8E ? 2 : 1;
    case TextEncoding::Utf8: {
        // Leading one bits minus one continuation bytes; a lone continuation byte stands alone.
        std::size_t ones = 0;
        while (ones < 8 && (lead & (0x80u >> ones))) ++ones;
        return ones <= 1 ? 1 : ones;
    }
    }
    return 1;
}

// Length of the character at text[pos], clipped to the end of the text.
inline std::size_t characterLengthAt(TextEncoding encoding, std::string_view text,
                                     std::size_t pos) {
    const std::size_t length = characterLength(encoding, static_cast<unsigned char>(text[pos]));
    return length < text.size() - pos ? length : text.size() - pos;
}

// Splits at every `separator` byte that stands alone, never at a multibyte trail byte.
// An empty text gives one empty item.
std::vector<std::string> splitText(std::string_view text, char separator, TextEncoding encoding);

// iconv names: "CP932", "EUC-JP", "ISO-2022-JP", "UTF-8", "UTF-16LE".
const char* iconvName(TextEncoding encoding);

// Converts between any two iconv encodings. Characters that cannot be converted are
// skipped rather than failing the whole text; nullopt only when iconv cannot be opened.
std::optional<std::string> convertText(std::string_view text, const char* from, const char* to);

// Shorthands for the conversions the engine needs most. Same-encoding calls return the text.
std::string convertEncoding(std::string_view text, TextEncoding from, TextEncoding to);
std::string toUtf8(std::string_view text, TextEncoding from);
std::string fromUtf8(std::string_view utf8, TextEncoding to);
std::u16string toUtf16(std::string_view text, TextEncoding from);
std::string fromUtf16(std::u16string_view text, TextEncoding to);

// Built-in messages are written in this source as UTF-8; this gives them in the engine
// encoding (Shift_JIS games see Shift_JIS bytes).
std::string engineText(std::string_view utf8);

} // namespace kadrell
