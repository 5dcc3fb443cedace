/*
 * Loads game font files once per path through CFaceRegistry, which counts how many fonts use each
 * path. Each CFreeTypeFont holds one shared COneFont. The recorded applied size lets several fonts
 * share one face at different sizes: each rescales it before rendering. selectFace must succeed
 * before getGlyph returns glyphs; codes are converted to UTF-16 under the current encoding mode.
 */
#include "text/CFreeTypeFont.h"

#include "data/file/CFile.h"

namespace kadrell {

std::shared_ptr<CFreeTypeFont::COneFont>
CFreeTypeFont::CFaceRegistry::acquire(const std::string& path, const CFileFactory& files) {
    if (auto found = m_faces.find(path); found != m_faces.end()) {
        // A registered path is returned with its count raised. The file is not read again.
        ++found->second->useCount;
        return found->second;
    }
    std::shared_ptr<CFile> file = files.Create();
    // Open returns true on failure, matching the engine's convention.
    if (!file || file->Open(path)) return nullptr;
    auto font = std::make_shared<COneFont>();
    font->bytes = file->ReadAll();
    file->Close();
    // The read is counted even when the bytes then prove not to be a font.
    ++m_loads;
    // COneFont declares its bytes before its face, so the face is destroyed before the memory it
    // reads. A failed open is never registered.
    if (font->face.openMemory(font->bytes)) return nullptr;
    m_faces.emplace(path, font);
    return font;
}

void CFreeTypeFont::CFaceRegistry::release(const std::string& path) {
    auto found = m_faces.find(path);
    // Dropping the map entry at 0 only releases the registry's reference. Fonts still holding the
    // COneFont keep it alive.
    if (found != m_faces.end() && --found->second->useCount <= 0) m_faces.erase(found);
}

int CFreeTypeFont::CFaceRegistry::useCount(const std::string& path) const {
    auto found = m_faces.find(path);
    return found == m_faces.end() ? 0 : found->second->useCount;
}

CFreeTypeFont::CFreeTypeFont(std::shared_ptr<CFileFactory> files,
                             std::shared_ptr<CFaceRegistry> faces)
    : m_files(std::move(files)), m_faces(std::move(faces)), m_codes(m_encoding) {}

CFreeTypeFont::~CFreeTypeFont() {
    if (m_font) m_faces->release(m_path);
}

void CFreeTypeFont::setEncodingMode(TextEncoding mode) {
    CFont::setEncodingMode(mode);
    m_codes.setMode(mode);
}

bool CFreeTypeFont::selectFace(const std::string& face, int /*charset*/, int size, bool /*bold*/,
                               bool /*italic*/, bool /*monochrome*/) {
    // m_size is stored as an 8-bit value, so sizes outside 0..255 are refused instead of wrapped.
    if (size < 0 || size > 255) return true;
    if (m_font && face == m_path && size == m_size) return false;
    if (face != m_path || !m_font) {
        // One use per font object and path: switching paths gives the old face back.
        std::shared_ptr<COneFont> font = m_faces->acquire(face, *m_files);
        if (!font) return true;
        // The new face is acquired before the old one is released. A failed switch therefore
        // leaves the previous face selected and counted.
        if (m_font) m_faces->release(m_path);
        m_font = std::move(font);
        m_path = face;
    }
    m_size = static_cast<uint8_t>(size);
    if (applySize()) return true;
    m_baseline = m_font->face.baseline();
    return false;
}

bool CFreeTypeFont::applySize() {
    // The applied size is kept per shared face. For example, if font A uses size 20 and font B
    // uses size 30 on one path, each rescales the face whenever it renders after the other.
    if (m_font->appliedSize == m_size) return false;
    // On failure appliedSize is left as it was, so the next call tries again.
    if (m_font->face.requestCellHeight(m_size)) return true;
    m_font->appliedSize = m_size;
    return false;
}

bool CFreeTypeFont::getGlyph(uint16_t code, CGlyph& glyph) {
    // Another font sharing the face may have scaled it since.
    if (!m_font || applySize()) return true;
    const unsigned index = m_font->face.glyphIndex(m_codes.toUtf16(code));
    // The cell height equals the selected size, because requestCellHeight scaled the cell to it.
    // No synthetic style is applied.
    return m_font->face.renderGlyph(index, m_baseline, m_size, {}, glyph);
}

} // namespace kadrell
