/*
 * Renders a glyph bitmap into one BGRA atlas cell, with an optional shadow, a one-pixel outline,
 * underline and strikeout. paintGlyph draws the layers back to front. It shifts the glyph by 1
 * when outlined and the shadow by 1 or 3. Each layer walks the glyph's pixels through
 * forGlyphPixels, clipped to the cell. A layer drawn into the still-empty cell writes pixels
 * outright, and later layers blend over it with compositePixel. The outline is built in the
 * caller's mask, a coverage map the size of the cell.
 */
#include "text/GlyphPainter.h"

#include <algorithm>

namespace kadrell {

namespace {

// Colour 0xRRGGBB lands as B, G, R in bytes 0 to 2, with `a` as alpha.
void writePixel(uint8_t* pixel, uint32_t color, int a) {
    pixel[0] = static_cast<uint8_t>(color);
    pixel[1] = static_cast<uint8_t>(color >> 8);
    pixel[2] = static_cast<uint8_t>(color >> 16);
    pixel[3] = static_cast<uint8_t>(a);
}

int coverageAt(const CFont::CGlyph& glyph, int x, int y) {
    const uint8_t* row = glyph.bits + static_cast<std::ptrdiff_t>(y) * glyph.pitch;
    // Colour glyphs (four bytes per pixel) use their alpha byte as coverage. Other glyphs have one
    // coverage byte per pixel.
    return glyph.bytesPerPixel == 4 ? row[x * 4 + 3] : row[x];
}

// Full-width line rows from `first`; stops at the first row outside the cell. Rows are 64-bit:
// line metrics come from font files and may be anything.
void fillLineRows(const CGlyphCell& cell, int64_t first, int size, uint32_t color) {
    for (int i = 0; i < size; ++i) {
        const int64_t row = first + i;
        // Rows only rise, so the first row past the bottom ends the loop.
        if (row < 0 || row >= cell.height()) break;
        uint8_t* pixel = cell.rowAt(static_cast<int>(row));
        for (int x = 0; x < cell.width(); ++x, pixel += 4)
            writePixel(pixel, color, 255);
    }
}

// The lines move with their layer: `offset` is the same shift that layer's glyph gets.
void fillTextLines(const CGlyphCell& cell, int offset, const CGlyphEffects& effects,
                   uint32_t color) {
    if (effects.underline)
        fillLineRows(cell, int64_t{offset} + effects.underlinePosition, effects.underlineSize,
                     color);
    if (effects.strikeout)
        fillLineRows(cell, int64_t{offset} + effects.strikeoutPosition, effects.strikeoutSize,
                     color);
}

// Calls paint(cellPixel, x, y) for every glyph pixel that lands inside the cell at `origin`.
template <typename Paint>
void forGlyphPixels(const CGlyphCell& cell, const CFont::CGlyph& glyph, int originX, int originY,
                    Paint paint) {
    if (!glyph.bits) return;
    for (int y = 0; y < glyph.rows; ++y) {
        const int cy = originY + y;
        if (cy < 0 || cy >= cell.height()) continue;
        uint8_t* row = cell.rowAt(cy);
        // Columns are clipped once per row. With originX = -2, a 10-wide glyph and a 6-wide cell,
        // x runs from 2 to 7 and lands on cell columns 0 to 5.
        const int x0 = std::max(0, -originX), x1 = std::min(glyph.width, cell.width() - originX);
        for (int x = x0; x < x1; ++x)
            paint(row + (originX + x) * 4, x, y);
    }
}

void drawShadow(const CGlyphCell& cell, const CFont::CGlyph& glyph, const CGlyphEffects& effects,
                int offset) {
    forGlyphPixels(cell, glyph, glyph.left + offset, glyph.top + offset,
                   [&](uint8_t* pixel, int x, int y) {
                       // The shadow is the first layer drawn, so it writes into the empty cell
                       // instead of blending.
                       writePixel(pixel, effects.shadowColor, coverageAt(glyph, x, y));
                   });
    fillTextLines(cell, offset, effects, effects.shadowColor);
}

void drawOutline(const CGlyphCell& cell, const CFont::CGlyph& glyph, const CGlyphEffects& effects,
                 std::vector<uint8_t>& mask) {
    const int w = cell.width(), h = cell.height();
    // assign both sizes and clears the mask, so whatever the caller left in it does not matter.
    mask.assign(static_cast<size_t>(w) * h, 0);
    // The glyph grown by one pixel in every direction.
    if (glyph.bits)
        for (int y = 0; y < glyph.rows; ++y)
            for (int x = 0; x < glyph.width; ++x) {
                const auto coverage = static_cast<uint8_t>(coverageAt(glyph, x, y));
                if (coverage == 0) continue;
                for (int dy = -1; dy <= 1; ++dy) {
                    // The +1 matches the glyph's offset of 1 when outlined, so the 3x3 spread
                    // covers glyph.left + x to glyph.left + x + 2. Taking the max keeps the
                    // strongest neighbour's coverage.
                    const int my = glyph.top + 1 + y + dy;
                    if (my < 0 || my >= h) continue;
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int mx = glyph.left + 1 + x + dx;
                        if (mx < 0 || mx >= w) continue;
                        uint8_t& value = mask[static_cast<size_t>(my) * w + mx];
                        value = std::max(value, coverage);
                    }
                }
            }
    // Lines are framed by the rows just above and below them (the glyph's line is one lower).
    const auto frameLine = [&](int position, int size) {
        for (int i = 0; i < size; ++i) {
            const int64_t row = int64_t{position} + i;
            if (row < 0 || row >= h) break;
            std::fill_n(mask.begin() + static_cast<std::ptrdiff_t>(row) * w, w, 255);
            // For a line at position 5 with size 1, the glyph's row is 6 and rows 5 and 7 are
            // filled. Sizes of 2 or more fill every row from position to position + size + 1.
            if (row + 2 < h)
                std::fill_n(mask.begin() + static_cast<std::ptrdiff_t>(row + 2) * w, w, 255);
        }
    };
    if (effects.underline) frameLine(effects.underlinePosition, effects.underlineSize);
    if (effects.strikeout) frameLine(effects.strikeoutPosition, effects.strikeoutSize);

    for (int y = 0; y < h; ++y) {
        uint8_t* pixel = cell.rowAt(y);
        const uint8_t* coverage = mask.data() + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x, pixel += 4) {
            // Every cell pixel is rewritten, zero coverage included. Over a shadow it blends;
            // otherwise it replaces, because the cell still holds zeros.
            if (effects.shadow)
                compositePixel(pixel, effects.outlineColor, coverage[x]);
            else
                writePixel(pixel, effects.outlineColor, coverage[x]);
        }
    }
}

void drawText(const CGlyphCell& cell, const CFont::CGlyph& glyph, const CGlyphEffects& effects,
              int offset) {
    // With no shadow or outline the glyph is the only layer, so it writes instead of blending.
    const bool alone = !effects.shadow && !effects.outline;
    forGlyphPixels(cell, glyph, glyph.left + offset, glyph.top + offset,
                   [&](uint8_t* pixel, int x, int y) {
                       // Colour glyph pixels bring their own B, G, R, A bytes and ignore
                       // effects.color. They are copied whole when alone and blended by their own
                       // alpha otherwise.
                       if (glyph.bytesPerPixel == 4) {
                           const uint8_t* source =
                               glyph.bits + static_cast<std::ptrdiff_t>(y) * glyph.pitch + x * 4;
                           if (alone) {
                               std::copy_n(source, 4, pixel);
                           } else {
                               const uint32_t own =
                                   uint32_t{source[2]} << 16 | uint32_t{source[1]} << 8 | source[0];
                               compositePixel(pixel, own, source[3]);
                           }
                       } else if (alone) {
                           writePixel(pixel, effects.color, coverageAt(glyph, x, y));
                       } else {
                           compositePixel(pixel, effects.color, coverageAt(glyph, x, y));
                       }
                   });
    fillTextLines(cell, offset, effects, effects.color);
}

} // namespace

void compositePixel(uint8_t* pixel, uint32_t color, int a) {
    const int d = pixel[3];
    // Alpha and colour use integer steps divided by 256, then the colour is divided by the new
    // alpha. Source 255 at a = 128 over a pixel of colour 0 and alpha 255 gives alpha 128 + 255 *
    // 127 / 256 = 254. The colour is 127 / (254 / 255), truncated to 127.
    const int blended = a + d * (255 - a) / 256;
    // When the blended alpha is 0 (a of 0 over alpha 0 or 1), the colour bytes are left as they
    // were and the division by scale is skipped.
    if (blended != 0) {
        const float scale = static_cast<float>(blended) / 255.0f;
        for (int channel = 0; channel < 3; ++channel) {
            const int source = static_cast<int>(color >> (8 * channel) & 0xFF);
            const int numerator = (pixel[channel] * d / 256) * (255 - a) / 256 + source * a / 256;
            pixel[channel] =
                static_cast<uint8_t>(std::min(255, static_cast<int>(numerator / scale)));
        }
    }
    pixel[3] = static_cast<uint8_t>(blended);
}

void paintGlyph(const CGlyphCell& cell, const CFont::CGlyph& glyph, const CGlyphEffects& effects,
                std::vector<uint8_t>& mask) {
    // The outline adds a pixel on each side, so the glyph moves 1 in to leave room. With an
    // outline the shadow sits 2 past the glyph instead of 1, matching growth() of 3.
    const int glyphOffset = effects.outline ? 1 : 0;
    const int shadowOffset = effects.outline ? 3 : 1;
    // Back to front: the shadow is drawn first, the outline goes over it and the glyph goes over
    // both.
    if (effects.shadow) drawShadow(cell, glyph, effects, shadowOffset);
    if (effects.outline) drawOutline(cell, glyph, effects, mask);
    drawText(cell, glyph, effects, glyphOffset);
}

} // namespace kadrell
