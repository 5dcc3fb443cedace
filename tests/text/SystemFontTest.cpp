// Installed fonts through fontconfig: the family list, the Windows face names games use, the
// cell and line metrics taken from the face's tables, and the empty cells of spaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <numeric>

#include "text/CSystemFont.h"
#include "text/FontSubstitution.h"
#include "text/FontTestSupport.h"

namespace kadrell {
namespace {

// Adds every coverage byte row by row, stepping by the pitch so padding at the end of a row is
// never counted; a darker or wider glyph gives a bigger sum. For example, a 2 x 2 glyph with pitch
// 4 reads bytes 0, 1, 4 and 5.
long coverageSum(const CFont::CGlyph& glyph) {
    long sum = 0;
    for (int y = 0; y < glyph.rows; ++y)
        for (int x = 0; x < glyph.width; ++x)
            sum += glyph.bits[y * glyph.pitch + x];
    return sum;
}

// Every font made here shares one catalog, so the family listing runs once per test program.
// font() gives a fresh CSystemFont with its encoding set before any face is selected, since face
// names are then read in that encoding.
class SystemFontTest : public ::testing::Test {
  protected:
    static std::shared_ptr<CSystemFontCatalog> catalog() {
        // A function-local static is built on the first call and kept for the rest of the process;
        // each font holds its own shared reference to it.
        static auto shared = std::make_shared<CSystemFontCatalog>(); // listing fonts takes a while
        return shared;
    }
    std::unique_ptr<CSystemFont> font(TextEncoding mode) {
        auto made = std::make_unique<CSystemFont>(catalog());
        made->setEncodingMode(mode);
        return made;
    }
};

// Names are folded for full width, case and spaces, so "MS UI Gothic" becomes "msuigothic", while
// different script characters still keep two names apart.
TEST(FontSubstitutionTest, NamesMeetWhateverTheirWidthCaseAndSpaces) {
    EXPECT_EQ(normalizeFamilyName("ＭＳ　ゴシック"), normalizeFamilyName("ms ゴシック"));
    EXPECT_EQ(normalizeFamilyName("ＭＳ Ｐ明朝"), normalizeFamilyName("MSP明朝"));
    EXPECT_EQ(normalizeFamilyName("MS UI Gothic"), "msuigothic");
    EXPECT_NE(normalizeFamilyName("ＭＳ ゴシック"), normalizeFamilyName("ＭＳ 明朝"));
    // A name without an entry gives an empty list. The full-width lower-case name still finds its
    // entry, so lookups fold the name the same way, and IPAGothic is its first substitute.
    EXPECT_TRUE(familySubstitutes("Verdana").empty());
    ASSERT_FALSE(familySubstitutes("ｍｓ ｇｏｔｈｉｃ").empty());
    EXPECT_STREQ(familySubstitutes("ｍｓ ｇｏｔｈｉｃ")[0], "IPAGothic");
}

TEST_F(SystemFontTest, FamiliesAreListedWithEveryNameAndInTheEngineEncoding) {
    const auto& families = catalog()->families();
    auto find = [&](const std::string& name) {
        return std::find_if(families.begin(), families.end(),
                            [&](auto& f) { return f.name == name; });
    };
    ASSERT_NE(find("IPAGothic"), families.end()) << "fonts-ipafont-gothic missing?";
    // The same family is listed again under its localized name, as an entry of its own.
    EXPECT_NE(find("IPAゴシック"), families.end());
    EXPECT_TRUE(find("IPAGothic")->monospace);
    ASSERT_NE(find("DejaVu Sans"), families.end());
    EXPECT_FALSE(find("DejaVu Sans")->monospace);
    // The list is ordered by plain std::string comparison of the names.
    EXPECT_TRUE(std::is_sorted(families.begin(), families.end(),
                               [](auto& a, auto& b) { return a.name < b.name; }));

    // Names come back converted to the requested encoding. The second argument keeps only
    // monospace families: IPAGothic stays and DejaVu Sans is dropped.
    const auto sjis = catalog()->familyNames(TextEncoding::ShiftJis, false);
    EXPECT_NE(std::find(sjis.begin(), sjis.end(), fromUtf8("IPAゴシック", TextEncoding::ShiftJis)),
              sjis.end());
    const auto mono = catalog()->familyNames(TextEncoding::Utf8, true);
    EXPECT_NE(std::find(mono.begin(), mono.end(), "IPAGothic"), mono.end());
    EXPECT_EQ(std::find(mono.begin(), mono.end(), "DejaVu Sans"), mono.end());
}

// Each case selects a face at size 24 and checks the family that was chosen. A null family only
// requires the result to be one of that name's substitutes. An installed name is kept as written:
// "dejavu sans" reports "dejavu sans".
TEST_F(SystemFontTest, WindowsFaceNamesReachAMetricCompatibleFamily) {
    struct Case {
        const char* face; // UTF-8, converted to the mode
        TextEncoding mode;
        const char* family; // null: any substitute of the table
    } cases[] = {
        {"ＭＳ ゴシック", TextEncoding::ShiftJis, "IPAGothic"},
        {"MS Gothic", TextEncoding::Utf8, "IPAGothic"},
        {"ＭＳ Ｐゴシック", TextEncoding::EucJp, "IPAPGothic"},
        {"ＭＳ 明朝", TextEncoding::ShiftJis, "IPAMincho"},
        {"MS Mincho", TextEncoding::Utf8, "IPAMincho"},
        {"MS UI Gothic", TextEncoding::ShiftJis, "IPAPGothic"},
        {"Meiryo", TextEncoding::Utf8, nullptr},
        {"メイリオ", TextEncoding::ShiftJis, nullptr},
        {"IPAゴシック", TextEncoding::ShiftJis,
         "IPAゴシック"}, // installed names are taken as they are
        {"dejavu sans", TextEncoding::Utf8, "dejavu sans"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face);
        auto f = font(c.mode);
        // selectFace returns false on success. The name is first converted into the font's
        // encoding, so each mode's decoding is exercised.
        ASSERT_FALSE(f->selectFace(fromUtf8(c.face, c.mode), 128, 24, false, false, false));
        if (c.family) {
            EXPECT_EQ(f->getFamily(), c.family);
        } else {
            // The substitute table is looked up with the UTF-8 name, not the converted one.
            const auto substitutes = familySubstitutes(c.face);
            EXPECT_NE(std::find(substitutes.begin(), substitutes.end(), f->getFamily()),
                      substitutes.end())
                << f->getFamily();
        }
        CFont::CGlyph glyph;
        // Rendering a glyph shows that the chosen family really opened.
        EXPECT_FALSE(f->getGlyph('A', glyph));
    }
}

// A refused selection returns true and keeps the previous face. After the unknown, empty and
// substitute-less names, and a size of 0, the font is still IPAGothic at 20: 漢 advances 20.
TEST_F(SystemFontTest, UnknownFacesAreRefusedAndKeepTheSelection) {
    auto f = font(TextEncoding::Utf8);
    ASSERT_FALSE(f->selectFace("MS Gothic", 128, 20, false, false, false));
    for (const char* face : {"No Such Family", "", "Verdana"})
        EXPECT_TRUE(f->selectFace(face, 128, 20, false, false, false)) << face;
    EXPECT_TRUE(f->selectFace("MS Gothic", 128, 0, false, false, false));
    EXPECT_EQ(f->getFamily(), "IPAGothic");
    CFont::CGlyph glyph;
    EXPECT_FALSE(f->getGlyph(0x6F22, glyph));
    EXPECT_EQ(glyph.advance, 20);
}

// In Shift_JIS mode getGlyph takes the two-byte code 0x82A0. The full-width advance and the cell
// height both equal the size, 24, and the bitmap lies inside the cell, since its top is counted
// from the top of the cell.
TEST_F(SystemFontTest, GlyphsAndLineMetricsComeFromTheFace) {
    auto f = font(TextEncoding::ShiftJis);
    ASSERT_FALSE(f->selectFace(fromUtf8("ＭＳ ゴシック", TextEncoding::ShiftJis), 128, 24, false,
                               false, false));
    CFont::CGlyph a;
    ASSERT_FALSE(f->getGlyph(0x82A0, a)); // あ
    ASSERT_NE(a.bits, nullptr);
    EXPECT_EQ(a.advance, 24);
    EXPECT_EQ(a.cellHeight, 24);
    EXPECT_GE(test::maxCoverage(a.bits, a.width, a.rows, a.pitch), 250);
    EXPECT_LE(a.top + a.rows, 24);

    // The strikeout crosses the body of the letters, the underline sits below the baseline.
    EXPECT_GE(f->getStrikeoutSize(), 1);
    EXPECT_GE(f->getUnderlineSize(), 1);
    // Positions are offsets from the top of the cell. The strikeout lies between pixel 4 and the
    // ascent (the baseline), and the underline lies between the baseline and the bottom of the
    // cell at 24.
    EXPECT_GT(f->getStrikeoutPosition(), 4);
    EXPECT_LT(f->getStrikeoutPosition(), f->getAscent());
    EXPECT_GT(f->getUnderlinePosition(), f->getAscent());
    EXPECT_LT(f->getUnderlinePosition(), 24);

    // Spaces are empty cells measured by the face's average width.
    EXPECT_GT(f->getAverageWidth(), 0);
    // The ASCII space advances one average width. The ideographic space (0x8140 in Shift_JIS,
    // U+3000 in UTF-8) advances two. Neither has a bitmap.
    struct Case {
        TextEncoding mode;
        uint16_t code;
        int advance;
    } spaces[] = {{TextEncoding::ShiftJis, 0x20, f->getAverageWidth()},
                  {TextEncoding::ShiftJis, 0x8140, 2 * f->getAverageWidth()},
                  {TextEncoding::Utf8, 0x3000, 2 * f->getAverageWidth()}};
    for (const Case& c : spaces) {
        // Changing the encoding keeps the selected face, so the same average width applies in
        // every mode.
        f->setEncodingMode(c.mode);
        CFont::CGlyph space;
        ASSERT_FALSE(f->getGlyph(c.code, space)) << c.code;
        EXPECT_EQ(space.bits, nullptr);
        EXPECT_EQ(space.advance, c.advance) << c.code;
    }
}

// MS Gothic resolves to IPAGothic, and the test expects the bold and italic versions of it to be
// synthesised. Bold must ink more than 10% more: with integer arithmetic, a regular sum of 5000
// needs more than 5500. Italic 'I' must be over 2 pixels wider, because the slant spreads the stem
// sideways.
TEST_F(SystemFontTest, BoldAndItalicAreSynthesisedForFamiliesWithoutThem) {
    auto regular = font(TextEncoding::Utf8);
    auto bold = font(TextEncoding::Utf8);
    auto italic = font(TextEncoding::Utf8);
    ASSERT_FALSE(regular->selectFace("MS Gothic", 128, 32, false, false, false));
    ASSERT_FALSE(bold->selectFace("MS Gothic", 128, 32, true, false, false));
    ASSERT_FALSE(italic->selectFace("MS Gothic", 128, 32, false, true, false));
    CFont::CGlyph r, b, i;
    ASSERT_FALSE(regular->getGlyph(0x6F22, r));
    const long regularSum = coverageSum(r);
    ASSERT_FALSE(bold->getGlyph(0x6F22, b));
    EXPECT_GT(coverageSum(b), regularSum * 11 / 10);
    ASSERT_FALSE(italic->getGlyph('I', i));
    ASSERT_FALSE(regular->getGlyph('I', r));
    EXPECT_GT(i.width, r.width + 2); // the stem leans
}

// The family fontconfig itself (fc-match, apart from the engine) offers for a character.
std::string familyFcMatchOffers(const char* face, uint16_t character) {
    char command[160];
    // %% gives a literal %, so -f prints only the first family name. charset takes the character
    // in hex, for example 0x3042 as "3042". Longer commands are cut off at 160 bytes.
    std::snprintf(command, sizeof command, "fc-match -f '%%{family[0]}' '%s:charset=%x'", face,
                  character);
    std::string family;
    // If popen fails, the empty string is returned, and the caller's empty check then fails the
    // test.
    if (FILE* pipe = popen(command, "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) family += buffer;
        pclose(pipe);
    }
    return family;
}

// DejaVu Sans has no Japanese: those characters come from the face fontconfig offers for them,
// drawn exactly as that face draws them, in DejaVu's cell; Latin stays DejaVu's own.
TEST_F(SystemFontTest, CharactersTheFaceLacksComeFromTheFaceFontconfigOffers) {
    struct Case {
        TextEncoding mode;
        uint16_t code;    // in the mode
        uint16_t unicode; // the same character
    } cases[] = {{TextEncoding::Utf8, 0x3042, 0x3042}, // あ
                 {TextEncoding::Utf8, 0x6F22, 0x6F22}, // 漢
                 {TextEncoding::ShiftJis, 0x82A0, 0x3042}};
    for (const Case& c : cases) {
        // fontconfig is asked which family covers the character when starting from DejaVu Sans. It
        // must be another family, otherwise no fallback is exercised.
        const std::string family = familyFcMatchOffers("DejaVu Sans", c.unicode);
        ASSERT_FALSE(family.empty());
        ASSERT_NE(family, "DejaVu Sans");
        auto dejavu = font(c.mode);
        auto offered = font(c.mode);
        ASSERT_FALSE(dejavu->selectFace("DejaVu Sans", 128, 24, false, false, false));
        // fc-match answers in UTF-8, so the name is converted into the mode before selecting.
        ASSERT_FALSE(offered->selectFace(fromUtf8(family, c.mode), 128, 24, false, false, false));
        CFont::CGlyph filled, expected;
        ASSERT_FALSE(dejavu->getGlyph(c.code, filled)) << c.code;
        ASSERT_FALSE(offered->getGlyph(c.code, expected)) << c.code;
        ASSERT_NE(filled.bits, nullptr);
        // The cell stays DejaVu's 24, but the advance and bitmap must equal the offered face's.
        // The rows are compared over the width only, since the two pitches may differ.
        EXPECT_EQ(filled.cellHeight, 24);
        EXPECT_EQ(filled.advance, expected.advance) << c.code;
        ASSERT_EQ(filled.width, expected.width) << c.code;
        ASSERT_EQ(filled.rows, expected.rows) << c.code;
        for (int y = 0; y < filled.rows; ++y)
            EXPECT_TRUE(std::equal(filled.bits + y * filled.pitch, filled.bits + y * filled.pitch + filled.width,
                                   expected.bits + y * expected.pitch))
                << "row " << y << " of " << c.code;
    }
    // Latin is still DejaVu's, however many stand-ins were opened.
    auto dejavu = font(TextEncoding::Utf8);
    auto reference = font(TextEncoding::Utf8);
    ASSERT_FALSE(dejavu->selectFace("DejaVu Sans", 128, 24, false, false, false));
    ASSERT_FALSE(reference->selectFace("DejaVu Sans", 128, 24, false, false, false));
    CFont::CGlyph kana, a, referenceA;
    // The kana is drawn first so a fallback face is already open when the Latin glyph is taken and
    // compared with a fresh DejaVu font.
    ASSERT_FALSE(dejavu->getGlyph(0x3042, kana));
    ASSERT_FALSE(dejavu->getGlyph('A', a));
    ASSERT_FALSE(reference->getGlyph('A', referenceA));
    EXPECT_EQ(coverageSum(a), coverageSum(referenceA));
    EXPECT_EQ(a.advance, referenceA.advance);
}

} // namespace
} // namespace kadrell
