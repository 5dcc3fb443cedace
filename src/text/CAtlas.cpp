/*
 * Hands out rectangles for glyph cells on the current page, starting a new page once the current
 * one is full.
 */
#include "text/CAtlas.h"

#include <algorithm>

#include "graphics/IGraphicsRenderer.h"

namespace kadrell {

bool CAtlas::allocate(int width, int height, IGraphicsRenderer& renderer, CClippedSurface& result) {
    if (width <= 0 || height <= 0 || width > kPageWidth || height > kPageHeight) return true;
    // A cell that does not fit the rest of the row opens a shelf below the tallest cell so far.
    // For example, m_x 500 plus width 20 exceeds 512.
    if (m_x + width > kPageWidth) {
        m_y += m_shelfHeight + 1;
        m_x = 0;
        m_shelfHeight = 0;
    }
    if (!m_page || m_y + height > kPageHeight) {
        std::shared_ptr<ISurface> page = renderer.createSurface();
        if (!page || page->create(kPageWidth, kPageHeight, ISurface::kFormatBGRA)) return true;
        m_page = std::move(page);
        m_x = m_y = m_shelfHeight = 0;
        // Each page adds 512 * 512 * 4 = 1048576 bytes.
        m_byteCounter += uint64_t{kPageWidth} * kPageHeight * 4;
    }
    m_shelfHeight = std::max(m_shelfHeight, height);
    result =
        CClippedSurface(m_page, TRect<float>(float(m_x), float(m_y), float(width), float(height)));
    m_x += width + 1;
    return false;
}

} // namespace kadrell
