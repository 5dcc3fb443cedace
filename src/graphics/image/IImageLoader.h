#pragma once
// Decodes one picture file into a surface. Loaders seek to the start of the file themselves.
#include <memory>
#include <string>
#include <vector>

#include "data/file/CFile.h"
#include "graphics/ISurface.h"

namespace kadrell {

class IImageLoader {
  public:
    virtual ~IImageLoader() = default;
    // File-name extensions (without the dot) this loader claims, exactly as written.
    virtual void getExtensions(std::vector<std::string>& extensions) const = 0;
    // Sizes `surface` with create and fills it from `file`. True means failed.
    virtual bool load(ISurface& surface, CFile& file) = 0;
};

} // namespace kadrell
