/*
 * Draws text from pre-rendered font files. selectFace picks the file for a face and size, reads
 * its line metrics and colour mode, and commits them only when the file opens. getGlyph opens the
 * glyph's record through m_file, decodes it with the image loaders into m_glyph and describes the
 * picture in a CGlyph. Both methods return true on failure. getGlyph needs a successful selectFace
 * first, and the bits it returns come from m_glyph, which the next call reloads.
 */
#include "text/CRenderedFont.h"

#include <algorithm>

#include "core/CIni.h"
#include "graphics/image/IImageLoader.h"

namespace kadrell {

namespace {
// Files without a header record are probed at this code: if its record opens, the file is usable
// and its colour flag comes from the magic.
constexpr uint16_t kLetterA = 0x0041;
}

// files is copied rather than moved into m_files because m_file's initializer still uses it, so
// both share one factory.
CRenderedFont::CRenderedFont(std::shared_ptr<IImageLoader> loaders,
                             std::shared_ptr<CFileFactory> files,
                             std::shared_ptr<CRenderedFontFile::CCharsetMemory> charsets)
    : m_loaders(std::move(loaders)), m_files(files), m_file(files, std::move(charsets)) {}

// For example, face "abc" at size 12 gives "abc_12.rft".
std::string CRenderedFont::fileName(const std::string& face, int size) {
    return face + "_" + std::to_string(size) + ".rft";
}

bool CRenderedFont::selectFace(const std::string& face, int /*charset*/, int size, bool /*bold*/,
                               bool /*italic*/, bool /*monochrome*/) {
    // Sizes outside 0..255 are refused, which keeps the cast to m_size below exact; 0 is accepted
    // here.
    if (size < 0 || size > 255) return true;
    const std::string name = fileName(face, size);
    // Selecting the same file again keeps the metrics already read.
    if (name == m_name) return false;

    int strikeoutSize = 0, strikeoutPosition = 0, underlineSize = 0, underlinePosition = 0;
    bool color = false;
    // openGlyph returns false on success. The header read is capped at kMaxHeaderBytes, and the
    // string is cut to the bytes actually read, so a short read leaves no trailing zeros for the
    // parser.
    if (!m_file.openGlyph(name, rft::kHeaderCode)) {
        // Only version 3 has a record at code 0: its header text.
        const int64_t length = std::min(m_file.Size(), CRenderedFontFile::kMaxHeaderBytes);
        std::string text(static_cast<size_t>(length), '\0');
        text.resize(m_file.Read(text.data(), text.size()));
        CIni header(m_encoding);
        header.parse(text);
        strikeoutSize = header.getInt("FONT", "STRIKEOUT_SIZE", 0);
        strikeoutPosition = header.getInt("FONT", "STRIKEOUT_POSITION", 0);
        underlineSize = header.getInt("FONT", "UNDERSCORE_SIZE", 0);
        underlinePosition = header.getInt("FONT", "UNDERSCORE_POSITION", 0);
        color = header.getInt("FONT", "COLOR_32", 0) != 0;
    } else if (!m_file.openGlyph(name, kLetterA)) {
        // Without a header, the colour flag comes from the file's magic.
        color = m_file.getColorFlag();
    } else {
        // Neither record opens, and nothing has been assigned yet, so the previous selection stays
        // whole.
        return true;
    }
    // Members are set only after a probe succeeded, so a failed selection never leaves them half
    // changed.
    m_strikeoutSize = strikeoutSize;
    m_strikeoutPosition = strikeoutPosition;
    m_underlineSize = underlineSize;
    m_underlinePosition = underlinePosition;
    m_color = color;
    m_name = name;
    m_size = static_cast<uint8_t>(size);
    return false;
}

// Used for codes without a drawable record. Example with m_size 15: a space advances (15+1)/2 = 8
// and a full-width space 15. Any other code returns true, meaning nothing to draw.
bool CRenderedFont::emptyCell(uint16_t code, CGlyph& glyph) const {
    glyph = CGlyph{};
    glyph.cellHeight = m_size;
    if (code == 0x0020)
        glyph.advance = (m_size + 1) / 2;
    else if (code == 0x3000 || (code == 0x8140 && m_encoding == TextEncoding::ShiftJis))
        glyph.advance = m_size;
    else
        return true;
    return false;
}

bool CRenderedFont::getGlyph(uint16_t code, CGlyph& glyph) {
    if (m_name.empty()) return true;
    // A missing record may still be a space, drawn as an empty cell.
    if (m_file.openGlyph(m_name, code)) return emptyCell(code, glyph);
    if (m_loaders->load(m_glyph, m_file)) return true;
    // Coverage files hold gray pictures, colour files pictures with alpha; a record of the
    // other kind would be read with the wrong number of bytes per pixel.
    const int wanted = m_color ? ISurface::kFormatBGRA : ISurface::kFormatGray8;
    // Empty pictures are rejected as well.
    if (m_glyph.getFormat() != wanted || m_glyph.getWidth() <= 0 || m_glyph.getHeight() <= 0)
        return true;
    glyph = CGlyph{};
    glyph.bits = m_glyph.getRow(0);
    // The picture is the whole cell, so its width is the advance and its height is the cell
    // height.
    glyph.advance = glyph.width = m_glyph.getWidth();
    glyph.cellHeight = glyph.rows = m_glyph.getHeight();
    glyph.bytesPerPixel = m_glyph.getBytesPerPixel();
    glyph.pitch = m_glyph.getPitch();
    return false;
}

} // namespace kadrell
