#pragma once
// PNG pictures through libpng: decoding into the three surface formats, reading tEXt comments
// without libpng, and writing a surface with comments (screenshots, saved layers).
#include <cstdio>
#include <map>
#include <string>

#include "graphics/image/IImageLoader.h"

namespace kadrell {

class CPng : public IImageLoader {
  public:
    using Comments = std::map<std::string, std::string>;

    void getExtensions(std::vector<std::string>& extensions) const override;
    bool load(ISurface& surface, CFile& file) override;

    // Every tEXt chunk up to IEND as keyword -> value. True means failed (not a PNG, or the
    // chunks end early); what was read before the failure stays in `comments`.
    bool readTextComments(CFile& file, Comments& comments);

    // Writes 8 bits per channel: format 0 as gray, 1 as RGB, 2 as RGBA, one uncompressed text
    // chunk per comment. True means failed.
    bool save(const ISurface& surface, std::FILE* file, const Comments& comments);
    bool save(const ISurface& surface, std::FILE* file) { return save(surface, file, {}); }
    // The same into a host file named by an engine path (folders are created).
    bool save(const ISurface& surface, const std::string& path, const Comments& comments);
    bool save(const ISurface& surface, const std::string& path) { return save(surface, path, {}); }

    // Read the whole file into memory before decoding (fewer small reads on slow files).
    void setReadWholeFile(bool on) { m_readWholeFile = on; }
    bool readWholeFile() const { return m_readWholeFile; }

  private:
    bool m_readWholeFile = false;
};

} // namespace kadrell
