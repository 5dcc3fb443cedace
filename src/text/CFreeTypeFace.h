#pragma once
// One FreeType face with its own library handle (FreeType handles are not shared between
// faces, so faces never need a common lock), and the one way both outline back-ends turn a
// glyph into a coverage bitmap placed in its cell.
#include <cstdint>
#include <string>
#include <vector>

#include "text/CFont.h"

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace kadrell {

class CFreeTypeFace {
  public:
    // Synthetic styles, for system faces that have no bold or italic of their own.
    struct CSynthesis {
        bool embolden = false;
        bool oblique = false;
        bool monochrome = false; // coverage cut to 0 or 255
    };

    CFreeTypeFace() = default;
    ~CFreeTypeFace();
    CFreeTypeFace(const CFreeTypeFace&) = delete;
    CFreeTypeFace& operator=(const CFreeTypeFace&) = delete;

    // Face 0 of a font file in memory; the bytes must outlive this object. True means failed.
    bool openMemory(const std::vector<uint8_t>& bytes);
    // Face `index` of a font file on disk (a host path). True means failed.
    bool openFile(const std::string& hostPath, int index);
    bool isOpen() const { return m_face != nullptr; }
    FT_FaceRec_* face() const { return m_face; }

    // Scales so that ascender - descender (the cell) is `size` pixels.
    bool requestCellHeight(int size);
    // Underline and strikeout thickness and top row (counted from the top of the cell), from
    // the face's own tables, kept inside a cell of `cellHeight` rows.
    struct CLineMetrics {
        int underlineSize = 0;
        int underlinePosition = 0;
        int strikeoutSize = 0;
        int strikeoutPosition = 0;
    };

    // Row of the baseline from the top of the cell at the current scale.
    int baseline() const;
    CLineMetrics lineMetrics(int ascent, int cellHeight) const;
    // Font units to whole pixels at the current scale (rounded).
    int verticalPixels(long units) const;
    int horizontalPixels(long units) const;
    // The glyph of a UTF-16 unit, 0 (the missing-glyph box) when the face has none; without a
    // character map the code is the glyph index.
    unsigned glyphIndex(uint16_t unit) const;

    // Loads and rasterises glyph `index` unhinted. The bitmap sits at (bearing x, baseline -
    // bearing top) in a cell of `cellHeight` rows; both offsets are raised to 0 and the cell
    // grows to hold the bitmap. True means failed.
    bool renderGlyph(unsigned index, int baseline, int cellHeight, const CSynthesis& synthesis,
                     CFont::CGlyph& glyph);

  private:
    void close();

    FT_LibraryRec_* m_library = nullptr;
    FT_FaceRec_* m_face = nullptr;
    std::vector<uint8_t> m_scratch; // monochrome coverage
};

} // namespace kadrell
