#pragma once
// Pre-rendered fonts: a face at a size is the file "<face>_<size>.rft", one picture per
// glyph, decoded by the image loaders. Version-3 files describe themselves in an ini header.
#include <memory>
#include <string>

#include "graphics/CSurface.h"
#include "text/CFont.h"
#include "text/CRenderedFontFile.h"

namespace kadrell {

class IImageLoader;

class CRenderedFont : public CFont {
  public:
    CRenderedFont(std::shared_ptr<IImageLoader> loaders, std::shared_ptr<CFileFactory> files,
                  std::shared_ptr<CRenderedFontFile::CCharsetMemory> charsets);

    // The file name a face and size are looked up under.
    static std::string fileName(const std::string& face, int size);

    bool selectFace(const std::string& face, int charset, int size, bool bold, bool italic,
                    bool monochrome) override;
    bool getGlyph(uint16_t code, CGlyph& glyph) override;

    bool isColor() const { return m_color; }

  private:
    bool emptyCell(uint16_t code, CGlyph& glyph) const;

    std::shared_ptr<IImageLoader> m_loaders;
    std::shared_ptr<CFileFactory> m_files;
    CRenderedFontFile m_file;
    std::string m_name;
    bool m_color = false;
    CSurface m_glyph;
};

} // namespace kadrell
