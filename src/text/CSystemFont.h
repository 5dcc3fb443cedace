#pragma once
// Fonts installed on the system, found through fontconfig and drawn by FreeType: a cell of
// `size` pixels, underline and strikeout lines from the face's own tables, and spaces measured
// by the face's average character width, as games made for Windows fonts expect.
#include <memory>
#include <string>
#include <vector>

#include "text/CFont.h"
#include "text/CFreeTypeFace.h"
#include "text/CSystemFontCatalog.h"
#include "text/CharCode.h"

namespace kadrell {

class CSystemFont : public CFont {
  public:
    explicit CSystemFont(std::shared_ptr<CSystemFontCatalog> catalog);

    // `face` is in the encoding mode; bold and italic are synthesised when the family has no
    // such face; monochrome cuts coverage to on or off.
    bool selectFace(const std::string& face, int charset, int size, bool bold, bool italic,
                    bool monochrome) override;
    void setEncodingMode(TextEncoding mode) override;
    bool getGlyph(uint16_t code, CGlyph& glyph) override;

    // The installed family drawing the selected face (empty before one is selected).
    const std::string& getFamily() const { return m_match.family; }
    int getAscent() const { return m_ascent; }
    int getAverageWidth() const { return m_averageWidth; }

  private:
    bool measure(int size);
    bool emptyCell(uint16_t code, CGlyph& glyph) const;
    // The face drawing a character the selected face lacks, opened at the current size; null
    // when no installed font has it (the missing-glyph box is drawn then).
    CFreeTypeFace* fallbackFace(uint16_t unit);

    std::shared_ptr<CSystemFontCatalog> m_catalog;
    CSystemFontCatalog::CMatch m_match;
    CFreeTypeFace m_face;
    // Faces opened to fill in characters, by font file and face index; kept for the next
    // character of the same script.
    struct CFallback {
        CSystemFontCatalog::CMatch match;
        std::unique_ptr<CFreeTypeFace> face;
        int size = 0;
    };
    std::vector<CFallback> m_fallbacks;
    std::string m_face8; // the selected face in UTF-8, for fontconfig
    bool m_bold = false, m_italic = false;
    CFreeTypeFace::CSynthesis m_synthesis;
    std::string m_selection; // face, size and style of the current selection
    int m_ascent = 0;
    int m_averageWidth = 0;
    CCharCodeConverter m_codes;
};

} // namespace kadrell
