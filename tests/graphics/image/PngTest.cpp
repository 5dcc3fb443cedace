/*
 * Checks CPng against generated files. Every colour type and bit depth must decode into surface
 * format 0, 1 or 2, and interlaced rows must land in place. Damaged or oversized headers must be
 * refused before a surface is created, tEXt chunks must be read up to IEND, and saved surfaces
 * must read back with their comments. Most loads run twice, with setReadWholeFile off and then on,
 * so both reading paths see the same bytes. chunk and hugeHeaderPng write lengths and CRCs by hand
 * so that single fields can be damaged on purpose.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>

#include "graphics/image/CPng.h"
#include "graphics/image/ImageFixtures.h"
#include "graphics/image/MemoryFile.h"
#include "support/TempGameFolder.h"

namespace kadrell {
namespace {

using test::Bytes;
using test::CountingSurface;
using test::MemoryFile;
using test::pixelAt;
using test::PngSpec;

// row holds the raw packed bytes of the single row, so below 8 bits one byte carries several
// pixels: at depth 1, 0x80 is the pixels 1 then 0.
PngSpec spec1Row(int colorType, int bitDepth, int width, Bytes row) {
    PngSpec s;
    s.width = width;
    s.height = 1;
    s.colorType = colorType;
    s.bitDepth = bitDepth;
    s.rows = {std::move(row)};
    return s;
}

// Index 0 is (1,2,3) and index 1 is (4,5,6). trns gives alpha by index, and in the cases below an
// empty trns yields the opaque format 1.
PngSpec withPalette(PngSpec s, std::vector<uint8_t> trns) {
    s.palette = {{1, 2, 3}, {4, 5, 6}};
    s.trns = std::move(trns);
    return s;
}

// pixels are compared as 32-bit values from pixelAt, which read as 0xAARRGGBB.
struct ColorCase {
    const char* what;
    PngSpec layout;
    int format;
    std::vector<uint32_t> pixels; // row 0, from x = 0
};

TEST(Png, DecodesEveryColourTypeIntoItsFormat) {
    // Sub-byte gray is scaled to 0..255: at depth 2, 0xD0 holds the samples 3 and 1, giving 255
    // and 85; at depth 4, 0xF7 gives 0xFF and 0x77. Sixteen-bit samples keep their high byte
    // (0x1234 gives 0x12). A palette index beyond the tRNS entries stays opaque, so with {128}
    // index 1 comes out 0xFF040506.
    const std::vector<ColorCase> cases = {
        {"gray 1", spec1Row(0, 1, 2, {0x80}), 0, {255, 0}},
        {"gray 2", spec1Row(0, 2, 2, {0xD0}), 0, {255, 85}},
        {"gray 4", spec1Row(0, 4, 2, {0xF7}), 0, {255, 0x77}},
        {"gray 8", spec1Row(0, 8, 2, {10, 200}), 0, {10, 200}},
        {"gray 16", spec1Row(0, 16, 2, {0x12, 0x34, 0xAB, 0xCD}), 0, {0x12, 0xAB}},
        {"rgb 8", spec1Row(2, 8, 2, {10, 20, 30, 40, 50, 60}), 1, {0xFF0A141E, 0xFF28323C}},
        {"rgb 16", spec1Row(2, 16, 1, {0x10, 0x11, 0x20, 0x22, 0x30, 0x33}), 1, {0xFF102030}},
        {"palette", withPalette(spec1Row(3, 8, 2, {1, 0}), {}), 1, {0xFF040506, 0xFF010203}},
        {"palette tRNS", withPalette(spec1Row(3, 8, 2, {1, 0}), {128}), 2,
         {0xFF040506, 0x80010203}},
        {"palette 4 tRNS", withPalette(spec1Row(3, 4, 2, {0x01}), {0, 7}), 2,
         {0x00010203, 0x07040506}},
        {"gray alpha 8", spec1Row(4, 8, 1, {100, 50}), 2, {0x32646464}},
        {"gray alpha 16", spec1Row(4, 16, 1, {100, 1, 50, 2}), 2, {0x32646464}},
        {"rgba 8", spec1Row(6, 8, 1, {1, 2, 3, 4}), 2, {0x04010203}},
        {"rgba 16", spec1Row(6, 16, 1, {1, 9, 2, 9, 3, 9, 4, 9}), 2, {0x04010203}},
    };
    for (const ColorCase& c : cases) {
        // Each pass gets a fresh MemoryFile and CPng so no read position or state carries over
        // between the two paths.
        for (bool whole : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (whole ? " (in memory)" : ""));
            MemoryFile file(test::makePng(c.layout));
            CPng png;
            png.setReadWholeFile(whole);
            CSurface s;
            // load reports failure with true, so ASSERT_FALSE demands a successful decode.
            ASSERT_FALSE(png.load(s, file));
            EXPECT_EQ(s.getFormat(), c.format);
            // Stops this case before the pixel loop if the width is not the one the layout
            // declared.
            ASSERT_EQ(s.getWidth(), c.layout.width);
            for (size_t x = 0; x < c.pixels.size(); ++x)
                EXPECT_EQ(pixelAt(s, static_cast<int>(x), 0), c.pixels[x]) << "x=" << x;
        }
    }
}

TEST(Png, InterlacedPictureLandsInPlace) {
    PngSpec layout;
    // 11 x 9 is not a multiple of 8, so the Adam7 passes end in partial tiles at the right and
    // bottom edges.
    layout.width = 11;
    layout.height = 9;
    layout.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    layout.interlace = true;
    for (int y = 0; y < layout.height; ++y) {
        Bytes row;
        for (int x = 0; x < layout.width; ++x)
            row.insert(row.end(), {uint8_t(x), uint8_t(y), uint8_t(x * y), uint8_t(200 + x)});
        layout.rows.push_back(row);
    }
    MemoryFile file(test::makePng(layout));
    CSurface s;
    ASSERT_FALSE(CPng().load(s, file));
    for (int y = 0; y < layout.height; ++y)
        for (int x = 0; x < layout.width; ++x)
            ASSERT_EQ(pixelAt(s, x, y),
                      (uint32_t(200 + x) << 24) | (uint32_t(x) << 16) | (uint32_t(y) << 8) |
                          uint32_t(x * y))
                << x << "," << y;
}

// Lays out one PNG chunk: a big-endian length of the data alone, the four type bytes, the data,
// then a CRC-32 over type and data but not the length.
Bytes chunk(const char* type, const Bytes& data) {
    Bytes out;
    test::putBE32(out, static_cast<uint32_t>(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    test::putBE32(out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
    return out;
}

Bytes signature() { return {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}; }

// A PNG of the given header size holding a little image data, padded to `total` bytes.
Bytes hugeHeaderPng(uint32_t width, uint32_t height, size_t total) {
    Bytes ihdr;
    test::putBE32(ihdr, width);
    test::putBE32(ihdr, height);
    // After width and height come bit depth 8, colour type 6 (RGBA) and compression, filter and
    // interlace methods 0.
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    // Only 4096 zero bytes are compressed, so the image data covers a small part of the picture
    // the header declares.
    Bytes raw(4096, 0);
    uLongf packedSize = compressBound(raw.size());
    Bytes packed(packedSize);
    compress(packed.data(), &packedSize, raw.data(), raw.size());
    packed.resize(packedSize);
    Bytes out = signature();
    for (const Bytes& c : {chunk("IHDR", ihdr), chunk("IDAT", packed)})
        out.insert(out.end(), c.begin(), c.end());
    const Bytes end = chunk("IEND", {});
    // The padding chunk's own length, type and CRC take 12 bytes, so the file ends exactly at
    // total. When total is too small, as with 0, no padding is added.
    if (out.size() + end.size() + 12 < total) {
        // The lowercase first letter of zzPd marks the chunk ancillary, so a reader may skip it.
        const Bytes pad = chunk("zzPd", Bytes(total - out.size() - end.size() - 12, 'x'));
        out.insert(out.end(), pad.begin(), pad.end());
    }
    out.insert(out.end(), end.begin(), end.end());
    return out;
}

TEST(Png, RefusesBrokenFiles) {
    // Offsets in a PNG: the signature fills 0-7, the IHDR length 8-11 and type 12-15. Its data
    // fills 16-28, with the bit depth at 24, and its CRC starts at 29.
    const Bytes good = test::makeGradientRgbaPng(64, 64);
    Bytes badSignature = good;
    badSignature[1] = 'Q';
    Bytes noIhdr = good;
    noIhdr[12] = 'X';
    Bytes badHeaderCrc = good;
    badHeaderCrc[29] ^= 0xFF;
    Bytes badDepth = hugeHeaderPng(4, 4, 0);
    badDepth[24] = 3; // RGBA at 3 bits
    // The last three headers declare 40000 x 40000 x 4 = 6.4 GB, 1.6 GB and 256 MB of pixels
    // against 1 KB of file.
    const struct {
        const char* what;
        Bytes bytes;
        bool mayCreate; // the header was fine, the data is not
    } cases[] = {
        {"empty", {}, false},
        {"signature only", signature(), false},
        {"bad signature", badSignature, false},
        {"no IHDR first", noIhdr, false},
        {"IHDR crc", badHeaderCrc, false},
        {"bad bit depth", badDepth, false},
        {"cut in the image data", Bytes(good.begin(), good.begin() + good.size() / 2), true},
        {"40000 x 40000 on 1 KB", hugeHeaderPng(40000, 40000, 1024), false},
        {"20000 x 20000 on 1 KB", hugeHeaderPng(20000, 20000, 1024), false},
        {"8000 x 8000 on 1 KB", hugeHeaderPng(8000, 8000, 1024), false},
    };
    for (const auto& c : cases) {
        for (bool whole : {false, true}) {
            SCOPED_TRACE(c.what);
            MemoryFile file(c.bytes);
            CPng png;
            png.setReadWholeFile(whole);
            CountingSurface s;
            // Every case must fail. Only where the header was sound may a surface have been
            // created before the data ran out; otherwise creates must stay 0.
            EXPECT_TRUE(png.load(s, file));
            if (!c.mayCreate) {
                EXPECT_EQ(s.creates, 0);
            }
        }
    }
}

TEST(Png, TrailingDamageAfterTheImageIsHarmless) {
    Bytes bytes = test::makeGradientRgbaPng(8, 8);
    // Removing 6 of IEND's 12 bytes leaves its type and CRC incomplete, but the picture data
    // before it is whole and must still load.
    bytes.resize(bytes.size() - 6); // IEND cut
    MemoryFile file(bytes);
    CSurface s;
    ASSERT_FALSE(CPng().load(s, file));
    EXPECT_EQ(pixelAt(s, 7, 3), 0xF807030Au);
}

TEST(Png, TextChunkClaiming2GbIsRefusedCleanly) {
    // Found by fuzzing: libpng allocated the claimed size before noticing the file ends; such
    // chunks are now skipped unread. The allocation itself shows only under fuzz_png's malloc
    // limit; here we check the refusal.
    Bytes bytes = test::makeGradientRgbaPng(4, 4);
    Bytes lying;
    // The claimed length 0x79000007 is about 2.03 billion bytes, yet only the 11 bytes Title, 0,
    // x, 1, 2, 3, 4 follow the type.
    test::putBE32(lying, 0x79000007);
    lying.insert(lying.end(), {'t', 'E', 'X', 't', 'T', 'i', 't', 'l', 'e', 0, 'x', 1, 2, 3, 4});
    // Offset 33 is just past IHDR (8 signature bytes plus 25 of chunk), so the lying chunk comes
    // before any image data.
    bytes.insert(bytes.begin() + 33, lying.begin(), lying.end());
    for (bool whole : {false, true}) {
        MemoryFile file(bytes);
        CPng png;
        png.setReadWholeFile(whole);
        CountingSurface s;
        EXPECT_TRUE(png.load(s, file));
        EXPECT_EQ(s.creates, 0);
    }
}

TEST(PngText, ReadsEveryTextChunkUpToTheEnd) {
    PngSpec layout = spec1Row(0, 8, 1, {0});
    layout.texts = {{"Title", "A picture"}, {"Empty", ""}, {"Title", "second wins"}};
    Bytes bytes = test::makePng(layout);
    // A keyword without a zero byte and a chunk after IEND that must not be read.
    const Bytes noZero = chunk("tEXt", Bytes{'K', 'e', 'y'});
    bytes.insert(bytes.begin() + 33, noZero.begin(), noZero.end());
    const Bytes late = chunk("tEXt", Bytes{'L', 0, 'x'});
    bytes.insert(bytes.end(), late.begin(), late.end());
    MemoryFile file(bytes);
    CPng::Comments comments;
    ASSERT_FALSE(CPng().readTextComments(file, comments));
    // Title takes the later value and an empty text gives an empty string. A keyword without its
    // zero byte yields an empty value, and the tEXt placed after IEND adds nothing.
    EXPECT_EQ(comments, (CPng::Comments{{"Title", "second wins"}, {"Empty", ""}, {"Key", ""}}));
}

TEST(PngText, FailsOnCutOrLyingChunks) {
    Bytes cut = test::makePng(spec1Row(0, 8, 1, {0}));
    cut.resize(cut.size() - 12); // no IEND
    // Each hand-built file is a signature plus one chunk header whose length cannot be met. The
    // first is a tEXt of 0x10000000 (268,435,456) bytes with three present. The second is an
    // unknown chunk of 0x7FFFFFF0 whose skip lands past the IEND that follows. The third is
    // 0xFFFFFFFF, above the 2^31 - 1 limit PNG sets on chunk lengths.
    Bytes longText = signature();
    test::putBE32(longText, 0x10000000);
    longText.insert(longText.end(), {'t', 'E', 'X', 't', 'a', 0, 'b'});
    Bytes longOther = signature();
    test::putBE32(longOther, 0x7FFFFFF0);
    longOther.insert(longOther.end(), {'z', 'z', 'z', 'z'});
    const Bytes iend = chunk("IEND", {});
    longOther.insert(longOther.end(), iend.begin(), iend.end());
    Bytes overflow = signature();
    test::putBE32(overflow, 0xFFFFFFFF);
    overflow.insert(overflow.end(), {'t', 'E', 'X', 't'});
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {{"not a png", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}},
                 {"no IEND", cut},
                 {"text longer than the file", longText},
                 {"skip past the end", longOther},
                 {"length over 2^31", overflow}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryFile file(c.bytes);
        CPng::Comments comments;
        // readTextComments, like load, returns true on failure.
        EXPECT_TRUE(CPng().readTextComments(file, comments));
    }
}

// Fills every byte up to the pitch with (i*7 + y*13) mod 256, so channels and rows all differ; in
// format 1 this also sets the fourth byte.
void fillPattern(ISurface& s) {
    for (int y = 0; y < s.getHeight(); ++y) {
        uint8_t* row = s.getRow(y);
        for (int i = 0; i < s.getPitch(); ++i)
            row[i] = static_cast<uint8_t>(i * 7 + y * 13);
    }
}

TEST(PngSave, RoundTripsEachFormatWithComments) {
    for (int format : {0, 1, 2}) {
        SCOPED_TRACE(format);
        CSurface source;
        ASSERT_FALSE(source.create(5, 3, format));
        fillPattern(source);
        // tmpfile supplies the FILE* that the stream overload of save writes to, and the file is
        // removed when closed.
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        const CPng::Comments comments = {{"Software", "kadrell"}, {"slot", "3"}};
        CPng png;
        ASSERT_FALSE(png.save(source, out, comments));
        // The size is found by seeking to the end, then the bytes are read back so the same CPng
        // can load them through a MemoryFile.
        std::fseek(out, 0, SEEK_END);
        Bytes bytes(static_cast<size_t>(std::ftell(out)));
        std::rewind(out);
        ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), out), bytes.size());
        std::fclose(out);

        MemoryFile file(bytes);
        CSurface loaded;
        ASSERT_FALSE(png.load(loaded, file));
        EXPECT_EQ(loaded.getFormat(), format);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                uint32_t expected = static_cast<uint32_t>(source.getPixel({x, y}));
                if (format == 1)
                    expected |= 0xFF000000u; // the fourth byte is not stored
                EXPECT_EQ(pixelAt(loaded, x, y), expected);
            }
        CPng::Comments read;
        // The same MemoryFile is reused after load, so the text reader must not depend on where
        // load left the position.
        ASSERT_FALSE(png.readTextComments(file, read));
        EXPECT_EQ(read, comments);
    }
}

TEST(PngSave, ByPathWritesTheFileAndLeavesNothingOnFailure) {
    test::TempGameFolder folder;
    CSurface s;
    ASSERT_FALSE(s.create(2, 2, 1));
    CPng png;
    // A relative path lands under the TempGameFolder. Saving a surface that was never created must
    // fail and leave no file behind.
    ASSERT_FALSE(png.save(s, std::string("shots/a.png")));
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "shots/a.png"));

    CSurface empty;
    EXPECT_TRUE(png.save(empty, std::string("shots/b.png")));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "shots/b.png"));
}

} // namespace
} // namespace kadrell
