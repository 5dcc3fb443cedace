/*
 * Tests CJpg decoding from a file and from memory, with an optional second grey JPEG whose samples
 * become the alpha channel. Every picture comes from makeJpeg in one flat colour, so decoded
 * samples are compared within a tolerance rather than exactly. Bad input must fail (return true)
 * before any surface is created, while a cut-off scan still loads.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "graphics/image/CJpg.h"
#include "graphics/image/ImageFixtures.h"
#include "graphics/image/MemoryFile.h"

namespace kadrell {
namespace {

using test::Bytes;
using test::CountingSurface;
using test::MemoryFile;

const uint8_t kColour[3] = {200, 100, 30}; // R, G, B
const uint8_t kGray[1] = {90};

// JPEG is lossy even at quality 100, so a decoded sample may differ from the encoded one; these
// tests allow a difference of 3.
void expectNear(int actual, int expected) { EXPECT_LE(std::abs(actual - expected), 3); }

TEST(Jpg, DecodesColourAndGreyFromAFile) {
    for (bool progressive : {false, true}) {
        SCOPED_TRACE(progressive);
        // 17 x 9 leaves partial blocks at the right and bottom edges, and the pixel checked is the
        // last one, at (16, 8).
        MemoryFile colour(test::makeJpeg(17, 9, 3, kColour, progressive));
        CSurface s;
        ASSERT_FALSE(CJpg().load(s, colour));
        EXPECT_EQ(s.getFormat(), ISurface::kFormatBGRX);
        ASSERT_EQ(s.getWidth(), 17);
        ASSERT_EQ(s.getHeight(), 9);
        const uint8_t* p = s.getRow(8) + 16 * 4; // B, G, R order
        expectNear(p[0], 30);
        expectNear(p[1], 100);
        expectNear(p[2], 200);

        MemoryFile gray(test::makeJpeg(5, 4, 1, kGray, progressive));
        // Loading into the surface that already holds the colour picture switches it to gray at
        // one byte a pixel, so pixel (4, 3) is byte 4 of row 3.
        ASSERT_FALSE(CJpg().load(s, gray));
        EXPECT_EQ(s.getFormat(), ISurface::kFormatGray8);
        expectNear(s.getRow(3)[4], 90);
    }
}

TEST(Jpg, AlphaPlaneGivesFormat2) {
    const Bytes colour = test::makeJpeg(16, 8, 3, kColour);
    const uint8_t alphaValue[1] = {160};
    const Bytes alpha = test::makeJpeg(16, 8, 1, alphaValue);
    CJpg jpg;
    for (int round = 0; round < 2; ++round) { // the second reuses the alpha buffer
        CSurface s;
        // The grey plane's single value, 160, lands in byte 3 of each pixel, while red stays in
        // byte 2.
        ASSERT_FALSE(jpg.loadFromMemory(s, colour.data(), colour.size(), alpha.data(),
                                        alpha.size()));
        EXPECT_EQ(s.getFormat(), ISurface::kFormatBGRA);
        const uint8_t* p = s.getRow(7) + 15 * 4;
        expectNear(p[3], 160);
        expectNear(p[2], 200);
    }
}

TEST(Jpg, RefusesBadInputWithoutAllocating) {
    const Bytes colour = test::makeJpeg(16, 8, 3, kColour);
    const Bytes gray = test::makeJpeg(16, 8, 1, kGray);
    const Bytes otherSize = test::makeJpeg(8, 8, 1, kGray);
    Bytes noSoi = colour;
    // Changing byte 1 turns the opening FF D8 start-of-image marker into FF D9, the end-of-image
    // marker.
    noSoi[1] = 0xD9;
    // A valid start marker followed by 200 bytes of 0x55 and no further marker.
    Bytes garbage = {0xFF, 0xD8};
    garbage.insert(garbage.end(), 200, 0x55);
    // The same small file claiming 30000 x 30000: the SOF0 size fields are patched.
    Bytes huge = colour;
    // In an SOF0 segment (FF C0) the two length bytes come first, then the precision byte, then
    // height at offsets 5 and 6 and width at 7 and 8, both big-endian. The bound keeps i + 8
    // inside the buffer, and only the first SOF0 found is patched.
    for (size_t i = 2; i + 8 < huge.size(); ++i)
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            huge[i + 5] = 30000 >> 8, huge[i + 6] = 30000 & 0xFF;
            huge[i + 7] = 30000 >> 8, huge[i + 8] = 30000 & 0xFF;
            break;
        }
    struct Case {
        const char* what;
        Bytes data;
        Bytes alpha;
        bool mayCreate;
    };
    const Case cases[] = {
        {"empty", {}, {}, false},
        {"one byte", {0xFF}, {}, false},
        {"no SOI", noSoi, {}, false},
        {"garbage after SOI", garbage, {}, false},
        {"header only", Bytes(colour.begin(), colour.begin() + 200), {}, false},
        {"huge header", huge, {}, false},
        {"alpha of another size", colour, otherSize, false},
        {"alpha with a grey picture", gray, gray, false},
        {"alpha that is not a jpeg", colour, Bytes{1, 2, 3}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CountingSurface s;
        // Each case must fail and return true; an empty alpha is passed as null, so only the alpha
        // cases take the alpha path.
        EXPECT_TRUE(CJpg().loadFromMemory(s, c.data.data(), c.data.size(),
                                          c.alpha.empty() ? nullptr : c.alpha.data(),
                                          c.alpha.size()));
        if (!c.mayCreate) {
            EXPECT_EQ(s.creates, 0);
        }
    }
}

TEST(Jpg, CutOffScanDataStillDecodes) {
    // libjpeg pads a cut-off scan with grey; the picture is damaged but usable, as in the
    // original games' viewers.
    const Bytes colour = test::makeJpeg(64, 64, 3, kColour);
    // Dropping the last 20 bytes removes the end-of-image marker and the tail of the scan data.
    MemoryFile file(Bytes(colour.begin(), colour.end() - 20));
    CSurface s;
    EXPECT_FALSE(CJpg().load(s, file));
    EXPECT_EQ(s.getWidth(), 64);
}

} // namespace
} // namespace kadrell
