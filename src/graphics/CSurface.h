#pragma once
// The memory surface: rows are packed (pitch = width x bytes per pixel) in one 32-byte
// aligned block, so kernels may use vector loads.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "graphics/ISurface.h"

namespace kadrell {

class CSurface : public ISurface {
  public:
    CSurface() = default;
    CSurface(const CSurface&) = delete;
    CSurface& operator=(const CSurface&) = delete;
    ~CSurface() override = default;

    bool create(int width, int height, int format, int flags = 0) override;
    int getWidth() const override { return m_width; }
    int getHeight() const override { return m_height; }
    int getFormat() const override { return m_format; }
    int getFlags() const override { return m_flags; }
    int getStorageWidth() const override { return m_width; }
    int getStorageHeight() const override { return m_height; }
    int getBytesPerPixel() const override { return m_format == kFormatGray8 ? 1 : 4; }
    int getPitch() const override { return getStorageWidth() * getBytesPerPixel(); }
    int getByteSize() const override { return getPitch() * getStorageHeight(); }
    void lock() override {}
    uint8_t* getRow(int y) override;
    const uint8_t* getRow(int y) const override;
    int64_t getPixel(TPoint<int> point) const override;
    void fill(uint32_t value) override;
    void clear() override;
    void unlock() override;

    // The first byte of the pixels, or nullptr.
    uint8_t* getBits() { return m_pixels.get(); }
    const uint8_t* getBits() const { return m_pixels.get(); }

    // Largest accepted side; keeps every byte offset inside int.
    static constexpr int kMaxSide = 32768;
    // A format and size that create() takes.
    static bool acceptable(int width, int height, int format) {
        return format >= 0 && format <= kFormatBGRA && width >= 0 && height >= 0 && width <= kMaxSide &&
               height <= kMaxSide;
    }

  protected:
    struct AlignedFree {
        void operator()(uint8_t* p) const;
    };
    std::unique_ptr<uint8_t[], AlignedFree> m_pixels;
    int m_width = 0;
    int m_height = 0;
    int m_format = kFormatBGRA;
    int m_flags = 0;
};

} // namespace kadrell
