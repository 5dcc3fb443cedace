#pragma once
// Two tiny pre-rendered fonts whose glyph sizes are known, so every position a text layer
// computes can be checked exactly: face "t" at 24 pixels (full-width characters 24 x 24,
// ASCII letters and digits 12 x 24) and face "r" at 8 pixels for ruby (8 x 8).
#include <map>
#include <string>
#include <vector>

#include "core/Encoding.h"
#include "support/TempGameFolder.h"
#include "text/FontTestSupport.h"
#include "text/RftFormat.h"

namespace kadrell::test {

inline const char* const kTinyFullWidth =
    "あいうえおかきくけこさしすせそんじ漢字、。，．・：；！？「」『』（）｛｝〔〕［］【】";

inline std::vector<uint8_t> inkedGlyph(int width, int height) {
    return encodePng(*makePicture(width, height, ISurface::kFormatGray8,
                                  [](int, int) { return 0xFFu; }));
}

inline void writeTinyFonts(const TempGameFolder& folder) {
    std::map<uint16_t, std::vector<uint8_t>> big, ruby;
    const std::string header = "[FONT]\nCHARSET=UTF-8\n";
    big[rft::kHeaderCode] = ruby[rft::kHeaderCode] = {header.begin(), header.end()};
    const std::vector<uint8_t> wide = inkedGlyph(24, 24), narrow = inkedGlyph(12, 24),
                               small = inkedGlyph(8, 8);
    for (char16_t c : toUtf16(kTinyFullWidth, TextEncoding::Utf8)) {
        big[c] = wide;
        ruby[c] = small;
    }
    for (char c = '!'; c <= '~'; ++c) {
        big[static_cast<uint16_t>(c)] = narrow;
        ruby[static_cast<uint16_t>(c)] = small;
    }
    folder.write("t_24.rft", rft::buildFile("rft3", rft::Table::Rft3Utf8, big));
    folder.write("r_8.rft", rft::buildFile("rft3", rft::Table::Rft3Utf8, ruby));
}

} // namespace kadrell::test
