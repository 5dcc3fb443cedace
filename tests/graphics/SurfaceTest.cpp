/*
 * Tests CSurface allocation, pixel reads and padding through its public calls. In these tests
 * create returns false on success and true on refusal, and a refused create leaves the surface
 * with no rows. getPixel returns a value wide enough to answer -1 for a missing pixel.
 * CPaddedSurface enlarges the storage so that unlock's copying of the last column and row into the
 * padding can be seen.
 */
#include <gtest/gtest.h>

#include "graphics/CSurface.h"

namespace kadrell {
namespace {

TEST(Surface, CreateSizesAndFormats) {
    struct Case {
        int format, bpp;
    };
    // Format 0 uses one byte per pixel and formats 1 and 2 use four, so a 5x3 surface has pitch
    // 5*4 = 20 and 15*4 = 60 bytes in total for the four-byte formats.
    for (Case c : {Case{0, 1}, Case{1, 4}, Case{2, 4}}) {
        CSurface s;
        ASSERT_FALSE(s.create(5, 3, c.format, 1));
        EXPECT_EQ(s.getFormat(), c.format);
        EXPECT_EQ(s.getFlags(), 1);
        EXPECT_EQ(s.getBytesPerPixel(), c.bpp);
        EXPECT_EQ(s.getPitch(), 5 * c.bpp);
        EXPECT_EQ(s.getByteSize(), 15 * c.bpp);
        EXPECT_EQ(s.getStorageWidth(), 5);
        EXPECT_EQ(s.getPixel({4, 2}), 0);
    }
}

TEST(Surface, BadCreateFailsAndLeavesNoPixels) {
    CSurface s;
    ASSERT_FALSE(s.create(4, 4, 2));
    // Format 3 is refused, and the 4x4 pixels made just before are gone afterwards.
    EXPECT_TRUE(s.create(4, 4, 3));
    EXPECT_EQ(s.getRow(0), nullptr);
    EXPECT_EQ(s.getPixel({0, 0}), -1);
    EXPECT_TRUE(s.create(-1, 4, 2));
    EXPECT_TRUE(s.create(40000, 40000, 2));
    // 30000 x 30000 x 4 bytes is 3.6e9, too large to be accepted.
    EXPECT_TRUE(s.create(30000, 30000, 2)); // over 2 GiB
    // A zero width is accepted, but the surface still has no rows to hand out.
    EXPECT_FALSE(s.create(0, 7, 1));
    EXPECT_EQ(s.getRow(0), nullptr);
    s.fill(0xFFFFFFFF); // no pixels: nothing to do, no crash
    s.clear();
    s.unlock();
}

TEST(Surface, PixelReadsFillAndClear) {
    CSurface s;
    ASSERT_FALSE(s.create(3, 2, 2));
    s.fill(0xFFFFFFFFu);
    // A white opaque pixel is not the "missing" answer.
    EXPECT_EQ(s.getPixel({2, 1}), 0xFFFFFFFFll);
    // Column 3 is one past the last column of a 3-wide surface.
    EXPECT_EQ(s.getPixel({3, 0}), -1);
    EXPECT_EQ(s.getPixel({0, -1}), -1);
    uint8_t* row = s.getRow(1);
    // Byte offset 4 is pixel x = 1 at four bytes per pixel; getPixel reads the bytes back as
    // 0xAARRGGBB.
    row[4] = 0x11; // B
    row[5] = 0x22; // G
    row[6] = 0x33; // R
    row[7] = 0x44; // A
    EXPECT_EQ(s.getPixel({1, 1}), 0x44332211);
    s.clear();
    EXPECT_EQ(s.getPixel({1, 1}), 0);
    EXPECT_EQ(s.getRow(2), nullptr);

    CSurface g;
    ASSERT_FALSE(g.create(3, 2, 0));
    g.fill(0x1234);
    // In the one-byte format only the low byte of the fill value is kept: 0x1234 gives 0x34.
    EXPECT_EQ(g.getPixel({2, 1}), 0x34);
}

// A device-like surface whose storage is padded to a power of two.
class CPaddedSurface : public CSurface {
  public:
    int getStorageWidth() const override { return roundUp(m_width); }
    int getStorageHeight() const override { return roundUp(m_height); }

  private:
    // Returns the smallest power of two, from 2 upward, that is not below v: 3 gives 4 and 1 gives
    // 2.
    static int roundUp(int v) {
        int p = 2;
        while (p < v)
            p *= 2;
        return p;
    }
};

TEST(Surface, UnlockRepeatsTheLastColumnAndRowIntoThePadding) {
    CPaddedSurface s;
    ASSERT_FALSE(s.create(3, 3, 2));
    ASSERT_EQ(s.getStorageWidth(), 4);
    // The pitch follows the storage width, 4 pixels * 4 bytes, not the visible width of 3.
    ASSERT_EQ(s.getPitch(), 16);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            reinterpret_cast<uint32_t*>(s.getRow(y))[x] = 0x01000000u * (y + 1) + x;
    s.unlock();
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(reinterpret_cast<uint32_t*>(s.getRow(y))[3], 0x01000000u * (y + 1) + 2);
    // Row 3 is padding, since the storage height rounds 3 up to 4.
    const auto* last = reinterpret_cast<uint32_t*>(s.getRow(3));
    EXPECT_EQ(last[0], 0x03000000u);
    EXPECT_EQ(last[2], 0x03000002u);
    EXPECT_EQ(last[3], 0x03000002u); // the corner comes from the already extended row

    CPaddedSurface g;
    ASSERT_FALSE(g.create(3, 1, 0));
    // A 3x1 gray surface is stored as 4x2, so this one byte must reach both column 3 and padding
    // row 1.
    g.getRow(0)[2] = 9;
    g.unlock();
    EXPECT_EQ(g.getRow(0)[3], 9);
    EXPECT_EQ(g.getRow(1)[3], 9);
}

} // namespace
} // namespace kadrell
