#include <gtest/gtest.h>

#include "graphics/image/CPsdLoader.h"
#include "graphics/image/ImageFixtures.h"
#include "graphics/image/MemoryFile.h"

namespace kadrell {
namespace {

using test::Bytes;
using test::CountingSurface;
using test::MemoryFile;
using test::pixelAt;

std::unique_ptr<CSurface> loadOk(const Bytes& bytes, bool matte = true) {
    MemoryFile file(bytes);
    CPsdLoader psd;
    psd.setRemoveWhiteMatte(matte);
    auto s = std::make_unique<CSurface>();
    EXPECT_FALSE(psd.load(*s, file));
    return s;
}

TEST(Psd, RawThreeChannelsGoToBgrx) {
    // 2 x 2, planes R, G, B.
    const Bytes bytes = test::makeRawPsd(2, 2, {{1, 2, 3, 4}, {10, 20, 30, 40}, {7, 8, 9, 6}});
    const auto s = loadOk(bytes);
    EXPECT_EQ(s->getFormat(), ISurface::kFormatBGRX);
    EXPECT_EQ(pixelAt(*s, 0, 0) & 0xFFFFFF, 0x010A07u);
    EXPECT_EQ(pixelAt(*s, 1, 1) & 0xFFFFFF, 0x042806u);
}

TEST(Psd, PackBitsRunsAndLiterals) {
    // 5 x 1 with four channels: R a run of 5 x 9, G literals, B a run then literals, A 255.
    const std::vector<Bytes> rows = {
        {0xFC, 9}, {4, 1, 2, 3, 4, 5}, {0xFF, 7, 2, 1, 2, 3}, {0xFC, 255}};
    const auto s = loadOk(test::makePackedPsd(5, 1, 4, rows));
    EXPECT_EQ(s->getFormat(), ISurface::kFormatBGRA);
    EXPECT_EQ(pixelAt(*s, 0, 0), 0xFF090107u);
    EXPECT_EQ(pixelAt(*s, 2, 0), 0xFF090301u);
    EXPECT_EQ(pixelAt(*s, 4, 0), 0xFF090503u);
}

TEST(Psd, RowsThatDoNotAddUpStayInsideTheirRow) {
    // 3 x 2, three channels. Row 0 of R decodes to 6 bytes (excess dropped), row 1 of R to
    // only 1 (the rest stays 0), G's row 0 claims a 4-byte literal but has 2 bytes in its count.
    const std::vector<Bytes> rows = {
        {0xFB, 50},       // R y0: 6 x 50
        {0x00, 60},       // R y1: 1 byte
        {0x03, 70, 71},   // G y0: literal cut by the count
        {0xFE, 80},       // G y1
        {0xFE, 90},       // B y0
        {0xFE, 100},      // B y1
    };
    const auto s = loadOk(test::makePackedPsd(3, 2, 3, rows));
    EXPECT_EQ(pixelAt(*s, 2, 0) & 0xFFFFFF, 0x32005Au); // G past the cut literal stays 0
    EXPECT_EQ(pixelAt(*s, 0, 0) & 0xFFFFFF, 0x32465Au);
    EXPECT_EQ(pixelAt(*s, 1, 0) & 0xFFFFFF, 0x32475Au);
    EXPECT_EQ(pixelAt(*s, 0, 1) & 0xFFFFFF, 0x3C5064u);
    EXPECT_EQ(pixelAt(*s, 1, 1) & 0xFFFFFF, 0x005064u);
}

TEST(Psd, AlphaRules) {
    const Bytes white(4, 255);
    // Colour 255 and 127 at alpha 128, an opaque and a transparent pixel.
    const Bytes mixed = test::makeRawPsd(
        4, 1, {{255, 127, 127, 127}, {255, 127, 127, 127}, {255, 127, 127, 127}, {128, 128, 255, 0}});
    const auto matte = loadOk(mixed);
    EXPECT_EQ(pixelAt(*matte, 0, 0), 0x80FFFFFFu);
    EXPECT_EQ(pixelAt(*matte, 1, 0), 0x80000000u);
    EXPECT_EQ(pixelAt(*matte, 2, 0), 0xFF7F7F7Fu);
    EXPECT_EQ(pixelAt(*matte, 3, 0), 0x007F7F7Fu);
    const auto kept = loadOk(mixed, false);
    EXPECT_EQ(pixelAt(*kept, 1, 0), 0x807F7F7Fu);
    // Near the edge of the range: 200 at alpha 1 goes far below 0 and is clamped.
    const auto low = loadOk(test::makeRawPsd(1, 1, {{200}, {254}, {255}, {1}}));
    EXPECT_EQ(pixelAt(*low, 0, 0), 0x010000FFu);

    const auto allZero = loadOk(test::makeRawPsd(2, 2, {{1, 2, 3, 4}, white, white, Bytes(4, 0)}));
    EXPECT_EQ(pixelAt(*allZero, 0, 0), 0xFF01FFFFu);
    EXPECT_EQ(pixelAt(*allZero, 1, 1), 0xFF04FFFFu);
}

TEST(Psd, RefusesWhatDoesNotAddUp) {
    const Bytes plane(4, 1);
    const Bytes good = test::makeRawPsd(2, 2, {plane, plane, plane});
    Bytes badSignature = good;
    badSignature[0] = '7';
    Bytes longSection = good;
    longSection[26] = 0x7F; // colour mode data length far past the end
    Bytes packedShort = test::makePackedPsd(2, 2, 3, {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1},
                                                      {1, 1, 1}, {1, 1, 1}});
    packedShort.resize(packedShort.size() - 1); // the row counts promise one byte more
    Bytes countsOnly = test::psdHeader(3, 2, 2, 1);
    countsOnly.resize(countsOnly.size() + 5); // not even all six row counts
    Bytes huge = test::psdHeader(4, 40000, 40000, 1);
    huge.resize(1024, 0);
    Bytes overflowing = test::psdHeader(3, 0xFFFF0004u, 0xFFFFFFFFu, 1);
    overflowing.resize(64, 0);
    Bytes bigPacked = test::psdHeader(3, 20000, 20000, 1);
    bigPacked.resize(1024, 0);
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"bad signature", badSignature},
        {"two channels", test::makeRawPsd(2, 2, {plane, plane})},
        {"five channels", test::makeRawPsd(2, 2, {plane, plane, plane, plane, plane})},
        {"16 bits", [] { auto b = test::psdHeader(3, 1, 1, 0, 16); b.resize(b.size() + 6); return b; }()},
        {"greyscale mode", [] { auto b = test::psdHeader(3, 1, 1, 0, 8, 1); b.resize(b.size() + 3); return b; }()},
        {"zip compression", [] { auto b = test::psdHeader(3, 1, 1, 2); b.resize(b.size() + 3); return b; }()},
        {"section past the end", longSection},
        {"raw data short", Bytes(good.begin(), good.end() - 1)},
        {"packed data short", packedShort},
        {"row counts cut", countsOnly},
        {"zero width", test::psdHeader(3, 0, 5, 0)},
        {"40000 x 40000 on 1 KB", huge},
        {"sizes whose product overflows", overflowing},
        {"20000 x 20000 packed on 1 KB", bigPacked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryFile file(c.bytes);
        CountingSurface s;
        EXPECT_TRUE(CPsdLoader().load(s, file));
        EXPECT_EQ(s.creates, 0);
    }
}

} // namespace
} // namespace kadrell
