/*
 * Wraps one FreeType library and face pair. It opens the face from memory or from a host path,
 * scales it to a cell height and converts font units to pixels. It also derives underline and
 * strikeout rows and rasterises glyphs into CFont::CGlyph. Every method other than the openers
 * returns a neutral value or failure while no face is open. Scaling must come before metrics or
 * glyphs, because those read the face's current size. A rendered glyph's bits are only borrowed
 * from FreeType's slot or this object's scratch buffer.
 */
#include "text/CFreeTypeFace.h"

#include <algorithm>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

namespace kadrell {

CFreeTypeFace::~CFreeTypeFace() {
    close();
}

void CFreeTypeFace::close() {
    // The face is released before its library, because FreeType faces belong to the library that
    // made them.
    if (m_face) FT_Done_Face(m_face);
    if (m_library) FT_Done_FreeType(m_library);
    m_face = nullptr;
    m_library = nullptr;
}

bool CFreeTypeFace::openMemory(const std::vector<uint8_t>& bytes) {
    close();
    // An empty buffer counts as failure without touching FreeType. Note that `m_library` may stay
    // set here until the next close.
    if (bytes.empty() || FT_Init_FreeType(&m_library) != 0) return true;
    if (FT_New_Memory_Face(m_library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0,
                           &m_face) != 0) {
        // After a failed open the face pointer is not a face to free. Clearing it first lets
        // close() release only the library.
        m_face = nullptr;
        close();
        return true;
    }
    return false;
}

bool CFreeTypeFace::openFile(const std::string& hostPath, int index) {
    close();
    if (FT_Init_FreeType(&m_library) != 0) return true;
    if (FT_New_Face(m_library, hostPath.c_str(), index, &m_face) != 0) {
        m_face = nullptr;
        close();
        return true;
    }
    return false;
}

bool CFreeTypeFace::requestCellHeight(int size) {
    if (!m_face) return true;
    FT_Size_RequestRec request{};
    request.type = FT_SIZE_REQUEST_TYPE_CELL;
    request.width = 0;
    // FreeType sizes are 26.6 fixed point. A cell of 24 pixels is requested as 1536.
    request.height = static_cast<FT_Long>(size) * 64;
    return FT_Request_Size(m_face, &request) != 0;
}

int CFreeTypeFace::verticalPixels(long units) const {
    if (!m_face || !m_face->size) return 0;
    // FT_MulFix yields 26.6 pixels. Adding 32 before shifting by 6 rounds to the nearest whole
    // pixel, so 1000 (15.6 px) becomes 16.
    return static_cast<int>((FT_MulFix(units, m_face->size->metrics.y_scale) + 32) >> 6);
}

int CFreeTypeFace::horizontalPixels(long units) const {
    if (!m_face || !m_face->size) return 0;
    return static_cast<int>((FT_MulFix(units, m_face->size->metrics.x_scale) + 32) >> 6);
}

int CFreeTypeFace::baseline() const {
    if (!m_face || !m_face->size || !m_face->units_per_EM) return 0;
    // Integer division truncates. With an ascender of 1638 units, 20 pixels per em and 2048 units
    // per em, the baseline is row 16.
    return static_cast<int>(m_face->ascender * m_face->size->metrics.y_ppem / m_face->units_per_EM);
}

CFreeTypeFace::CLineMetrics CFreeTypeFace::lineMetrics(int ascent, int cellHeight) const {
    CLineMetrics lines;
    if (!m_face) return lines;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(m_face, FT_SFNT_OS2));
    // Fonts give line positions up from the baseline; here rows count down from the top.
    // FreeType reports the middle of the underline stroke; its top is half a stroke higher.
    lines.underlineSize = std::max(1, verticalPixels(m_face->underline_thickness));
    // For example, with ascent 16 and the top of the stroke 2 pixels below the baseline, the
    // underline starts at row 18.
    lines.underlinePosition =
        ascent - verticalPixels(m_face->underline_position + m_face->underline_thickness / 2);
    // FreeType marks a missing OS/2 table with version 0xFFFF. Such tables, and a zero strikeout
    // size, fall back to the underline thickness.
    if (os2 && os2->version != 0xFFFF && os2->yStrikeoutSize > 0) {
        lines.strikeoutSize = std::max(1, verticalPixels(os2->yStrikeoutSize));
        lines.strikeoutPosition = ascent - verticalPixels(os2->yStrikeoutPosition);
    } else {
        lines.strikeoutSize = lines.underlineSize;
        // Without table data the strikeout sits a quarter em above the baseline.
        lines.strikeoutPosition = ascent - verticalPixels(m_face->units_per_EM / 4);
    }
    // A line below the cell would be cut away whole: glyphs are drawn inside their cell.
    lines.underlinePosition =
        std::clamp(lines.underlinePosition, 0, std::max(0, cellHeight - lines.underlineSize));
    lines.strikeoutPosition =
        std::clamp(lines.strikeoutPosition, 0, std::max(0, cellHeight - lines.strikeoutSize));
    return lines;
}

unsigned CFreeTypeFace::glyphIndex(uint16_t unit) const {
    if (!m_face) return 0;
    // A face with no character map is indexed directly by the code unit. FT_Get_Char_Index gives 0
    // for codes the map lacks.
    if (!m_face->charmap) return unit;
    return FT_Get_Char_Index(m_face, unit);
}

bool CFreeTypeFace::renderGlyph(unsigned index, int baseline, int cellHeight,
                                const CSynthesis& synthesis, CFont::CGlyph& glyph) {
    if (!m_face) return true;
    FT_GlyphSlot slot = m_face->glyph;
    // Embedded bitmaps are refused so that the slot always holds an outline, which emboldening and
    // slanting need.
    if (FT_Load_Glyph(m_face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return true;
    if (synthesis.embolden) FT_GlyphSlot_Embolden(slot);
    if (synthesis.oblique) FT_GlyphSlot_Oblique(slot);
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return true;
    const FT_Bitmap& bitmap = slot->bitmap;
    // Outlines render to 8-bit gray with rows top down; anything else is not ours to read.
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.pitch < 0) return true;

    glyph = CFont::CGlyph{};
    glyph.width = static_cast<int>(bitmap.width);
    glyph.rows = static_cast<int>(bitmap.rows);
    glyph.pitch = bitmap.pitch;
    // These bits belong to FreeType's glyph slot and are overwritten by the next load on this
    // face.
    glyph.bits = bitmap.buffer;
    if (glyph.width == 0 || glyph.rows == 0) glyph.bits = nullptr;
    if (glyph.bits && synthesis.monochrome) {
        // Thresholding works on a copy in m_scratch, so the slot stays untouched. The copy is
        // replaced by the next monochrome render.
        m_scratch.assign(glyph.bits, glyph.bits + static_cast<size_t>(glyph.pitch) * glyph.rows);
        for (uint8_t& value : m_scratch)
            value = value >= 128 ? 255 : 0;
        glyph.bits = m_scratch.data();
    }
    glyph.bytesPerPixel = 1;
    // The advance is 26.6 and truncated, so 11.9 pixels becomes 11.
    glyph.advance = static_cast<int>(slot->advance.x >> 6);
    glyph.cellHeight = cellHeight;
    // A negative bearing would place ink left of the cell. It is clamped to 0, which shifts the
    // ink right instead.
    glyph.left = std::max(0, slot->bitmap_left);
    glyph.top = std::max(0, baseline - slot->bitmap_top);
    // For example, left 2 and width 10 with advance 11 widen the advance to 12. Likewise, top 3
    // and 20 rows in a 20-row cell grow the cell to 23.
    glyph.advance = std::max(glyph.advance, glyph.left + glyph.width);
    glyph.cellHeight = std::max(cellHeight, glyph.top + glyph.rows);
    return false;
}

} // namespace kadrell
