#pragma once
// Draws one glyph with its effects into its cell of an atlas page, in this order: shadow,
// outline, the glyph itself, each with its underline and strikeout rows. The order and the
// compositing arithmetic are what games' text has always looked like; keep them exact.
#include <cstdint>
#include <vector>

#include "text/CFont.h"

namespace kadrell {

struct CGlyphEffects {
    bool shadow = false;
    bool outline = false;
    bool underline = false;
    bool strikeout = false;
    uint32_t color = 0; // 0xRRGGBB
    uint32_t shadowColor = 0;
    uint32_t outlineColor = 0;
    int underlineSize = 0;
    int underlinePosition = 0;
    int strikeoutSize = 0;
    int strikeoutPosition = 0;

    // How much a cell grows beyond the glyph's advance and height: 1 for the shadow, 2 for the
    // outline.
    int growth() const { return (shadow ? 1 : 0) + (outline ? 2 : 0); }
};

// The cell's pixels are B, G, R, A bytes, all 0 on entry; `rowAt(y)` gives row y of the cell
// (x = 0 at the cell's left). `mask` is scratch space for the outline.
class CGlyphCell {
  public:
    CGlyphCell(uint8_t* topLeft, int pitch, int width, int height)
        : m_pixels(topLeft), m_pitch(pitch), m_width(width), m_height(height) {}
    uint8_t* rowAt(int y) const { return m_pixels + static_cast<std::ptrdiff_t>(y) * m_pitch; }
    int width() const { return m_width; }
    int height() const { return m_height; }

  private:
    uint8_t* m_pixels;
    int m_pitch;
    int m_width;
    int m_height;
};

void paintGlyph(const CGlyphCell& cell, const CFont::CGlyph& glyph, const CGlyphEffects& effects,
                std::vector<uint8_t>& mask);

// Colour `color` (0xRRGGBB) at coverage `a` over the B, G, R, A pixel at `pixel`.
void compositePixel(uint8_t* pixel, uint32_t color, int a);

} // namespace kadrell
