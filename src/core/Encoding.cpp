/*
 * Holds the process-wide engine encoding and provides encoding-aware splitting and text
 * conversions through iconv. Every conversion goes through convertText. It grows its output buffer
 * as needed, skips bytes iconv rejects and flushes the shift state at the end. The UTF-8 and
 * UTF-16 helpers map TextEncoding values to iconv names and wrap it.
 */
#include "core/Encoding.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace kadrell {

namespace {
// Relaxed ordering is enough because only this value is shared; no other data is published with
// it.
std::atomic<TextEncoding> g_engineEncoding{TextEncoding::Utf8};
}

TextEncoding engineEncoding() { return g_engineEncoding.load(std::memory_order_relaxed); }

void setEngineEncoding(TextEncoding encoding) {
    g_engineEncoding.store(encoding, std::memory_order_relaxed);
}

// Codes 1 and 2 are EUC-JP and UTF-8; 0 and every other code fall back to Shift_JIS.
TextEncoding textEncodingFromCode(int code) {
    switch (code) {
    case 1: return TextEncoding::EucJp;
    case 2: return TextEncoding::Utf8;
    default: return TextEncoding::ShiftJis;
    }
}

std::vector<std::string> splitText(std::string_view text, char separator, TextEncoding encoding) {
    // Starts with one empty item, so empty text yields one item and each separator opens a new
    // one. Example: 'a,,b' gives 'a', '' and 'b', and a trailing separator gives a trailing empty
    // item.
    std::vector<std::string> items(1);
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = characterLengthAt(encoding, text, i);
        if (length == 1 && text[i] == separator)
            items.emplace_back();
        else
            items.back().append(text.substr(i, length));
        i += length;
    }
    return items;
}

const char* iconvName(TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::ShiftJis: return "CP932";
    case TextEncoding::EucJp: return "EUC-JP";
    case TextEncoding::Utf8: return "UTF-8";
    }
    // Reached only for values outside the enum.
    return "UTF-8";
}

namespace {
#ifdef __EMSCRIPTEN__
// The browser build's C library knows Shift_JIS by that name only, and without the characters
// Windows added to it (the NEC and IBM rows).
const char* hostCharsetName(const char* name) { return std::strcmp(name, "CP932") == 0 ? "SHIFT_JIS" : name; }
#else
const char* hostCharsetName(const char* name) { return name; }
#endif
} // namespace

std::optional<std::string> convertText(std::string_view text, const char* from, const char* to) {
    iconv_t cd = iconv_open(hostCharsetName(to), hostCharsetName(from));
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out;
    // First guess of four output bytes per input byte plus some slack; E2BIG doubles it.
    out.resize(text.size() * 4 + 16);
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    std::size_t produced = 0;
    while (true) {
        char* outPtr = out.data() + produced;
        std::size_t outLeft = out.size() - produced;
        // A null input flushes the shift state (ISO-2022-JP ends in ASCII mode).
        const std::size_t rc = inLeft ? iconv(cd, &in, &inLeft, &outPtr, &outLeft)
                                       : iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
        produced = static_cast<std::size_t>(outPtr - out.data());
        // Once all input is consumed, one more call with null input flushes any pending shift
        // sequence before the loop ends.
        if (rc != static_cast<std::size_t>(-1)) {
            if (inLeft == 0 && in != nullptr) {
                in = nullptr; // now flush
                continue;
            }
            break;
        }
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
        } else if (errno == EILSEQ) {
            // Drops only the byte iconv rejected and carries on with the rest.
            ++in; // skip the byte that has no equivalent
            --inLeft;
        } else { // EINVAL: an incomplete character at the end
            // Ends the input, so the next pass only flushes.
            inLeft = 0;
        }
    }
    iconv_close(cd);
    // Trims the buffer to the bytes iconv actually wrote.
    out.resize(produced);
    return out;
}

std::string convertEncoding(std::string_view text, TextEncoding from, TextEncoding to) {
    if (from == to) return std::string(text);
    // When iconv cannot open this pair of encodings, the result is an empty string.
    return convertText(text, iconvName(from), iconvName(to)).value_or(std::string());
}

std::string toUtf8(std::string_view text, TextEncoding from) {
    return convertEncoding(text, from, TextEncoding::Utf8);
}

std::string fromUtf8(std::string_view utf8, TextEncoding to) {
    return convertEncoding(utf8, TextEncoding::Utf8, to);
}

std::u16string toUtf16(std::string_view text, TextEncoding from) {
    const std::string bytes = convertText(text, iconvName(from), "UTF-16LE").value_or(std::string());
    // Pairs the bytes little-endian into code units; an odd trailing byte is dropped.
    std::u16string out(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                       static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    return out;
}

std::string fromUtf16(std::u16string_view text, TextEncoding to) {
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return convertText(bytes, "UTF-16LE", iconvName(to)).value_or(std::string());
}

std::string engineText(std::string_view utf8) { return fromUtf8(utf8, engineEncoding()); }

} // namespace kadrell
