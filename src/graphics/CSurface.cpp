/*
 * Stores a memory surface's pixels in one zeroed, 32-byte aligned block released with std::free.
 * create() empties the surface first and leaves it empty on any failure; getRow() and getPixel()
 * bounds-check against the storage and the picture. unlock() repeats the edge column and row only
 * when a derived surface reports storage larger than the picture.
 */
#include "graphics/CSurface.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace kadrell {

void CSurface::AlignedFree::operator()(uint8_t* p) const {
    std::free(p);
}

bool CSurface::create(int width, int height, int format, int flags) {
    // Emptied before validating, so any failure leaves width and height 0 and no pixels; format
    // and flags keep their old values on rejection.
    m_pixels.reset();
    m_width = 0;
    m_height = 0;
    if (!acceptable(width, height, format)) return true;
    m_width = width;
    m_height = height;
    m_format = format;
    m_flags = flags;
    // Sized by the storage, which a derived surface may make larger than the picture.
    const size_t bytes = static_cast<size_t>(getPitch()) * static_cast<size_t>(getStorageHeight());
    // At the largest side, BGRA needs 32768 x 32768 x 4 = 2^32 bytes, over INT_MAX, so it fails,
    // while 8-bit gray needs 2^30 and passes.
    if (static_cast<size_t>(getStorageWidth()) * getStorageHeight() * getBytesPerPixel() >
        static_cast<size_t>(INT_MAX)) {
        m_width = m_height = 0;
        return true;
    }
    // A 0 width or height gives 0 bytes and succeeds with no pixels.
    if (bytes > 0) {
        // Rounded up so the aligned allocation is valid; the tail is never a pixel.
        const size_t rounded = (bytes + 31) & ~static_cast<size_t>(31);
        auto* p = static_cast<uint8_t*>(std::aligned_alloc(32, rounded));
        if (!p) {
            m_width = m_height = 0;
            return true;
        }
        std::memset(p, 0, rounded);
        m_pixels.reset(p);
    }
    return false;
}

uint8_t* CSurface::getRow(int y) {
    if (!m_pixels || y < 0 || y >= getStorageHeight()) return nullptr;
    return m_pixels.get() + static_cast<size_t>(y) * getPitch();
}

const uint8_t* CSurface::getRow(int y) const {
    return const_cast<CSurface*>(this)->getRow(y);
}

int64_t CSurface::getPixel(TPoint<int> point) const {
    if (point.x < 0 || point.x >= m_width || point.y < 0 || point.y >= m_height) return -1;
    const uint8_t* row = getRow(point.y);
    if (!row) return -1;
    if (m_format == kFormatGray8) return row[point.x];
    uint32_t v;
    // memcpy avoids an unaligned 32-bit load.
    std::memcpy(&v, row + static_cast<size_t>(point.x) * 4, 4);
    return v;
}

void CSurface::fill(uint32_t value) {
    if (!m_pixels) return;
    if (m_format == kFormatGray8) {
        for (int y = 0; y < getStorageHeight(); ++y)
            std::memset(getRow(y), static_cast<int>(value & 0xFF), getStorageWidth());
        return;
    }
    for (int y = 0; y < getStorageHeight(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(getRow(y));
        for (int x = 0; x < getStorageWidth(); ++x)
            row[x] = value;
    }
}

void CSurface::clear() {
    // Clears the getByteSize() bytes of the picture rows, not the rounding tail.
    if (m_pixels) std::memset(m_pixels.get(), 0, static_cast<size_t>(getByteSize()));
}

void CSurface::unlock() {
    // An empty picture has no last column or row to repeat; m_width - 1 would be -1.
    if (!m_pixels || m_width == 0 || m_height == 0) return;
    const int bpp = getBytesPerPixel();
    if (getStorageWidth() > m_width) {
        for (int y = 0; y < m_height; ++y) {
            uint8_t* row = getRow(y);
            std::memcpy(row + static_cast<size_t>(m_width) * bpp,
                        row + static_cast<size_t>(m_width - 1) * bpp, bpp);
        }
    }
    // The whole storage row is copied, so the corner past both edges gets the pixel just repeated
    // in the last row.
    if (getStorageHeight() > m_height)
        std::memcpy(getRow(m_height), getRow(m_height - 1),
                    static_cast<size_t>(getStorageWidth()) * bpp);
}

} // namespace kadrell
