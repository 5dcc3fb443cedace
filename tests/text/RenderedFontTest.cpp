// Pre-rendered fonts: the four file versions with their code tables, the version-3 header, the
// record window and the empty cells of spaces, on files built here.
#include <gtest/gtest.h>

#include <memory>

#include "data/file/ArchiveFormat.h"
#include "data/file/CBinaryStream.h"
#include "data/file/CPackFile.h"
#include "graphics/image/CImageLoaders.h"
#include "graphics/image/CJpg.h"
#include "graphics/image/CPsdLoader.h"
#include "support/TempGameFolder.h"
#include "text/CRenderedFont.h"
#include "text/FontTestSupport.h"

namespace kadrell {
namespace {

using Records = std::map<uint16_t, std::vector<uint8_t>>;

// A coverage picture whose bytes tell the code apart: value = (code + x + y) & 0xFF.
std::vector<uint8_t> grayGlyph(uint16_t code, int width, int height) {
    // The formula lets a test check a single pixel; for example, (2, 5) holds (code + 7) & 0xFF.
    return test::encodePng(*test::makePicture(width, height, ISurface::kFormatGray8,
                                              [&](int x, int y) { return (code + x + y) & 0xFF; }));
}

// Every pixel holds the same 32-bit ARGB value, so any pixel can be compared against it.
std::vector<uint8_t> colourGlyph(int width, int height, uint32_t argb) {
    return test::encodePng(
        *test::makePicture(width, height, ISurface::kFormatBGRA, [&](int, int) { return argb; }));
}

// The string's bytes without a terminator, used for header records and raw records.
std::vector<uint8_t> text(const std::string& value) {
    return {value.begin(), value.end()};
}

class RenderedFontTest : public ::testing::Test {
  protected:
    test::TempGameFolder folder;
    std::shared_ptr<CFileFactory> files = std::make_shared<CKadrellPackFileFactory>();
    // Loaders for PNG, JPEG and PSD, so glyph records of these kinds can be decoded.
    std::shared_ptr<CImageLoaders> loaders = [] {
        auto made = std::make_shared<CImageLoaders>(std::make_shared<CKadrellPackFileFactory>());
        made->addLoader(std::make_shared<CPng>());
        made->addLoader(std::make_shared<CJpg>());
        made->addLoader(std::make_shared<CPsdLoader>());
        return made;
    }();
    // One charset memory, shared by every font and font file the fixture makes.
    std::shared_ptr<CRenderedFontFile::CCharsetMemory> charsets =
        std::make_shared<CRenderedFontFile::CCharsetMemory>();

    // Each call makes a fresh CRenderedFont with the given encoding, so cases never share a
    // selected face.
    std::unique_ptr<CRenderedFont> font(TextEncoding mode) {
        auto made = std::make_unique<CRenderedFont>(loaders, files, charsets);
        made->setEncodingMode(mode);
        return made;
    }
    // Writes the built file into the temporary game folder under the given name.
    void writeFont(const std::string& name, const std::string& magic, rft::Table table,
                   const Records& records) {
        folder.write(name, rft::buildFile(magic, table, records));
    }
};

TEST_F(RenderedFontTest, EveryVersionFindsItsGlyphsByItsTable) {
    struct Case {
        const char* magic;
        rft::Table table;
        const char* header; // version 3 only
        TextEncoding mode;
        uint16_t code;
        bool colour;
    } cases[] = {
        {"rft0", rft::Table::Rft0, nullptr, TextEncoding::ShiftJis, 0x889F, false},
        {"rft0", rft::Table::Rft0, nullptr, TextEncoding::ShiftJis, 0xDF, false},
        {"rft1", rft::Table::Rft1, nullptr, TextEncoding::ShiftJis, 0xF9FC, false},
        {"rft2", rft::Table::Rft1, nullptr, TextEncoding::ShiftJis, 0xE040, true},
        {"rft3", rft::Table::Rft3ShiftJis, "[FONT]\nCHARSET=SJIS\n", TextEncoding::ShiftJis, 0x82A0,
         false},
        {"rft3", rft::Table::Rft3Utf8, "[FONT]\nCHARSET=UTF-8\nCOLOR_32=1\n", TextEncoding::Utf8,
         0x3042, true},
        {"rft3", rft::Table::Rft3Utf8, "[FONT]\nCHARSET=UTF-8\n", TextEncoding::Utf8, 0xFFFF,
         false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.magic) + " code " + std::to_string(c.code));
        // Each case gets its own face name and file, such as face0_12.rft; the 12 in the name
        // matches the size passed to selectFace.
        const std::string face = "face" + std::to_string(n++);
        Records records;
        // 'A' and both neighbours of the code get records too. Their widths, 7 + code % 3, differ
        // from the code's own, so a lookup that lands on the wrong entry shows in the advance. For
        // 0x889F, 0x889F % 3 = 1, so the advance must be 8.
        for (uint16_t code : {uint16_t{'A'}, uint16_t(c.code - 1), c.code, uint16_t(c.code + 1)})
            records[code] = c.colour ? colourGlyph(7 + code % 3, 12, 0x80112233)
                                     : grayGlyph(code, 7 + code % 3, 12);
        // This runs after the loop because for 0xFFFF the neighbour code + 1 wraps to 0; the
        // assignment puts the header back over that record.
        if (c.header) records[0] = text(c.header);
        writeFont(face + "_12.rft", c.magic, c.table, records);

        auto f = font(c.mode);
        // selectFace reports failure with true, so ASSERT_FALSE means the face was found.
        ASSERT_FALSE(f->selectFace(face, 128, 12, false, false, false));
        EXPECT_EQ(f->isColor(), c.colour);
        CFont::CGlyph glyph;
        // Each record is a whole cell picture of 7 to 9 by 12, so the width equals the advance and
        // the offsets are zero.
        ASSERT_FALSE(f->getGlyph(c.code, glyph));
        EXPECT_EQ(glyph.advance, 7 + c.code % 3);
        EXPECT_EQ(glyph.width, glyph.advance);
        EXPECT_EQ(glyph.cellHeight, 12);
        EXPECT_EQ(glyph.rows, 12);
        EXPECT_EQ(glyph.left, 0);
        EXPECT_EQ(glyph.top, 0);
        // Coverage glyphs have one byte per pixel and colour glyphs four, with rows packed without
        // padding.
        EXPECT_EQ(glyph.bytesPerPixel, c.colour ? 4 : 1);
        EXPECT_EQ(glyph.pitch, glyph.width * glyph.bytesPerPixel);
        if (c.colour) {
            // Row 5, pixel 2 of the colour cell must hold the ARGB value unchanged; for coverage,
            // the same spot holds (code + 2 + 5) & 0xFF.
            EXPECT_EQ(loadU32(glyph.bits + glyph.pitch * 5 + 4 * 2), 0x80112233u);
        } else {
            EXPECT_EQ(glyph.bits[glyph.pitch * 5 + 2], (c.code + 7) & 0xFF);
        }
    }
}

TEST_F(RenderedFontTest, VersionThreeHeaderGivesLineMetricsAndColour) {
    // A header with a leading comment line, the four line metrics, and colour switched off.
    writeFont("meta_20.rft", "rft3", rft::Table::Rft3ShiftJis,
              {{0, text("; made by hand\n[FONT]\nSTRIKEOUT_SIZE=2\nSTRIKEOUT_POSITION=11\n"
                        "UNDERSCORE_SIZE=1\nUNDERSCORE_POSITION=18\nCOLOR_32=0\n")},
               {'A', grayGlyph('A', 10, 20)}});
    // An rft1 file of the same size, with no header.
    writeFont("old_20.rft", "rft1", rft::Table::Rft1, {{'A', grayGlyph('A', 10, 20)}});
    auto f = font(TextEncoding::ShiftJis);
    ASSERT_FALSE(f->selectFace("meta", 128, 20, false, false, false));
    EXPECT_EQ(f->getStrikeoutSize(), 2);
    EXPECT_EQ(f->getStrikeoutPosition(), 11);
    EXPECT_EQ(f->getUnderlineSize(), 1);
    EXPECT_EQ(f->getUnderlinePosition(), 18);
    EXPECT_FALSE(f->isColor());
    // Older versions carry no metrics: switching resets them.
    ASSERT_FALSE(f->selectFace("old", 128, 20, false, false, false));
    EXPECT_EQ(f->getStrikeoutSize(), 0);
    EXPECT_EQ(f->getUnderlinePosition(), 0);
}

TEST_F(RenderedFontTest, SpacesWithoutRecordsAreEmptyCells) {
    // Both files carry only 'A', so every space below comes from the empty-cell rule, not from a
    // record.
    writeFont("sj_16.rft", "rft0", rft::Table::Rft0, {{'A', grayGlyph('A', 8, 16)}});
    writeFont("u8_15.rft", "rft3", rft::Table::Rft3Utf8,
              {{0, text("[FONT]\nCHARSET=UTF-8\n")}, {'A', grayGlyph('A', 8, 15)}});
    // Advances follow the size: a full-width space takes the whole size and a half-width one takes
    // (size + 1) / 2, so 16 gives 8 and 15 gives 8.
    struct Case {
        const char* face;
        int size;
        TextEncoding mode;
        uint16_t code;
        int advance; // -1: no glyph
    } cases[] = {
        {"sj", 16, TextEncoding::ShiftJis, 0x8140, 16}, // rft0 has no entry for the full-width
                                                        // space
        {"sj", 16, TextEncoding::ShiftJis, 0x0020, 8},
        {"sj", 16, TextEncoding::ShiftJis, 0x3000, 16},
        {"sj", 16, TextEncoding::Utf8, 0x8140, -1},     // 0x8140 is a space only in Shift_JIS
        {"sj", 16, TextEncoding::ShiftJis, 0x889F, -1}, // a kanji the file lacks
        {"u8", 15, TextEncoding::Utf8, 0x0020, 8},      // (15 + 1) / 2
        {"u8", 15, TextEncoding::Utf8, 0x3000, 15},
        {"u8", 15, TextEncoding::Utf8, 0xD800, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.face) + " " + std::to_string(c.code));
        auto f = font(c.mode);
        ASSERT_FALSE(f->selectFace(c.face, 128, c.size, false, false, false));
        CFont::CGlyph glyph;
        // getGlyph returns true on failure, and the expected failures are exactly the cases with
        // advance -1.
        const bool failed = f->getGlyph(c.code, glyph);
        ASSERT_EQ(failed, c.advance < 0);
        if (failed) continue;
        // An empty cell has no bits at all, only an advance and the face's cell height.
        EXPECT_EQ(glyph.bits, nullptr);
        EXPECT_EQ(glyph.advance, c.advance);
        EXPECT_EQ(glyph.cellHeight, c.size);
    }
}

TEST_F(RenderedFontTest, RecordWindowBehavesAsAWholeFile) {
    // A ten-byte record, so reads and seeks can be traced against the window bounds.
    const std::vector<uint8_t> record = text("0123456789");
    writeFont("win.rft", "rft1", rft::Table::Rft1, {{'B', record}, {'C', text("xyz")}});
    CRenderedFontFile file(files, charsets);
    // Open() reports success with true, unlike openGlyph() below, which reports failure with true.
    EXPECT_TRUE(file.Open("win.rft"));
    ASSERT_FALSE(file.openGlyph("win", 'B')); // ".rft" is added when the name alone is missing
    EXPECT_EQ(file.getFormatVersion(), 1);
    // Size() is the record's size, 10, not the file's size.
    EXPECT_EQ(file.Size(), 10);
    char buffer[16] = {};
    EXPECT_EQ(file.Read(buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(file.Tell(), 4);
    EXPECT_EQ(file.Read(buffer, 16), 6u); // clipped to the window
    EXPECT_EQ(std::string(buffer, 6), "456789");
    // The origin is 0, 1 or 2 for start, current position and end. Here -3 from the end of 10
    // lands at 7 and returns 0.
    EXPECT_EQ(file.Seek(-3, 2), 0);
    EXPECT_EQ(file.Read(buffer, 16), 3u);
    EXPECT_EQ(std::string(buffer, 3), "789");
    // From position 10, -11 would give -1, so the seek fails with -1 and the position stays at 10;
    // the seek past the end below fails the same way.
    EXPECT_EQ(file.Seek(-11, 1), -1); // before the window
    EXPECT_EQ(file.Seek(1, 2), -1);   // after it
    EXPECT_EQ(file.Tell(), 10);
    // After seeking back to 0, ReadAll() returns the whole record.
    EXPECT_EQ(file.Seek(0, 0), 0);
    EXPECT_EQ(file.ReadAll(), record);

    // The full file name works as well, and the window moves to the three-byte record of 'C'.
    ASSERT_FALSE(file.openGlyph("win.rft", 'C'));
    EXPECT_EQ(file.ReadAll(), text("xyz"));
    EXPECT_TRUE(file.openGlyph("win.rft", 'D'));    // an empty entry
    EXPECT_TRUE(file.openGlyph("win.rft", 0x0020)); // outside every range
    // A missing file fails and leaves no window, so Size() reads 0.
    EXPECT_TRUE(file.openGlyph("nothing.rft", 'B'));
    EXPECT_EQ(file.Size(), 0);
}

TEST_F(RenderedFontTest, DamagedFilesAreRefusedWithoutReadingOutside) {
    // Builds a valid rft1 file with 'A', then overwrites the index entry for 'A' with the given
    // offset and size.
    auto withEntry = [](const std::string& magic, uint32_t offset, uint32_t size) {
        std::vector<uint8_t> bytes =
            rft::buildFile(magic, rft::Table::Rft1, {{'A', grayGlyph('A', 4, 4)}});
        uint8_t* entry = bytes.data() + rft::kIndexStart +
                         rft::kEntryBytes * rft::entryIndex(rft::Table::Rft1, 'A');
        // The offset goes first, and the size 4 bytes later in the same entry.
        storeU32(entry, offset);
        storeU32(entry + 4, size);
        return bytes;
    };
    // Only its size is used, because the entry values do not change the file's length; good.size()
    // - 4 is therefore four bytes before the end of each of these files.
    const std::vector<uint8_t> good = withEntry("rft1", 0, 0);
    folder.write("past_8.rft", withEntry("rft1", uint32_t(good.size()) - 4, 100));
    // offset + size goes past 2^32, so in 32 bits it wraps to 0x10.
    folder.write("wrap_8.rft", withEntry("rft1", 0xFFFFFFF0u, 0x20));
    folder.write("magic_8.rft", withEntry("rftX", 8, 8));
    // A six-byte file: the magic and two more bytes.
    folder.write("short_8.rft", std::vector<uint8_t>{'r', 'f', 't', '1', 1, 2});
    folder.write("junk_8.rft", withEntry("rft1", 4, 40)); // the record is index bytes, no picture
    // A colour picture in a coverage file.
    writeFont("kind_8.rft", "rft1", rft::Table::Rft1,
              {{'A', grayGlyph('A', 4, 8)}, {'B', colourGlyph(4, 8, 0xFF00FF00)}});
    // A header that is not ini text at all.
    writeFont("noise_8.rft", "rft3", rft::Table::Rft3ShiftJis,
              {{0, std::vector<uint8_t>(300, 0xFF)}, {'A', grayGlyph('A', 4, 8)}});

    auto f = font(TextEncoding::ShiftJis);
    // These four are refused by selectFace itself.
    for (const char* face : {"past", "wrap", "magic", "short"})
        EXPECT_TRUE(f->selectFace(face, 128, 8, false, false, false)) << face;
    CFont::CGlyph glyph;
    // The junk face opens, but its 'A' record fails when the glyph is read.
    ASSERT_FALSE(f->selectFace("junk", 128, 8, false, false, false));
    EXPECT_TRUE(f->getGlyph('A', glyph));
    // In a coverage file, the gray 'A' loads and the colour 'B' is refused.
    ASSERT_FALSE(f->selectFace("kind", 128, 8, false, false, false));
    EXPECT_FALSE(f->getGlyph('A', glyph));
    EXPECT_TRUE(f->getGlyph('B', glyph));
    // A header of 300 0xFF bytes gives no metrics, yet the face opens and its 'A' loads.
    ASSERT_FALSE(f->selectFace("noise", 128, 8, false, false, false));
    EXPECT_EQ(f->getUnderlineSize(), 0);
    EXPECT_FALSE(f->getGlyph('A', glyph));
}

// Without a header, a face is accepted by its letter A.
TEST_F(RenderedFontTest, FontInsideAPackArchive) {
    // The font sits in root.pfs under font\packed_10.rft. The face name keeps the backslash path,
    // and the size 10 completes the file name.
    folder.write("root.pfs", buildArchive(9,
                                          {{"font\\packed_10.rft",
                                            rft::buildFile("rft1", rft::Table::Rft1,
                                                           {{'A', grayGlyph('A', 6, 10)},
                                                            {'Q', grayGlyph('Q', 5, 10)}})}},
                                          kDefaultArchiveIndexTable));
    auto f = font(TextEncoding::ShiftJis);
    ASSERT_FALSE(f->selectFace("font\\packed", 128, 10, false, false, false));
    CFont::CGlyph glyph;
    // Q's record is 5 wide, and its advance comes from that width.
    ASSERT_FALSE(f->getGlyph('Q', glyph));
    EXPECT_EQ(glyph.advance, 5);
}

} // namespace
} // namespace kadrell
