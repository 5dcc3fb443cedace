#pragma once
// All picture loaders behind one: a file is opened by name and given first to the loaders that
// claim its extension, then to every loader (game files are often misnamed).
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "graphics/image/IImageLoader.h"
#include "graphics/image/ImageLimits.h"

namespace kadrell {

class CImageLoaders : public IImageLoader {
  public:
    explicit CImageLoaders(std::shared_ptr<CFileFactory> files);

    void getExtensions(std::vector<std::string>& extensions) const override;
    // Every loader in registration order, whatever the name; true when none decodes it or
    // the picture is larger than image::kMaxPictureBytes.
    bool load(ISurface& surface, CFile& file) override;

    // Appends unless the same loader is already registered.
    void addLoader(std::shared_ptr<IImageLoader> loader);
    // Asked, once the header is read and before anything is allocated for the pixels,
    // whether a picture of `bytes` may be made.
    using Allowance = std::function<bool(int64_t bytes)>;
    // Opens `name` through the file factory and decodes it. True means failed, also when the
    // decoded picture would be larger than image::kMaxPictureBytes or `allowance` refuses it.
    bool loadFile(ISurface& surface, const std::string& name, const Allowance& allowance = {});

  private:
    std::shared_ptr<CFileFactory> m_files;
    // Guarded because the loader thread decodes while the stage may still register loaders.
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<IImageLoader>> m_loaders;

    std::vector<std::shared_ptr<IImageLoader>> snapshot() const;
};

} // namespace kadrell
