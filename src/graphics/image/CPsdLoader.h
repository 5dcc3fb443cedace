#pragma once
// Photoshop files: only the merged (flattened) RGB image, raw or PackBits, 3 or 4 channels.
#include "graphics/image/IImageLoader.h"

namespace kadrell {

class CPsdLoader : public IImageLoader {
  public:
    void getExtensions(std::vector<std::string>& extensions) const override;
    bool load(ISurface& surface, CFile& file) override;

    // Photoshop flattens transparent pictures onto white; with this on, the white is taken
    // back out of semi-transparent pixels.
    void setRemoveWhiteMatte(bool on) { m_removeWhiteMatte = on; }
    bool removeWhiteMatte() const { return m_removeWhiteMatte; }

    // The decoding step on bytes already in memory (used by load; handy for tools and tests).
    bool loadFromMemory(ISurface& surface, const uint8_t* data, size_t size);

  private:
    bool m_removeWhiteMatte = true;
};

} // namespace kadrell
