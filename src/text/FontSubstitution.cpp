/*
 * Maps a Windows font face name to a list of installed families by comparing both in a folded
 * form. normalizeFamilyName folds a UTF-8 name: full-width Latin becomes lower-case ASCII, spaces
 * are dropped and other characters are kept. familySubstitutes folds the wanted face and each
 * Windows name in the static table, then returns the families of the first entry that matches.
 */
#include "text/FontSubstitution.h"

#include <array>
#include <cctype>
#include <cstdint>

namespace kadrell {

namespace {

// One row of the table: the spellings of a Windows face and the families to try for it, best
// first. Unused family slots are null.
struct Substitution {
    std::array<const char*, 4> windowsNames; // unused slots are null
    std::array<const char*, 5> families;
    // Families fill their slots from the front, so the count stops at the first null. For example,
    // the MS Mincho row gives a span of three.
    std::span<const char* const> substitutes() const {
        size_t count = 0;
        while (count < families.size() && families[count])
            ++count;
        return {families.data(), count};
    }
};

// The IPA fonts were drawn to the metrics of the MS fonts (monospaced and P variants); the
// IPAex ones mix proportional Latin with full-width kana like Meiryo and Yu Gothic. Noto CJK,
// VL and Takao are the next closest where the IPA fonts are missing.
const Substitution kSubstitutions[] = {
    {{"MS Gothic", "ＭＳ ゴシック"},
     {"IPAGothic", "VL Gothic", "TakaoGothic", "Noto Sans Mono CJK JP"}},
    {{"MS PGothic", "ＭＳ Ｐゴシック"},
     {"IPAPGothic", "VL PGothic", "TakaoPGothic", "Noto Sans CJK JP"}},
    {{"MS UI Gothic"}, {"IPAPGothic", "VL PGothic", "TakaoPGothic", "Noto Sans CJK JP"}},
    {{"MS Mincho", "ＭＳ 明朝"}, {"IPAMincho", "TakaoMincho", "Noto Serif CJK JP"}},
    {{"MS PMincho", "ＭＳ Ｐ明朝"}, {"IPAPMincho", "TakaoPMincho", "Noto Serif CJK JP"}},
    {{"Meiryo", "メイリオ", "Meiryo UI", "メイリオ UI"},
     {"IPAexGothic", "Noto Sans CJK JP", "IPAPGothic", "VL PGothic"}},
    {{"Yu Gothic", "游ゴシック", "Yu Gothic UI"},
     {"IPAexGothic", "Noto Sans CJK JP", "IPAPGothic", "VL PGothic"}},
    {{"Yu Mincho", "游明朝"}, {"IPAexMincho", "Noto Serif CJK JP", "IPAPMincho"}},
    {{"Arial"}, {"Liberation Sans", "Arimo", "DejaVu Sans"}},
    {{"Times New Roman"}, {"Liberation Serif", "Tinos", "DejaVu Serif"}},
    {{"Courier New"}, {"Liberation Mono", "Cousine", "DejaVu Sans Mono"}},
};

// Encodes a code point below U+10000 as one to three UTF-8 bytes. normalizeFamilyName only passes
// points built from three-byte sequences, and those are all below U+10000.
void appendUtf8(std::string& out, uint32_t point) {
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | point >> 6);
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | point >> 12);
        out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

} // namespace

std::string normalizeFamilyName(std::string_view utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // Only three-byte sequences hold what is folded (U+3000, U+FF01-FF5E); the rest is copied.
        if (lead >= 0xE0 && lead < 0xF0 && i + 2 < utf8.size()) {
            const uint32_t point = (lead & 0x0Fu) << 12 |
                                   (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 6 |
                                   (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu);
            if (point == 0x3000) {
                i += 3;
                continue;
            }
            if (point >= 0xFF01 && point <= 0xFF5E) {
                const char ascii = static_cast<char>(point - 0xFEE0);
                out += static_cast<char>(std::tolower(static_cast<unsigned char>(ascii)));
                i += 3;
                continue;
            }
            // Other three-byte characters are re-encoded from their decoded bits.
            appendUtf8(out, point);
            i += 3;
            continue;
        }
        // Bytes outside complete three-byte sequences, ASCII included, are lowered one at a time,
        // and the half-width space is dropped.
        if (lead != ' ') out += static_cast<char>(std::tolower(lead));
        ++i;
    }
    return out;
}

std::span<const char* const> familySubstitutes(std::string_view utf8Face) {
    // The returned span views the static table, so it outlives the call. The first row whose
    // folded Windows name matches wins, and null name slots are skipped.
    const std::string wanted = normalizeFamilyName(utf8Face);
    for (const Substitution& entry : kSubstitutions)
        for (const char* name : entry.windowsNames)
            if (name && normalizeFamilyName(name) == wanted) return entry.substitutes();
    return {};
}

} // namespace kadrell
