// The font renderer: the chain consulted when a face is selected, glyph pixels with shadow,
// outline and lines worked out by hand, cell growth, the glyph cache keys, size classes, the
// atlas shelves and the dump and restore of the cache.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "data/file/CBinaryStream.h"
#include "data/file/CPackFile.h"
#include "graphics/image/CImageLoaders.h"
#include "graphics/image/CPng.h"
#include "graphics/soft/CGdiRenderer.h"
#include "support/TempGameFolder.h"
#include "text/CFontRenderer.h"
#include "text/CFontResources.h"
#include "text/CFreeTypeFont.h"
#include "text/CRenderedFont.h"
#include "text/CSystemFont.h"
#include "text/CharCode.h"
#include "text/FontTestSupport.h"
#include "text/RftFormat.h"

namespace kadrell {
namespace {

using Pixel = std::array<int, 4>; // B, G, R, A

constexpr uint32_t kRed = 0xFF0000, kBlack = 0x000000, kBlue = 0x0000FF;

std::vector<uint8_t> bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// A glyph picture of coverage rows, for .rft files.
std::vector<uint8_t> coverage(const std::vector<std::vector<uint8_t>>& rows) {
    return test::encodePng(*test::makePicture(int(rows[0].size()), int(rows.size()),
                                              ISurface::kFormatGray8,
                                              [&](int x, int y) { return rows[y][x]; }));
}

class FontRendererTest : public ::testing::Test {
  protected:
    void SetUp() override { setEngineEncoding(TextEncoding::ShiftJis); }
    void TearDown() override { setEngineEncoding(TextEncoding::Utf8); }

    test::TempGameFolder folder;
    std::shared_ptr<CImageLoaders> loaders = [] {
        auto made = std::make_shared<CImageLoaders>(std::make_shared<CKadrellPackFileFactory>());
        made->addLoader(std::make_shared<CPng>());
        return made;
    }();
    CFontResources resources{std::make_shared<CKadrellPackFileFactory>(), loaders};
    std::shared_ptr<CGdiRenderer> graphics = std::make_shared<CGdiRenderer>();
    CGlyphCache cache;

    std::unique_ptr<CFontRenderer> renderer() {
        auto made = std::make_unique<CFontRenderer>(makeFontChain(resources), graphics, cache);
        made->setEncodingMode(TextEncoding::ShiftJis);
        return made;
    }

    // "tiny" at `size`: 'A' is the 2 x 2 coverage picture {200, 100; 0, 255}; version 3 with
    // a one-row underline at row 1 and a strikeout at row 0.
    void writeTinyFont(int size) {
        folder.write(CRenderedFont::fileName("tiny", size),
                     rft::buildFile("rft3", rft::Table::Rft3ShiftJis,
                                    {{0, bytes("[FONT]\nUNDERSCORE_SIZE=1\nUNDERSCORE_POSITION=1\n"
                                               "STRIKEOUT_SIZE=1\nSTRIKEOUT_POSITION=0\n")},
                                     {'A', coverage({{200, 100}, {0, 255}})}}));
    }

    static Pixel pixelAt(const CClippedSurface& glyph, int x, int y) {
        const uint8_t* row = glyph.getSurface()->getRow(int(glyph.getRect().top()) + y);
        const uint8_t* p = row + (int(glyph.getRect().left()) + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
};

TEST_F(FontRendererTest, ShadowAndOutlinePixelsFollowTheCompositingRule) {
    writeTinyFont(4);
    auto r = renderer();
    ASSERT_FALSE(r->setFont("tiny", 4, false, false, false, false));
    r->setShadow(true);
    r->setOutline(true);
    const CClippedSurface glyph = r->renderGlyph('A', kRed, kBlack, kBlue);
    ASSERT_FALSE(glyph.isEmpty());
    EXPECT_EQ(glyph.getWidth(), 5); // 2 + 1 for the shadow + 2 for the outline
    EXPECT_EQ(glyph.getHeight(), 5);
    // Worked out by hand: the shadow (black) at +3, the outline mask (blue) composited over
    // it, the glyph (red) composited at +1.
    struct Case {
        int x, y;
        Pixel want;
    } cases[] = {
        {0, 0, {253, 0, 0, 200}},  // outline only, mask 200
        {3, 0, {252, 0, 0, 100}},  // outline only, mask 100
        {4, 0, {0, 0, 0, 0}},      // nothing
        {1, 1, {54, 0, 199, 254}}, // glyph 200 over full outline
        {2, 1, {153, 0, 99, 254}}, // glyph 100 over full outline
        {1, 2, {252, 0, 0, 254}},  // glyph 0 over full outline
        {2, 2, {0, 0, 254, 255}},  // glyph 255 over full outline
        {3, 3, {254, 0, 0, 255}},  // outline 255 over shadow 200
        {4, 3, {0, 0, 0, 99}},     // shadow 100, outline 0
        {3, 4, {0, 0, 0, 0}},      // shadow 0
        {4, 4, {0, 0, 0, 254}},    // shadow 255, outline 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(pixelAt(glyph, c.x, c.y), c.want) << c.x << "," << c.y;
}

TEST_F(FontRendererTest, PlainAndShadowedGlyphs) {
    writeTinyFont(4);
    auto r = renderer();
    ASSERT_FALSE(r->setFont("tiny", 4, false, false, false, false));
    const CClippedSurface plain = r->renderGlyph('A', kRed, kBlack, kBlue);
    EXPECT_EQ(plain.getWidth(), 2);
    EXPECT_EQ(pixelAt(plain, 0, 0), (Pixel{0, 0, 255, 200})); // written, not composited
    EXPECT_EQ(pixelAt(plain, 0, 1), (Pixel{0, 0, 255, 0}));

    r->setShadow(true);
    const CClippedSurface shadowed = r->renderGlyph('A', kRed, kBlack, kBlue);
    EXPECT_EQ(shadowed.getWidth(), 3);
    EXPECT_EQ(pixelAt(shadowed, 0, 0), (Pixel{0, 0, 253, 200}));
    EXPECT_EQ(pixelAt(shadowed, 1, 1), (Pixel{0, 0, 254, 255})); // glyph 255 over shadow 200
    EXPECT_EQ(pixelAt(shadowed, 2, 2), (Pixel{0, 0, 0, 255}));   // shadow alone
}

TEST_F(FontRendererTest, LinesSpanTheCellEvenOnASpace) {
    writeTinyFont(4);
    auto r = renderer();
    // Without lines a space is an empty rectangle of its advance ((4 + 1) / 2).
    ASSERT_FALSE(r->setFont("tiny", 4, false, false, false, false));
    const CClippedSurface blank = r->renderGlyph(' ', kRed, kBlack, kBlue);
    ASSERT_FALSE(blank.isEmpty());
    EXPECT_EQ(blank.getWidth(), 2);
    EXPECT_EQ(blank.getHeight(), 4);
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(pixelAt(blank, 0, y), (Pixel{0, 0, 0, 0}));

    ASSERT_FALSE(r->setFont("tiny", 4, false, false, true, false));
    const CClippedSurface underlined = r->renderGlyph(' ', kRed, kBlack, kBlue);
    const Pixel none{0, 0, 0, 0}, red{0, 0, 255, 255};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(pixelAt(underlined, x, y), y == 1 ? red : none) << x << "," << y;

    // With the outline, the rows just above and below the glyph's line (row 1 + 1) are framed.
    r->setOutline(true);
    const CClippedSurface framed = r->renderGlyph(' ', kRed, kBlack, kBlue);
    EXPECT_EQ(framed.getWidth(), 4);
    EXPECT_EQ(framed.getHeight(), 6);
    const Pixel clear{255, 0, 0, 0}, frame{255, 0, 0, 255};
    const Pixel rows[6] = {clear, frame, red, frame, clear, clear};
    for (int y = 0; y < 6; ++y)
        EXPECT_EQ(pixelAt(framed, 3, y), rows[y]) << y;

    // Strikeout and underline with a shadow: the shadow's lines one row lower.
    ASSERT_FALSE(r->setFont("tiny", 4, false, false, true, true));
    r->setOutline(false);
    r->setShadow(true);
    const CClippedSurface both = r->renderGlyph(0x8140, kRed, kBlack, kBlue); // full-width space
    EXPECT_EQ(both.getWidth(), 5);
    const Pixel black{0, 0, 0, 255};
    const Pixel lines[5] = {red, red, black, none, none};
    for (int y = 0; y < 5; ++y)
        EXPECT_EQ(pixelAt(both, 4, y), lines[y]) << y;
}

TEST_F(FontRendererTest, OutlineAndShadowGrowARealGlyph) {
    auto r = renderer();
    ASSERT_FALSE(r->setFont(test::kIpaGothic, 24, false, false, false, false));
    const CClippedSurface plain = r->renderGlyph(0x8ABF, kRed, kBlack, kBlue);
    r->setShadow(true);
    r->setOutline(true);
    const CClippedSurface grown = r->renderGlyph(0x8ABF, kRed, kBlack, kBlue);
    EXPECT_EQ(plain.getWidth(), 24);
    EXPECT_EQ(plain.getHeight(), 24);
    EXPECT_EQ(grown.getWidth(), 27);
    EXPECT_EQ(grown.getHeight(), 27);
    // The shadow sits two pixels below (and right of) the outlined glyph.
    auto lowestRow = [&](const CClippedSurface& g, auto isWanted) {
        int lowest = -1;
        for (int y = 0; y < int(g.getHeight()); ++y)
            for (int x = 0; x < int(g.getWidth()); ++x)
                if (isWanted(pixelAt(g, x, y))) lowest = y;
        return lowest;
    };
    const int text = lowestRow(grown, [](const Pixel& p) { return p[2] > 200 && p[3] > 200; });
    const int shadow = lowestRow(grown, [](const Pixel& p) { return p[3] > 30; });
    EXPECT_EQ(shadow - text, 2);
}

// Font files carry no line metrics here: underline and strikeout draw nothing.
TEST_F(FontRendererTest, FontFilesDrawNoLines) {
    auto r = renderer();
    ASSERT_FALSE(r->setFont(test::kDejaVuSans, 20, false, false, false, false));
    const CClippedSurface plain = r->renderGlyph('x', kRed, kBlack, kBlue);
    ASSERT_FALSE(r->setFont(test::kDejaVuSans, 20, false, false, true, true));
    const CClippedSurface lined = r->renderGlyph('x', kRed, kBlack, kBlue);
    ASSERT_NE(lined.getRect().left(), plain.getRect().left()); // a separate entry
    for (int y = 0; y < int(plain.getHeight()); ++y)
        for (int x = 0; x < int(plain.getWidth()); ++x)
            ASSERT_EQ(pixelAt(lined, x, y), pixelAt(plain, x, y)) << x << "," << y;
}

TEST_F(FontRendererTest, CacheKeysTellColoursStylesAndSizesApart) {
    writeTinyFont(4);
    auto r = renderer();
    ASSERT_FALSE(r->setFont("tiny", 4, false, false, false, false));
    const CClippedSurface first = r->renderGlyph('A', kRed, kBlack, kBlue);
    EXPECT_EQ(cache.size(), 1u);
    const CClippedSurface again = r->renderGlyph('A', kRed, kBlack, kBlue);
    EXPECT_EQ(again.getRect().left(), first.getRect().left());
    EXPECT_EQ(cache.size(), 1u);
    r->renderGlyph('A', kBlue, kBlack, kBlue); // another text colour
    EXPECT_EQ(cache.size(), 2u);
    r->renderGlyph('A', kRed, kBlack, 0x00FF00); // only the outline colour, outline off
    EXPECT_EQ(cache.size(), 3u);
    r->setShadow(true);
    r->renderGlyph('A', kRed, kBlack, kBlue);
    EXPECT_EQ(cache.size(), 4u);
    // Another renderer with the same face shares every entry.
    auto other = renderer();
    ASSERT_FALSE(other->setFont("tiny", 4, false, false, false, false));
    EXPECT_EQ(other->renderGlyph('A', kRed, kBlack, kBlue).getRect().left(),
              first.getRect().left());
    EXPECT_EQ(cache.size(), 4u);
    // Nothing is cached for failures.
    EXPECT_TRUE(other->renderGlyph('B', kRed, kBlack, kBlue).isEmpty());
    EXPECT_TRUE(other->renderGlyph(0, kRed, kBlack, kBlue).isEmpty());
    EXPECT_EQ(cache.size(), 4u);
}

TEST_F(FontRendererTest, SizesShareAtlasesByEights) {
    for (int size : {0, 7, 8})
        writeTinyFont(size);
    auto r = renderer();
    auto pageOf = [&](int size) {
        EXPECT_FALSE(r->setFont("tiny", size, false, false, false, false)) << size;
        return r->renderGlyph('A', kRed, kBlack, kBlue).getSurface();
    };
    const auto zero = pageOf(0), seven = pageOf(7), eight = pageOf(8);
    ASSERT_TRUE(zero && seven && eight);
    EXPECT_EQ(zero, seven);
    EXPECT_NE(zero, eight);
    EXPECT_EQ(cache.atlasCount(), 2u);
    EXPECT_EQ(cache.atlasBytes(), 2u * 512 * 512 * 4);
}

TEST_F(FontRendererTest, FacesGoToTheFirstBackEndThatTakesThem) {
    // A font file named like the face hides the pre-rendered font of the same name.
    folder.write("hidden", test::readHostFile(test::kDejaVuSans));
    writeTinyFont(4);
    folder.write(CRenderedFont::fileName("hidden", 4), std::vector<uint8_t>());
    folder.write("tiny", std::string("not a font"));
    auto r = renderer();
    const auto& chain = r->getChain();
    ASSERT_EQ(chain.size(), 3u);
    ASSERT_FALSE(r->setFont("hidden", 4, false, false, false, false));
    EXPECT_EQ(r->getCurrentFont(), chain[0]);
    ASSERT_FALSE(r->setFont("tiny", 4, false, false, false, false));
    EXPECT_EQ(r->getCurrentFont(), chain[1]);
    ASSERT_FALSE(r->setFont(fromUtf8("ＭＳ ゴシック", TextEncoding::ShiftJis), 16, true, false,
                            false, false));
    EXPECT_EQ(r->getCurrentFont(), chain[2]);
    EXPECT_EQ(r->getStyle(), CFontRenderer::kBold);
    EXPECT_FALSE(r->renderGlyph(0x82A0, kRed, kBlack, kBlue).isEmpty());

    // A face no back-end has changes nothing, whatever its size and style.
    r->setShadow(true);
    EXPECT_TRUE(r->setFont("No Such Face", 20, false, true, true, true));
    EXPECT_EQ(r->getCurrentFont(), chain[2]);
    EXPECT_EQ(r->getFace(), fromUtf8("ＭＳ ゴシック", TextEncoding::ShiftJis));
    EXPECT_EQ(r->getSize(), 16);
    EXPECT_EQ(r->getStyle(), CFontRenderer::kBold | CFontRenderer::kShadow);

    // Without any face there is nothing to render.
    auto fresh = renderer();
    EXPECT_TRUE(fresh->renderGlyph('A', kRed, kBlack, kBlue).isEmpty());
}

TEST_F(FontRendererTest, SelectingTheSameFaceAgainDoesNoWork) {
    auto r = renderer();
    ASSERT_FALSE(r->setFont(test::kDejaVuSans, 24, false, false, false, false));
    const CClippedSurface first = r->renderGlyph('g', kRed, kBlack, kBlue);
    ASSERT_FALSE(r->setFont(test::kDejaVuSans, 24, false, false, false, false));
    const CClippedSurface second = r->renderGlyph('g', kRed, kBlack, kBlue);
    EXPECT_EQ(resources.faces->loads(), 1);
    EXPECT_EQ(resources.faces->useCount(test::kDejaVuSans), 1);
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(second.getRect().left(), first.getRect().left());
    // Only the lines changing keeps the face and sets the bits.
    ASSERT_FALSE(r->setFont(test::kDejaVuSans, 24, false, false, true, false));
    EXPECT_EQ(r->getStyle(), CFontRenderer::kUnderline);
    ASSERT_FALSE(r->setFont(test::kDejaVuSans, 24, true, false, false, false));
    EXPECT_EQ(r->getStyle(), CFontRenderer::kBold);
    EXPECT_EQ(resources.faces->loads(), 1);
}

TEST(NextCharCodeTest, CodesFollowTheMode) {
    struct Case {
        TextEncoding mode;
        std::string text;
        uint16_t code;
    } cases[] = {
        {TextEncoding::ShiftJis, "A", 'A'},
        {TextEncoding::ShiftJis, "\x82\xA0x", 0x82A0},
        {TextEncoding::ShiftJis, "\xB1", 0xB1}, // half-width katakana
        {TextEncoding::ShiftJis, "\x82", 0x82}, // a lead byte cut off
        {TextEncoding::EucJp, "\xA4\xA2", 0xA4A2},
        {TextEncoding::EucJp, "\x8E\xB1", 0x8EB1},
        {TextEncoding::Utf8, "\xE3\x81\x82", 0x3042},
        {TextEncoding::Utf8, "\xC3\xA9", 0xE9},
        {TextEncoding::Utf8, "\xF0\x9F\x98\x80", 0xD83D}, // the first of the two units
        {TextEncoding::Utf8, "\xE3\x81", 0xFFFD},
        {TextEncoding::Utf8, "", 0},
        {TextEncoding(7), "A", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nextCharCode(c.mode, c.text), c.code) << c.text;
}

TEST(AtlasTest, ShelvesWithAOnePixelGutter) {
    uint64_t bytes = 0;
    CAtlas atlas(bytes);
    CGdiRenderer graphics;
    auto place = [&](int w, int h) {
        CClippedSurface result;
        EXPECT_FALSE(atlas.allocate(w, h, graphics, result)) << w << "x" << h;
        return result;
    };
    const CClippedSurface a = place(10, 20), b = place(5, 30), c = place(496, 8);
    EXPECT_EQ(a.getRect().left(), 0);
    EXPECT_EQ(b.getRect().left(), 11);
    EXPECT_EQ(c.getRect().left(), 0); // 17 + 496 > 512: the next shelf, below the tallest
    EXPECT_EQ(c.getRect().top(), 31);
    EXPECT_EQ(bytes, 512u * 512 * 4);
    const CClippedSurface d = place(512, 512 - 40);
    EXPECT_EQ(d.getRect().top(), 40);
    const CClippedSurface e = place(1, 1); // no room left: a new page
    EXPECT_NE(e.getSurface(), a.getSurface());
    EXPECT_EQ(e.getRect().top(), 0);
    EXPECT_EQ(bytes, 2u * 512 * 512 * 4);
    CClippedSurface refused;
    EXPECT_TRUE(atlas.allocate(513, 4, graphics, refused));
    EXPECT_TRUE(atlas.allocate(4, 0, graphics, refused));
    EXPECT_TRUE(refused.isEmpty());
}

TEST_F(FontRendererTest, DumpedCacheRestoresTheSameGlyphs) {
    writeTinyFont(4);
    auto r = renderer();
    ASSERT_FALSE(r->setFont("tiny", 4, false, false, true, false));
    r->setOutline(true);
    const CClippedSurface tiny = r->renderGlyph('A', kRed, kBlack, kBlue);
    ASSERT_FALSE(r->setFont(test::kIpaGothic, 24, false, false, false, false));
    const CClippedSurface kanji = r->renderGlyph(0x8ABF, kRed, kBlack, kBlue);
    ASSERT_FALSE(cache.dump("cache\\"));

    CGlyphCache restored;
    ASSERT_FALSE(restored.restore("cache\\", *resources.files, *loaders, *graphics));
    EXPECT_EQ(restored.size(), 2u);
    CFontRenderer again(makeFontChain(resources), graphics, restored);
    again.setEncodingMode(TextEncoding::ShiftJis);
    ASSERT_FALSE(again.setFont(test::kIpaGothic, 24, false, false, false, false));
    again.setOutline(true);
    const CClippedSurface back = again.renderGlyph(0x8ABF, kRed, kBlack, kBlue);
    EXPECT_EQ(restored.atlasCount(), 0u); // came from the dump, not drawn again
    ASSERT_EQ(back.getWidth(), kanji.getWidth());
    for (int y = 0; y < int(back.getHeight()); y += 3)
        for (int x = 0; x < int(back.getWidth()); x += 3)
            ASSERT_EQ(pixelAt(back, x, y), pixelAt(kanji, x, y)) << x << "," << y;
    EXPECT_TRUE(restored.find(
        {"tiny", kRed, kBlack, kBlue,
         uint32_t(CFontRenderer::kUnderline | CFontRenderer::kOutline) << 24 | 4u << 16 | 'A'}));
    EXPECT_EQ(tiny.getWidth(), 4);
}

TEST_F(FontRendererTest, DamagedDumpsRestoreWhatIsSound) {
    writeTinyFont(4);
    auto r = renderer();
    ASSERT_FALSE(r->setFont("tiny", 4, false, false, false, false));
    r->renderGlyph('A', kRed, kBlack, kBlue);
    r->renderGlyph('A', kBlue, kBlack, kBlue);
    ASSERT_FALSE(cache.dump("d\\"));
    const std::string index = folder.read("d/index.dat");

    CGlyphCache none;
    EXPECT_TRUE(none.restore("missing\\", *resources.files, *loaders, *graphics));
    EXPECT_EQ(none.size(), 0u);

    // One whole entry and half of the next: the first stays.
    folder.write("cut/0.png", folder.read("d/0.png"));
    folder.write("cut/index.dat", index.substr(0, index.size() - 10));
    CGlyphCache cut;
    EXPECT_TRUE(cut.restore("cut\\", *resources.files, *loaders, *graphics));
    EXPECT_EQ(cut.size(), 1u);

    // Entries pointing past their page or at a page that is not there are skipped.
    std::string wild = index;
    const size_t entry = 4 + 4 + 4;                                    // count, face length, "tiny"
    storeU32(reinterpret_cast<uint8_t*>(wild.data()) + entry + 16, 5); // page 5
    storeU32(reinterpret_cast<uint8_t*>(wild.data()) + wild.size() - 8, 0x44800000); // right 1024
    folder.write("wild/0.png", folder.read("d/0.png"));
    folder.write("wild/index.dat", wild);
    CGlyphCache skipped;
    EXPECT_FALSE(skipped.restore("wild\\", *resources.files, *loaders, *graphics));
    EXPECT_EQ(skipped.size(), 0u);
}

} // namespace
} // namespace kadrell
