#pragma once
// A picture in memory or on a device. Pixel formats:
//   0  one byte per pixel (mask or rule picture, the byte is coverage)
//   1  four bytes B, G, R, X; opaque, the fourth byte is not coverage
//   2  four bytes B, G, R, A; straight (not premultiplied) alpha
// A 32-bit pixel read as an integer is 0xAARRGGBB (little-endian bytes B, G, R, A).
#include <cstdint>

#include "core/TPoint.h"

namespace kadrell {

class ISurface {
  public:
    static constexpr int kFormatGray8 = 0;
    static constexpr int kFormatBGRX = 1;
    static constexpr int kFormatBGRA = 2;
    // Flag bit 0: usable as a render target (device surfaces only).
    static constexpr int kFlagRenderTarget = 1;

    virtual ~ISurface() = default;

    // Frees the old pixels and allocates new ones (zeroed). True means failed: a format
    // above 2, a negative size or one too large to allocate. A 0 width or height succeeds
    // with no pixels.
    virtual bool create(int width, int height, int format, int flags = 0) = 0;
    virtual int getWidth() const = 0;
    virtual int getHeight() const = 0;
    virtual int getFormat() const = 0;
    virtual int getFlags() const = 0;
    // Size of the storage; at least width and height (equal for memory surfaces).
    virtual int getStorageWidth() const = 0;
    virtual int getStorageHeight() const = 0;
    virtual int getBytesPerPixel() const = 0; // 1 for format 0, else 4
    virtual int getPitch() const = 0;         // bytes per row
    virtual int getByteSize() const = 0;      // pitch x height
    // Makes rows addressable (nothing to do for memory surfaces).
    virtual void lock() = 0;
    // Row y, or nullptr when y is outside the storage or there are no pixels.
    virtual uint8_t* getRow(int y) = 0;
    virtual const uint8_t* getRow(int y) const = 0;
    // The pixel (0xAARRGGBB, or the byte for format 0); -1 outside the picture or without
    // pixels. 64 bits so that a white opaque pixel is not confused with -1.
    virtual int64_t getPixel(TPoint<int> point) const = 0;
    // Every pixel := value (its low byte for format 0).
    virtual void fill(uint32_t value) = 0;
    // Every byte := 0.
    virtual void clear() = 0;
    // Finishes a change: where the storage is larger than the picture, the column and row
    // just past it repeat the last ones, so filtered sampling at the edge stays clean.
    virtual void unlock() = 0;
};

} // namespace kadrell
