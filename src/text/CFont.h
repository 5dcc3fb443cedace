#pragma once
// One font back-end: selects a face at a pixel size and hands out glyph bitmaps placed in a
// character cell. The renderer keeps a chain of them and asks each in turn when a face is
// selected; glyphs then come from the one that accepted the face.
#include <cstdint>
#include <string>

#include "core/Encoding.h"

namespace kadrell {

class CFont {
  public:
    // A glyph placed in its cell. `bits` stays valid until the next getGlyph on this font.
    struct CGlyph {
        const uint8_t* bits = nullptr; // null: an empty cell (a space)
        int advance = 0;               // cell width
        int cellHeight = 0;
        int left = 0; // bitmap position inside the cell
        int top = 0;
        int width = 0; // bitmap size
        int rows = 0;
        int bytesPerPixel = 1; // 1: 8-bit coverage; 4: B, G, R, A colour
        int pitch = 0;         // bytes from one bitmap row to the next
    };

    // The character set the renderer passes to selectFace (Shift_JIS).
    static constexpr int kShiftJisCharset = 128;

    CFont() : m_encoding(engineEncoding()) {}
    virtual ~CFont() = default;
    CFont(const CFont&) = delete;
    CFont& operator=(const CFont&) = delete;

    // True means failed; the previously selected face stays.
    virtual bool selectFace(const std::string& face, int charset, int size, bool bold, bool italic,
                            bool monochrome) = 0;
    virtual TextEncoding getEncodingMode() const { return m_encoding; }
    virtual void setEncodingMode(TextEncoding mode) { m_encoding = mode; }
    // True means failed (no face, or no glyph for the code).
    virtual bool getGlyph(uint16_t code, CGlyph& glyph) = 0;
    virtual int getSize() const { return m_size; }
    // Line metrics in pixels; positions are rows counted down from the top of the cell.
    virtual int getStrikeoutSize() const { return m_strikeoutSize; }
    virtual int getStrikeoutPosition() const { return m_strikeoutPosition; }
    virtual int getUnderlineSize() const { return m_underlineSize; }
    virtual int getUnderlinePosition() const { return m_underlinePosition; }

  protected:
    TextEncoding m_encoding;
    uint8_t m_size = 0;
    int m_strikeoutSize = 0;
    int m_strikeoutPosition = 0;
    int m_underlineSize = 0;
    int m_underlinePosition = 0;
};

} // namespace kadrell
