/*
 * setFont picks a back-end from the chain and records face, size and style. renderGlyph builds a
 * cache key from these and the colours, and returns the cached rectangle when there is one.
 * Otherwise it takes the glyph from the selected back-end, reserves a cell in the atlas for its
 * size class, paints it there and caches it.
 */
#include "text/CFontRenderer.h"

#include "graphics/IGraphicsRenderer.h"
#include "text/CharCode.h"
#include "text/GlyphPainter.h"

namespace kadrell {

CFontRenderer::CFontRenderer(std::vector<std::shared_ptr<CFont>> chain,
                             std::shared_ptr<IGraphicsRenderer> renderer, CGlyphCache& cache)
    : m_chain(std::move(chain)), m_renderer(std::move(renderer)), m_cache(cache),
      m_encoding(engineEncoding()) {}

void CFontRenderer::setEncodingMode(TextEncoding mode) {
    m_encoding = mode;
    for (const auto& font : m_chain)
        font->setEncodingMode(mode);
}

uint16_t CFontRenderer::nextCharCode(std::string_view text) const {
    return kadrell::nextCharCode(m_encoding, text);
}

bool CFontRenderer::setFont(const std::string& face, int size, bool bold, bool italic,
                            bool underline, bool strikeout) {
    // Sizes outside 0..255 are refused because the size is kept in 8 bits, both here and in the
    // cache key.
    if (size < 0 || size > 255) return true;
    const uint8_t lines = (underline ? kUnderline : 0) | (strikeout ? kStrikeout : 0);
    const uint8_t faceStyle = (bold ? kBold : 0) | (italic ? kItalic : 0);
    // The same face again: the back-ends before the current one would refuse it again, and
    // asking them costs file look-ups.
    if (m_faceSelected && face == m_face && size == m_size &&
        (m_style & (kBold | kItalic)) == faceStyle) {
        // Only underline and strikeout change here; bold and italic already match, and shadow and
        // outline stay.
        m_style = (m_style & (kBold | kItalic | kShadow | kOutline)) | lines;
        return false;
    }
    for (const auto& font : m_chain) {
        if (font->selectFace(face, CFont::kShiftJisCharset, size, bold, italic, false)) continue;
        m_current = font;
        m_faceSelected = true;
        m_face = face;
        m_size = static_cast<uint8_t>(size);
        // Shadow and outline survive a face change; bold, italic and the lines come from this
        // call.
        m_style = (m_style & (kShadow | kOutline)) | faceStyle | lines;
        return false;
    }
    return true;
}

bool CFontRenderer::isBlankSpace(uint16_t code) const {
    // 0x8140 counts as blank only in Shift_JIS mode.
    return code == 0x0020 || code == 0x3000 ||
           (code == 0x8140 && m_encoding == TextEncoding::ShiftJis);
}

CClippedSurface CFontRenderer::renderGlyph(uint16_t code, uint32_t color, uint32_t shadowColor,
                                           uint32_t outlineColor) {
    if (!m_current || code == 0 || !m_renderer) return {};
    // Packs style, size and code into 32 bits: style 0x05, size 24 and code 0x3042 give
    // 0x05183042.
    const CGlyphCache::CKey key{m_face, color, shadowColor, outlineColor,
                                uint32_t{m_style} << 24 | uint32_t{m_size} << 16 | code};
    if (const CClippedSurface* cached = m_cache.find(key)) return *cached;

    CFont::CGlyph glyph;
    if (m_current->getGlyph(code, glyph)) return {};
    CGlyphEffects effects;
    effects.shadow = (m_style & kShadow) != 0;
    effects.outline = (m_style & kOutline) != 0;
    effects.underline = (m_style & kUnderline) != 0;
    effects.strikeout = (m_style & kStrikeout) != 0;
    effects.color = color;
    effects.shadowColor = shadowColor;
    effects.outlineColor = outlineColor;
    effects.underlineSize = m_current->getUnderlineSize();
    effects.underlinePosition = m_current->getUnderlinePosition();
    effects.strikeoutSize = m_current->getStrikeoutSize();
    effects.strikeoutPosition = m_current->getStrikeoutPosition();

    // The cell grows by effects.growth() in both directions.
    const int width = glyph.advance + effects.growth();
    const int height = glyph.cellHeight + effects.growth();
    CClippedSurface result;
    // Atlases are chosen by size class m_size / 8, so sizes 24 to 31 share atlas 3. A failed
    // allocation returns no glyph and caches nothing.
    if (m_cache.atlas(m_size / 8).allocate(width, height, *m_renderer, result)) return {};

    // A space without lines is its empty rectangle: only its size matters.
    if (!isBlankSpace(code) || effects.underline || effects.strikeout) {
        ISurface& page = *result.getSurface();
        page.lock();
        const auto left = static_cast<int>(result.getRect().left());
        const auto top = static_cast<int>(result.getRect().top());
        // The cell starts at the rectangle's top-left pixel, with 4 bytes per pixel and the page's
        // row pitch.
        const CGlyphCell cell(page.getRow(top) + left * 4, page.getPitch(), width, height);
        paintGlyph(cell, glyph, effects, m_outlineMask);
        page.unlock(); // a GPU page uploads once before it is next drawn, however many glyphs came
    }
    // Blank spaces are cached too, as unpainted rectangles of the right size.
    m_cache.insert(key, result);
    return result;
}

} // namespace kadrell
