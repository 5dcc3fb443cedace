// kadrell-rft: fonts it makes load back through the pre-rendered back-end with the advances
// and pixels the engine gives the font file itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "data/file/CPackFile.h"
#include "graphics/image/CImageLoaders.h"
#include "support/RunProgram.h"
#include "support/TempGameFolder.h"
#include "text/CFreeTypeFont.h"
#include "text/CRenderedFont.h"
#include "text/FontTestSupport.h"

namespace kadrell {
namespace {

class RftToolTest : public ::testing::Test {
  protected:
    test::TempGameFolder folder;
    std::shared_ptr<CFileFactory> files = std::make_shared<CKadrellPackFileFactory>();
    std::shared_ptr<CImageLoaders> loaders = [] {
        auto made = std::make_shared<CImageLoaders>(std::make_shared<CKadrellPackFileFactory>());
        made->addLoader(std::make_shared<CPng>());
        return made;
    }();
    std::shared_ptr<CFreeTypeFont::CFaceRegistry> faces =
        std::make_shared<CFreeTypeFont::CFaceRegistry>();
    std::shared_ptr<CRenderedFontFile::CCharsetMemory> charsets =
        std::make_shared<CRenderedFontFile::CCharsetMemory>();

    // Runs the built kadrell-rft with these arguments and returns its exit status and output.
    test::ProgramResult tool(std::vector<std::string> arguments) {
        return test::runBuiltProgram("tools/kadrell-rft", arguments);
    }
    // Full path of a file in the temporary game folder, passed to the tool and checked afterwards.
    std::string at(const std::string& name) const { return (folder.path() / name).string(); }
};

// Each case builds a file with the tool, then reads the same codes from it through CRenderedFont
// and from the source font through CFreeTypeFont.
TEST_F(RftToolTest, CoverageFontsMatchTheFontFileGlyphForGlyph) {
    struct Case {
        std::string font;
        int size;
        std::string charset;
        TextEncoding mode;
        std::vector<uint16_t> codes; // in the mode
    } cases[] = {
        {test::kDejaVuSans, 17, "sjis", TextEncoding::ShiftJis, {'A', 'g', 'W', '~', '!'}},
        {test::kIpaGothic,
         24,
         "sjis",
         TextEncoding::ShiftJis,
         {'A', 0x82A0, 0x8ABF, 0x889F, 0x9872, 0xB1}},
        {test::kIpaGothic, 22, "utf-8", TextEncoding::Utf8, {'j', 0x3042, 0x6F22, 0x4E9C, 0xFF71}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.font + " " + c.charset);
        // The output name made_<size>.rft is what selectFace("made", size) looks up below.
        const auto made =
            tool({c.font, std::to_string(c.size), at("made_" + std::to_string(c.size) + ".rft"),
                  "--chars", "ascii,jis-level1", "--charset", c.charset});
        ASSERT_EQ(made.exitStatus, 0) << made.output;

        CRenderedFont rendered(loaders, files, charsets);
        CFreeTypeFont outline(files, faces);
        for (CFont* f : {static_cast<CFont*>(&rendered), static_cast<CFont*>(&outline)})
            f->setEncodingMode(c.mode);
        ASSERT_FALSE(rendered.selectFace("made", 128, c.size, false, false, false));
        ASSERT_FALSE(outline.selectFace(c.font, 128, c.size, false, false, false));
        // A positive underline size shows that the file carries line metrics.
        EXPECT_GT(rendered.getUnderlineSize(), 0);
        for (uint16_t code : c.codes) {
            CFont::CGlyph want, got;
            ASSERT_FALSE(outline.getGlyph(code, want)) << std::hex << code;
            if (!want.bits) continue; // DejaVu has no kana
            ASSERT_FALSE(rendered.getGlyph(code, got)) << std::hex << code;
            EXPECT_EQ(got.advance, want.advance) << std::hex << code;
            EXPECT_EQ(got.cellHeight, want.cellHeight) << std::hex << code;
            // The same coverage, placed in the cell.
            ASSERT_GE(got.width, want.left + want.width);
            for (int y = 0; y < want.rows; ++y)
                for (int x = 0; x < want.width; ++x)
                    ASSERT_EQ(got.bits[(want.top + y) * got.pitch + want.left + x],
                              want.bits[y * want.pitch + x])
                        << std::hex << code << " at " << x << "," << y;
        }
    }
}

TEST_F(RftToolTest, ColourGlyphsCarryTheirOutline) {
    // Kana only, with a fill colour and an outline colour, so the file is a colour file.
    const auto made = tool({test::kIpaGothic, "20", at("lined_20.rft"), "--chars", "kana",
                            "--color", "FF8000", "--outline", "000040"});
    ASSERT_EQ(made.exitStatus, 0) << made.output;
    CRenderedFont rendered(loaders, files, charsets);
    rendered.setEncodingMode(TextEncoding::ShiftJis);
    ASSERT_FALSE(rendered.selectFace("lined", 128, 20, false, false, false));
    EXPECT_TRUE(rendered.isColor());
    CFont::CGlyph glyph;
    // 0x82A0 is あ in Shift_JIS; its cell is 22 on both sides at size 20.
    ASSERT_FALSE(rendered.getGlyph(0x82A0, glyph));
    EXPECT_EQ(glyph.bytesPerPixel, 4);
    EXPECT_EQ(glyph.advance, 22);
    EXPECT_EQ(glyph.cellHeight, 22);
    bool text = false, outline = false;
    for (int y = 0; y < glyph.rows; ++y)
        for (int x = 0; x < glyph.width; ++x) {
            const uint8_t* p = glyph.bits + y * glyph.pitch + x * 4;
            // Pixels are stored B, G, R, A. A fill pixel is opaque, with red near 255, green near
            // 0x80 and blue near 0, matching FF8000.
            text = text || (p[3] == 255 && p[2] > 250 && p[1] > 120 && p[1] < 136 && p[0] < 4);
            // An outline pixel has no red or green, and its blue is in (0x30, 0x40], matching
            // 000040.
            outline =
                outline || (p[3] > 200 && p[2] == 0 && p[1] == 0 && p[0] > 0x30 && p[0] <= 0x40);
        }
    EXPECT_TRUE(text);
    EXPECT_TRUE(outline);
    // 'A' is outside the kana set, so getGlyph fails.
    EXPECT_TRUE(rendered.getGlyph('A', glyph)); // not in the set
}

TEST_F(RftToolTest, CharacterFilesAndBadCommandLines) {
    // Five characters: あ, い, A, B and C. The glyph count below shows that the newline is not
    // counted.
    folder.write("chars.txt", std::string("あい\nABC"));
    const auto made = tool({test::kIpaGothic, "16", at("few_16.rft"), "--chars", at("chars.txt")});
    ASSERT_EQ(made.exitStatus, 0) << made.output;
    EXPECT_NE(made.output.find("5 glyphs"), std::string::npos) << made.output;

    const auto help = tool({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_NE(help.output.find("--chars"), std::string::npos);
    // Usage errors exit with 2: a missing output path, size 0, a colour that is not hex, and an
    // unknown option.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{test::kIpaGothic, "16"},
          {test::kIpaGothic, "0", at("x.rft")},
          {test::kIpaGothic, "16", at("x.rft"), "--color", "red"},
          {test::kIpaGothic, "16", at("x.rft"), "--bogus"}})
        EXPECT_EQ(tool(bad).exitStatus, 2) << bad.back();
    // Input errors, a file that is not a font or a missing character file, exit with 1.
    EXPECT_EQ(tool({at("chars.txt"), "16", at("x.rft")}).exitStatus, 1); // not a font
    EXPECT_EQ(tool({test::kIpaGothic, "16", at("x.rft"), "--chars", at("none.txt")}).exitStatus, 1);
    // No failing run leaves the output file behind.
    EXPECT_FALSE(std::filesystem::exists(at("x.rft")));
}

} // namespace
} // namespace kadrell
