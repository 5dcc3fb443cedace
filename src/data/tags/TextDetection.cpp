/*
 * Guesses the encoding of a text from at most its first 8192 bytes. An ISO-2022-JP escape decides
 * first, then a strict UTF-8 check. Only text that passes neither is scored as Shift_JIS and as
 * EUC-JP: fewer malformed bytes wins, and a tie goes to the reading that found more two-byte
 * characters. Each scorer walks the bytes once and never reads past the window.
 */
#include "data/tags/TextDetection.h"

#include <cstddef>

namespace kadrell {

namespace {

constexpr std::size_t kDetectionWindow = 8192;

unsigned char byteAt(std::string_view text, std::size_t i) {
    return static_cast<unsigned char>(text[i]);
}

bool inRange(unsigned char c, unsigned char low, unsigned char high) { return c >= low && c <= high; }

// Looks for ESC followed by one of the ISO-2022-JP designations. The test i + 2 < size keeps all
// three bytes inside the text.
bool hasJisEscape(std::string_view text) {
    for (std::size_t i = 0; i + 2 < text.size(); ++i) {
        if (text[i] != '\x1B') continue;
        const char kind = text[i + 1], final = text[i + 2];
        if (kind == '$' && (final == '@' || final == 'B' || final == '(')) return true;
        if (kind == '(' && (final == 'B' || final == 'J' || final == 'I')) return true;
    }
    return false;
}

enum class Utf8Check { Ascii, Valid, Invalid };

// `cut` says the window ended inside the text, so a sequence may be cut short at its end.
Utf8Check checkUtf8(std::string_view text, bool cut) {
    // Stays false while only ASCII is seen; this is what separates Ascii from Valid.
    bool wide = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = byteAt(text, i);
        if (c < 0x80) {
            ++i;
            continue;
        }
        wide = true;
        std::size_t length;
        unsigned char low = 0x80, high = 0xBF; // allowed range of the first continuation byte
        // C0, C1, bytes 0x80-0xBF as a lead, and 0xF5-0xFF all fall to Invalid.
        if (inRange(c, 0xC2, 0xDF)) length = 2;
        else if (inRange(c, 0xE0, 0xEF)) {
            length = 3;
            if (c == 0xE0) low = 0xA0;      // overlong
            else if (c == 0xED) high = 0x9F; // surrogates
        } else if (inRange(c, 0xF0, 0xF4)) {
            length = 4;
            // F0 needs a second byte of at least 0x90, which rules out overlong forms. F4 allows
            // at most 0x8F, which keeps code points at or below U+10FFFF, so F4 90 is rejected.
            if (c == 0xF0) low = 0x90;
            else if (c == 0xF4) high = 0x8F;
        } else {
            return Utf8Check::Invalid;
        }
        for (std::size_t k = 1; k < length; ++k) {
            // A sequence that runs off the end is accepted only when the window cut the text
            // there.
            if (i + k >= text.size()) return cut ? Utf8Check::Valid : Utf8Check::Invalid;
            const unsigned char d = byteAt(text, i + k);
            if (k == 1 ? !inRange(d, low, high) : !inRange(d, 0x80, 0xBF)) return Utf8Check::Invalid;
        }
        i += length;
    }
    return wide ? Utf8Check::Valid : Utf8Check::Ascii;
}

struct Score {
    std::size_t errors = 0;
    std::size_t pairs = 0; // two-byte characters read
};

Score scoreShiftJis(std::string_view text) {
    Score score;
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = byteAt(text, i);
        if (c < 0x80 || inRange(c, 0xA1, 0xDF)) { // ASCII, half-width katakana
            ++i;
        } else if (inRange(c, 0x81, 0x9F) || inRange(c, 0xE0, 0xFC)) {
            // A lead byte in the last position ends the scan without an error, since the window
            // may have cut the text there.
            if (i + 1 >= text.size()) break;
            const unsigned char d = byteAt(text, i + 1);
            if (inRange(d, 0x40, 0x7E) || inRange(d, 0x80, 0xFC)) {
                ++score.pairs;
                i += 2;
            } else {
                ++score.errors;
                // Moves on by one byte only, so the bad trail byte is read again as a possible
                // lead.
                ++i;
            }
        } else {
            // 0x80, 0xA0 and 0xFD-0xFF are never valid leads.
            ++score.errors;
            ++i;
        }
    }
    return score;
}

Score scoreEucJp(std::string_view text) {
    Score score;
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = byteAt(text, i);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        bool valid = false;
        if (c == 0x8E) { // half-width katakana
            length = 2;
            valid = i + 1 < text.size() && inRange(byteAt(text, i + 1), 0xA1, 0xDF);
        } else if (c == 0x8F) { // JIS X 0212
            length = 3;
            valid = i + 2 < text.size() && inRange(byteAt(text, i + 1), 0xA1, 0xFE) &&
                    inRange(byteAt(text, i + 2), 0xA1, 0xFE);
        } else if (inRange(c, 0xA1, 0xFE)) {
            length = 2;
            valid = i + 1 < text.size() && inRange(byteAt(text, i + 1), 0xA1, 0xFE);
        }
        // A sequence cut short by the end is counted neither as a pair nor as an error.
        if (length && i + length > text.size()) break; // cut short at the end
        if (valid) {
            ++score.pairs;
            i += length;
        } else {
            // Leads outside 0x8E, 0x8F and 0xA1-0xFE (0x80-0x8D, 0x90-0xA0, 0xFF) have length 0
            // and land here.
            ++score.errors;
            ++i;
        }
    }
    return score;
}

} // namespace

DetectedEncoding detectTextEncoding(std::string_view text) {
    // cut tells checkUtf8 that a sequence broken at byte 8192 may continue past it.
    const bool cut = text.size() > kDetectionWindow;
    text = text.substr(0, kDetectionWindow);
    if (hasJisEscape(text)) return DetectedEncoding::Jis;
    switch (checkUtf8(text, cut)) {
    case Utf8Check::Ascii: return DetectedEncoding::Ascii;
    case Utf8Check::Valid: return DetectedEncoding::Utf8;
    case Utf8Check::Invalid: break;
    }
    const Score sjis = scoreShiftJis(text);
    const Score euc = scoreEucJp(text);
    if (sjis.errors != euc.errors)
        return sjis.errors < euc.errors ? DetectedEncoding::ShiftJis : DetectedEncoding::EucJp;
    // EUC-JP text usually also parses as Shift_JIS, but as half-width katakana and fewer pairs.
    return euc.pairs > sjis.pairs ? DetectedEncoding::EucJp : DetectedEncoding::ShiftJis;
}

} // namespace kadrell
