#pragma once
// Turns a character code into a coloured glyph picture on a shared atlas page. Holds a chain
// of font back-ends (font files, pre-rendered fonts, installed fonts, tried in that order when
// a face is selected), the selected face, size and style, and renders glyphs with shadow,
// outline, underline and strikeout into the process-wide glyph cache.
//
// A text layer asks it: setFont(face, size, bold, italic, underline, strikeout), setShadow and
// setOutline, then renderGlyph(nextCharCode(text), colours) for each character. The returned
// view's surface and rectangle are the picture (surface and clip of a picture layer); its
// width is the character's advance, its height the cell height.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/CAtlas.h"
#include "text/CClippedSurface.h"
#include "text/CFont.h"
#include "text/CGlyphCache.h"

namespace kadrell {

class IGraphicsRenderer;

class CFontRenderer {
  public:
    using CAtlas = kadrell::CAtlas;
    using CClippedSurface = kadrell::CClippedSurface;

    // Style bits.
    static constexpr uint8_t kBold = 0x01;
    static constexpr uint8_t kItalic = 0x02;
    static constexpr uint8_t kUnderline = 0x04;
    static constexpr uint8_t kStrikeout = 0x08;
    static constexpr uint8_t kShadow = 0x10;
    static constexpr uint8_t kOutline = 0x20;
    static constexpr uint8_t kMonochrome = 0x40; // never set: glyphs are always anti-aliased

    // Atlas pages are made by `renderer`, so both renderers draw glyphs.
    CFontRenderer(std::vector<std::shared_ptr<CFont>> chain,
                  std::shared_ptr<IGraphicsRenderer> renderer,
                  CGlyphCache& cache = CGlyphCache::instance());

    // Selects the face in the first back-end that accepts it. True means failed: nothing
    // changes, the previous face, size and style stay.
    bool setFont(const std::string& face, int size, bool bold, bool italic, bool underline,
                 bool strikeout);
    void setShadow(bool on) { setStyleBit(kShadow, on); }
    void setOutline(bool on) { setStyleBit(kOutline, on); }
    uint8_t getStyle() const { return m_style; }
    const std::string& getFace() const { return m_face; }
    int getSize() const { return m_size; }
    const std::shared_ptr<CFont>& getCurrentFont() const { return m_current; }
    const std::vector<std::shared_ptr<CFont>>& getChain() const { return m_chain; }

    // The mode of the renderer and of every font of its chain.
    TextEncoding getEncodingMode() const { return m_encoding; }
    void setEncodingMode(TextEncoding mode);
    uint16_t nextCharCode(std::string_view text) const;

    // The glyph of `code` in the current face, size and style with colours 0xRRGGBB, from the
    // cache or rendered now. Empty without a face, for code 0, when the font has no such glyph
    // or when its cell would not fit on an atlas page.
    CClippedSurface renderGlyph(uint16_t code, uint32_t color, uint32_t shadowColor,
                                uint32_t outlineColor);

  private:
    void setStyleBit(uint8_t bit, bool on) { m_style = on ? (m_style | bit) : (m_style & ~bit); }
    bool isBlankSpace(uint16_t code) const;

    std::vector<std::shared_ptr<CFont>> m_chain;
    std::shared_ptr<IGraphicsRenderer> m_renderer;
    CGlyphCache& m_cache;
    std::shared_ptr<CFont> m_current;
    bool m_faceSelected = false; // m_current holds m_face at m_size in this encoding
    TextEncoding m_encoding;
    std::string m_face;
    uint8_t m_size = 0;
    uint8_t m_style = 0;
    std::vector<uint8_t> m_outlineMask;
};

} // namespace kadrell
