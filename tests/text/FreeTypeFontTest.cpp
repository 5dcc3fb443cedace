// The FreeType back-end on real font files: faces opened through the file factory (loose and
// inside pack archives), shared per path, scaled by cell height, glyphs placed in their cells.
#include <gtest/gtest.h>

#include <memory>

#include "data/file/ArchiveFormat.h"
#include "data/file/CPackFile.h"
#include "support/TempGameFolder.h"
#include "text/CFreeTypeFont.h"
#include "text/FontTestSupport.h"

namespace kadrell {
namespace {

using test::kDejaVuSans;
using test::kIpaGothic;

class FreeTypeFontTest : public ::testing::Test {
  protected:
    std::shared_ptr<CFileFactory> files = std::make_shared<CKadrellPackFileFactory>();
    std::shared_ptr<CFreeTypeFont::CFaceRegistry> faces =
        std::make_shared<CFreeTypeFont::CFaceRegistry>();

    // Each font made here uses the fixture's one file factory and one face registry, so tests can
    // count loads and uses across several fonts; the mode chosen decides how the codes given to
    // getGlyph are read.
    std::unique_ptr<CFreeTypeFont> font(TextEncoding mode = TextEncoding::Utf8) {
        auto made = std::make_unique<CFreeTypeFont>(files, faces);
        made->setEncodingMode(mode);
        return made;
    }
};

TEST_F(FreeTypeFontTest, GlyphOfAnInstalledFontHasPlausibleCoverageAndMetrics) {
    auto f = font();
    // selectFace reports failure as true; the 24 is the cell height, as getSize and cellHeight
    // confirm below.
    ASSERT_FALSE(f->selectFace(kDejaVuSans, 128, 24, false, false, false))
        << "fonts-dejavu-core missing?";
    EXPECT_EQ(f->getSize(), 24);
    // The baseline of a 24-pixel cell sits in its lower part.
    EXPECT_GT(f->getBaseline(), 12);
    EXPECT_LT(f->getBaseline(), 24);

    CFont::CGlyph a;
    ASSERT_FALSE(f->getGlyph('A', a));
    ASSERT_NE(a.bits, nullptr);
    EXPECT_EQ(a.bytesPerPixel, 1);
    EXPECT_GE(a.pitch, a.width);
    EXPECT_GT(a.width, 8);
    EXPECT_GT(a.rows, 10);
    // The ink, which starts at left and is width wide, fits inside the advance.
    EXPECT_GE(a.advance, a.left + a.width);
    EXPECT_EQ(a.cellHeight, 24);
    // A capital stands on the baseline.
    EXPECT_NEAR(a.top + a.rows, f->getBaseline(), 1);
    EXPECT_GE(test::maxCoverage(a.bits, a.width, a.rows, a.pitch), 250);

    CFont::CGlyph space;
    ASSERT_FALSE(f->getGlyph(' ', space));
    // A space has no bitmap but still has an advance, which is narrower than the advance of 'A'.
    EXPECT_EQ(space.bits, nullptr);
    EXPECT_GT(space.advance, 3);
    EXPECT_LT(space.advance, a.advance);

    // No line metrics from a font file.
    EXPECT_EQ(f->getUnderlineSize(), 0);
    EXPECT_EQ(f->getUnderlinePosition(), 0);
    EXPECT_EQ(f->getStrikeoutSize(), 0);
    EXPECT_EQ(f->getStrikeoutPosition(), 0);
}

TEST_F(FreeTypeFontTest, ShiftJisAndEucCodesReachTheSameGlyphAsUnicode) {
    auto unicode = font(TextEncoding::Utf8);
    auto sjis = font(TextEncoding::ShiftJis);
    auto euc = font(TextEncoding::EucJp);
    for (auto* f : {unicode.get(), sjis.get(), euc.get()})
        ASSERT_FALSE(f->selectFace(kIpaGothic, 128, 20, false, false, false))
            << "fonts-ipafont-gothic missing?";

    // Each row is one character as a UTF-16 unit, a Shift_JIS code and an EUC-JP code; the last
    // row is half-width katakana, whose Shift_JIS code is a single byte and whose EUC-JP code
    // starts with 0x8E.
    struct Case {
        uint16_t utf16, sjis, euc;
    } cases[] = {{0x3042, 0x82A0, 0xA4A2}, {0x6F22, 0x8ABF, 0xB4C1}, {0xFF71, 0xB1, 0x8EB1}};
    for (const Case& c : cases) {
        CFont::CGlyph want, gotSjis, gotEuc;
        ASSERT_FALSE(unicode->getGlyph(c.utf16, want));
        // The compare covers pitch * rows bytes, padding included, so the other bitmaps must match
        // in pitch as well as in ink.
        const std::vector<uint8_t> wanted(want.bits, want.bits + want.pitch * want.rows);
        ASSERT_FALSE(sjis->getGlyph(c.sjis, gotSjis));
        EXPECT_EQ(std::vector<uint8_t>(gotSjis.bits, gotSjis.bits + gotSjis.pitch * gotSjis.rows),
                  wanted)
            << std::hex << c.sjis;
        EXPECT_EQ(gotSjis.advance, want.advance);
        // This skips EUC-JP for single-byte codes; none of the cases here has one, so every row
        // checks all three encodings.
        if (c.euc < 0x100) continue;
        ASSERT_FALSE(euc->getGlyph(c.euc, gotEuc));
        EXPECT_EQ(std::vector<uint8_t>(gotEuc.bits, gotEuc.bits + gotEuc.pitch * gotEuc.rows),
                  wanted)
            << std::hex << c.euc;
    }
    // Full-width characters of a Japanese face are as wide as the cell is tall.
    CFont::CGlyph kanji;
    ASSERT_FALSE(sjis->getGlyph(0x8ABF, kanji));
    // A 20-pixel cell gives the kanji an advance of 20.
    EXPECT_EQ(kanji.advance, 20);
}

TEST_F(FreeTypeFontTest, OnePathIsLoadedOnceAndDroppedWithItsLastUser) {
    auto first = font();
    auto second = font();
    ASSERT_FALSE(first->selectFace(kDejaVuSans, 128, 24, false, false, false));
    ASSERT_FALSE(second->selectFace(kDejaVuSans, 128, 16, false, false, false));
    // loads counts file openings and useCount counts fonts holding the path: two fonts at
    // different sizes share one opening.
    EXPECT_EQ(faces->loads(), 1);
    EXPECT_EQ(faces->useCount(kDejaVuSans), 2);

    // Selecting again, at any size, costs no load and no further use.
    ASSERT_FALSE(first->selectFace(kDejaVuSans, 128, 24, false, false, false));
    // Reselecting the same path at the same size or a new one neither opens the file again nor
    // adds a use.
    ASSERT_FALSE(first->selectFace(kDejaVuSans, 128, 30, false, false, false));
    EXPECT_EQ(faces->loads(), 1);
    EXPECT_EQ(faces->useCount(kDejaVuSans), 2);

    // A font moving to another face gives the old one back.
    ASSERT_FALSE(first->selectFace(kIpaGothic, 128, 24, false, false, false));
    EXPECT_EQ(faces->useCount(kDejaVuSans), 1);
    // Dropping the last user of a path removes that path from the registry, as does resetting
    // first below.
    second.reset();
    EXPECT_FALSE(faces->contains(kDejaVuSans));
    EXPECT_TRUE(faces->contains(kIpaGothic));
    first.reset();
    EXPECT_FALSE(faces->contains(kIpaGothic));
}

TEST_F(FreeTypeFontTest, FontsSharingAFaceKeepTheirOwnSizes) {
    auto big = font();
    auto small = font();
    ASSERT_FALSE(big->selectFace(kIpaGothic, 128, 40, false, false, false));
    ASSERT_FALSE(small->selectFace(kIpaGothic, 128, 12, false, false, false));
    CFont::CGlyph glyph;
    ASSERT_FALSE(big->getGlyph(0x6F22, glyph));
    // The face is shared, but each font keeps its own cell height: the kanji advance follows each
    // font's size, 40 or 12.
    EXPECT_EQ(glyph.advance, 40);
    ASSERT_FALSE(small->getGlyph(0x6F22, glyph));
    EXPECT_EQ(glyph.advance, 12);
}

TEST_F(FreeTypeFontTest, FaceInsideAPackArchive) {
    test::TempGameFolder folder;
    folder.write("root.pfs", buildArchive(9, {{"fonts\\game.ttf", test::readHostFile(kDejaVuSans)}},
                                          kDefaultArchiveIndexTable));
    auto f = font();
    // The path is resolved inside root.pfs through the file factory, with no loose file of that
    // name.
    ASSERT_FALSE(f->selectFace("fonts\\game.ttf", 128, 24, false, false, false));
    CFont::CGlyph glyph;
    EXPECT_FALSE(f->getGlyph('g', glyph));
}

TEST_F(FreeTypeFontTest, MissingOrBrokenFilesAreRefusedAndKeepTheFace) {
    test::TempGameFolder folder;
    folder.write("notafont.ttf", std::string("this is text, not a font"));
    folder.write("empty.ttf", std::string());
    auto f = font();
    ASSERT_FALSE(f->selectFace(kDejaVuSans, 128, 24, false, false, false));
    for (const char* name : {"missing.ttf", "notafont.ttf", "empty.ttf", ""})
        EXPECT_TRUE(f->selectFace(name, 128, 24, false, false, false)) << name;
    // A file that fails to open as a face leaves no entry in the registry.
    EXPECT_FALSE(faces->contains("notafont.ttf"));
    CFont::CGlyph glyph;
    // The earlier face stays selected after the refusals, so 'A' still renders.
    EXPECT_FALSE(f->getGlyph('A', glyph));

    auto fresh = font();
    // With no face ever selected, getGlyph fails.
    EXPECT_TRUE(fresh->getGlyph('A', glyph)); // nothing selected yet
}

} // namespace
} // namespace kadrell
