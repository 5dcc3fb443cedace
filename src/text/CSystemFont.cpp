/*
 * Draws text with installed fonts. selectFace asks the catalog for a file matching the face and
 * style, opens it in m_face unless the file and face index are unchanged, chooses which styles to
 * synthesise and measures the cell. getGlyph converts an engine code to UTF-16 and renders it from
 * the selected face or, when that face lacks it, from a fallback face found for the character. A
 * space with no bitmap gets an empty cell. Fallback faces stay in m_fallbacks and are resized only
 * when the size changes. True means failure.
 */
#include "text/CSystemFont.h"

#include <algorithm>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

namespace kadrell {

// m_encoding belongs to the base class, which is built first; setEncodingMode keeps it and m_codes
// in step.
CSystemFont::CSystemFont(std::shared_ptr<CSystemFontCatalog> catalog)
    : m_catalog(std::move(catalog)), m_codes(m_encoding) {}

void CSystemFont::setEncodingMode(TextEncoding mode) {
    CFont::setEncodingMode(mode);
    m_codes.setMode(mode);
}

bool CSystemFont::selectFace(const std::string& face, int /*charset*/, int size, bool bold,
                             bool italic, bool monochrome) {
    if (size <= 0 || size > 255) return true;
    // The '\0' separates the face from the size, so face "A1" at size 2 and face "A" at size 12
    // give different keys. Style letters follow.
    const std::string selection = face + '\0' + std::to_string(size) + (bold ? "b" : "") +
                                  (italic ? "i" : "") + (monochrome ? "m" : "");
    if (selection == m_selection) return false;

    CSystemFontCatalog::CMatch match;
    if (m_catalog->find(toUtf8(face, m_encoding), bold, italic, match)) return true;
    // The file is reopened only when the match changes or m_face is closed. If opening fails, the
    // match and selection are cleared, so getGlyph fails and the next selection retries.
    if (match.path != m_match.path || match.index != m_match.index || !m_face.isOpen()) {
        if (m_face.openFile(match.path, match.index)) {
            m_match = {};
            m_selection.clear();
            return true;
        }
    }
    m_match = match;
    // Families without a bold or italic face get one made, as Windows does.
    const FT_Face ftFace = m_face.face();
    // An OS/2 table whose version is 0xFFFF is ignored; weight class 600 or more counts as a bold
    // face.
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ftFace, FT_SFNT_OS2));
    const bool boldFace = (ftFace->style_flags & FT_STYLE_FLAG_BOLD) ||
                          (os2 && os2->version != 0xFFFF && os2->usWeightClass >= 600);
    m_synthesis = {bold && !boldFace, italic && !(ftFace->style_flags & FT_STYLE_FLAG_ITALIC),
                   monochrome};
    // m_match is already updated, but clearing the selection makes getGlyph fail until a selection
    // succeeds.
    if (measure(size)) {
        m_selection.clear();
        return true;
    }
    m_size = static_cast<uint8_t>(size);
    m_selection = selection;
    m_face8 = toUtf8(face, m_encoding);
    m_bold = bold;
    m_italic = italic;
    return false;
}

bool CSystemFont::measure(int size) {
    // The cell spans the face's ascender and descender. The Windows ascent and descent are
    // not used: the IPA fonts, made to stand in for the MS fonts, match them only this way
    // (a size-20 kanji is 20 pixels wide).
    if (m_face.requestCellHeight(size)) return true;
    m_ascent = m_face.baseline();
    const FT_Face face = m_face.face();
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // Example: with no usable average width at size 15, spaces measure (15+1)/2 = 8.
    m_averageWidth =
        os2 && os2->version != 0xFFFF ? m_face.horizontalPixels(os2->xAvgCharWidth) : 0;
    if (m_averageWidth <= 0) m_averageWidth = (size + 1) / 2;
    const CFreeTypeFace::CLineMetrics lines = m_face.lineMetrics(m_ascent, size);
    m_underlineSize = lines.underlineSize;
    m_underlinePosition = lines.underlinePosition;
    m_strikeoutSize = lines.strikeoutSize;
    m_strikeoutPosition = lines.strikeoutPosition;
    return false;
}

// A space advances by the average width and a full-width space by twice that; other codes fail.
bool CSystemFont::emptyCell(uint16_t code, CGlyph& glyph) const {
    glyph = CGlyph{};
    glyph.cellHeight = m_size;
    if (code == 0x0020)
        glyph.advance = m_averageWidth;
    else if (code == 0x3000 || (code == 0x8140 && m_encoding == TextEncoding::ShiftJis))
        glyph.advance = 2 * m_averageWidth;
    else
        return true;
    return glyph.advance <= 0;
}

// Faces already open are tried first. Only then is the catalog asked, and an answer naming a face
// already held is refused, since that face lacked the character. Each face lives behind a
// unique_ptr, so the pointer returned stays valid when the vector grows.
CFreeTypeFace* CSystemFont::fallbackFace(uint16_t unit) {
    CFallback* chosen = nullptr;
    for (CFallback& fallback : m_fallbacks)
        if (fallback.face->glyphIndex(unit) != 0) {
            chosen = &fallback;
            break;
        }
    if (!chosen) {
        CSystemFontCatalog::CMatch match;
        if (m_catalog->findForCharacter(m_face8, unit, m_bold, m_italic, match)) return nullptr;
        for (CFallback& fallback : m_fallbacks)
            if (fallback.match.path == match.path && fallback.match.index == match.index)
                return nullptr; // offered before, yet without this character
        auto face = std::make_unique<CFreeTypeFace>();
        if (face->openFile(match.path, match.index) || face->glyphIndex(unit) == 0) return nullptr;
        // Size 0 makes the check below size the new face at the current size.
        chosen = &m_fallbacks.emplace_back(CFallback{match, std::move(face), 0});
    }
    // The stand-in's cell is the selected face's size, so its letters sit in the same line.
    if (chosen->size != m_size) {
        if (chosen->face->requestCellHeight(m_size)) return nullptr;
        chosen->size = m_size;
    }
    return chosen->face.get();
}

bool CSystemFont::getGlyph(uint16_t code, CGlyph& glyph) {
    // Fails when no face is open or the last selection failed.
    if (!m_face.isOpen() || m_selection.empty()) return true;
    const uint16_t unit = m_codes.toUtf16(code);
    CFreeTypeFace* face = &m_face;
    unsigned index = m_face.glyphIndex(unit);
    // Glyph index 0 means missing. Units up to 0x20 never search for a fallback.
    if (index == 0 && unit > 0x20) {
        if (CFreeTypeFace* fallback = fallbackFace(unit)) {
            face = fallback;
            index = fallback->glyphIndex(unit);
        }
    }
    // If rendering fails or gives no bitmap, only the space codes succeed, through emptyCell,
    // which takes the engine code.
    if (face->renderGlyph(index, m_ascent, m_size, m_synthesis, glyph) || !glyph.bits)
        return emptyCell(code, glyph);
    // A rendered glyph counts only with a positive advance and cell height.
    return glyph.advance <= 0 || glyph.cellHeight <= 0;
}

} // namespace kadrell
