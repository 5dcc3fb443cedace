#pragma once
// Glyph pages of one size class: 512 x 512 surfaces filled shelf by shelf, left to right,
// with a one-pixel gutter so that filtered drawing never picks up a neighbour. A full page is
// left to the glyphs on it; a new one takes its place.
#include <cstdint>
#include <memory>

#include "text/CClippedSurface.h"

namespace kadrell {

class IGraphicsRenderer;

class CAtlas {
  public:
    static constexpr int kPageWidth = 512;
    static constexpr int kPageHeight = 512;

    // Every page made adds its bytes to `byteCounter`.
    explicit CAtlas(uint64_t& byteCounter) : m_byteCounter(byteCounter) {}

    // A w x h rectangle of a page (all bytes 0), pages made by `renderer`. True means failed:
    // a cell larger than a page, or no page could be made.
    bool allocate(int width, int height, IGraphicsRenderer& renderer, CClippedSurface& result);

    const std::shared_ptr<ISurface>& getPage() const { return m_page; }

  private:
    uint64_t& m_byteCounter;
    std::shared_ptr<ISurface> m_page;
    int m_shelfHeight = 0;
    int m_x = 0;
    int m_y = 0;
};

} // namespace kadrell
