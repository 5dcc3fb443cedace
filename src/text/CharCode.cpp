/*
 * Reads the code of the first character of Shift_JIS, EUC-JP or UTF-8 text and turns such codes
 * into UTF-16 units through iconv. nextCharCode packs a double-byte character's two bytes into one
 * number, and CCharCodeConverter feeds those bytes back to iconv. Its converter is opened by the
 * first toUtf16 call that needs it and closed by setMode or the destructor, so a mode change
 * reopens it on the next lookup.
 */
#include "text/CharCode.h"

#include <iconv.h>

namespace kadrell {

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// The code point of a UTF-8 sequence, U+FFFD when it is broken or cut short.
uint32_t decodeUtf8(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return lead;
    const std::size_t length = characterLength(TextEncoding::Utf8, lead);
    if (length < 2 || length > 4 || length > text.size()) return 0xFFFD;
    // The lead keeps 7 - length payload bits. For a two-byte lead 0x7F >> 2 is 0x1F, so C3 A9
    // gives 3 << 6 | 0x29 = 0xE9.
    uint32_t point = lead & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0xFFFD;
        point = point << 6 | (byte(i) & 0x3F);
    }
    return point > 0x10FFFF ? 0xFFFD : point;
}

} // namespace

uint16_t nextCharCode(TextEncoding mode, std::string_view text) {
    if (text.empty()) return 0;
    const auto lead = static_cast<unsigned char>(text[0]);
    switch (mode) {
    case TextEncoding::ShiftJis:
    case TextEncoding::EucJp:
        if (characterLength(mode, lead) == 2 && text.size() >= 2)
            return static_cast<uint16_t>(lead << 8 | static_cast<unsigned char>(text[1]));
        return lead;
    case TextEncoding::Utf8: {
        const uint32_t point = decodeUtf8(text);
        if (point <= 0xFFFF) return static_cast<uint16_t>(point);
        // Characters above U+FFFF give only their high surrogate: U+1F600 gives 0xD800 + (0xF600
        // >> 10) = 0xD83D.
        return static_cast<uint16_t>(0xD800 + ((point - 0x10000) >> 10)); // the high surrogate
    }
    }
    return 0;
}

CCharCodeConverter::CCharCodeConverter(TextEncoding mode) : m_mode(mode) {}

CCharCodeConverter::~CCharCodeConverter() {
    closeConverter();
}

void CCharCodeConverter::closeConverter() {
    if (m_converter) iconv_close(static_cast<iconv_t>(m_converter));
    m_converter = nullptr;
}

void CCharCodeConverter::setMode(TextEncoding mode) {
    if (mode == m_mode) return;
    closeConverter();
    m_mode = mode;
}

uint16_t CCharCodeConverter::toUtf16(uint16_t code) {
    if (code < 0x80 || m_mode == TextEncoding::Utf8) return code;
    if (!m_converter) {
        iconv_t opened = iconv_open("UTF-16LE", iconvName(m_mode));
        // A failed open leaves m_converter null, so the next call tries to open it again.
        if (opened == kNoConverter) return 0;
        m_converter = opened;
    }
    auto converter = static_cast<iconv_t>(m_converter);
    char bytes[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    // Single-byte codes such as 0x00B1 feed only their low byte, while 0x82A0 feeds 82 then A0.
    char* in = code < 0x100 ? bytes + 1 : bytes;
    std::size_t inLeft = code < 0x100 ? 1 : 2;
    unsigned char units[4] = {};
    char* out = reinterpret_cast<char*>(units);
    std::size_t outLeft = sizeof units;
    iconv(converter, nullptr, nullptr, nullptr, nullptr); // forget any half-read character
    // A failed or incomplete conversion, or one that writes fewer than two bytes, gives 0. A
    // character that needs a surrogate pair yields only its first unit.
    if (iconv(converter, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1) ||
        outLeft > sizeof units - 2)
        return 0;
    return static_cast<uint16_t>(units[0] | units[1] << 8);
}

} // namespace kadrell
