/*
 * Gathers the image loaders behind one entry point and caps how large a picture any of them may
 * create. Callers register loaders with addLoader. load and loadFile take a copy of the list under
 * the mutex and then run without holding it, so registration can go on meanwhile. Each decode goes
 * through a CAllowanceSurface wrapped around the caller's surface; its create refuses sizes above
 * image::kMaxPictureBytes and sizes the caller's Allowance rejects. Loaders return true for
 * failure, so the first loader that returns false ends the search with success.
 */
#include "graphics/image/CImageLoaders.h"

#include <algorithm>
#include <utility>

namespace kadrell {

namespace {

// The surface as a loader sees it: it refuses to be sized beyond what is allowed. Loaders
// size their surface from the file's header, and a header must not decide how much memory a
// picture takes.
class CAllowanceSurface final : public ISurface {
  public:
    CAllowanceSurface(ISurface& surface, CImageLoaders::Allowance allowance)
        : m_surface(surface), m_allowance(std::move(allowance)) {}

    // The size assumes one byte per pixel for gray and four for every other format, computed in 64
    // bits so a large header cannot overflow: 5000 x 4000 BGRA gives 80,000,000. Returning true is
    // failure, so the loader gives up before the real surface allocates anything. The fixed cap
    // applies even when no Allowance was given.
    bool create(int width, int height, int format, int flags) override {
        const int64_t bytes = int64_t{width} * height * (format == kFormatGray8 ? 1 : 4);
        if (bytes > image::kMaxPictureBytes || (m_allowance && !m_allowance(bytes)))
            return true;
        return m_surface.create(width, height, format, flags);
    }
    int getWidth() const override { return m_surface.getWidth(); }
    int getHeight() const override { return m_surface.getHeight(); }
    int getFormat() const override { return m_surface.getFormat(); }
    int getFlags() const override { return m_surface.getFlags(); }
    int getStorageWidth() const override { return m_surface.getStorageWidth(); }
    int getStorageHeight() const override { return m_surface.getStorageHeight(); }
    int getBytesPerPixel() const override { return m_surface.getBytesPerPixel(); }
    int getPitch() const override { return m_surface.getPitch(); }
    int getByteSize() const override { return m_surface.getByteSize(); }
    void lock() override { m_surface.lock(); }
    uint8_t* getRow(int y) override { return m_surface.getRow(y); }
    // std::as_const selects the wrapped surface's const getRow overload, so the const path stays
    // const.
    const uint8_t* getRow(int y) const override { return std::as_const(m_surface).getRow(y); }
    int64_t getPixel(TPoint<int> point) const override { return m_surface.getPixel(point); }
    void fill(uint32_t value) override { m_surface.fill(value); }
    void clear() override { m_surface.clear(); }
    void unlock() override { m_surface.unlock(); }

  private:
    ISurface& m_surface;
    CImageLoaders::Allowance m_allowance;
};

} // namespace

// A null factory is replaced by a default one, so loadFile always has a factory to call.
CImageLoaders::CImageLoaders(std::shared_ptr<CFileFactory> files) : m_files(std::move(files)) {
    if (!m_files)
        m_files = std::make_shared<CFileFactory>();
}

// Returns a copy, so loaders run without m_mutex held while another thread may add loaders.
std::vector<std::shared_ptr<IImageLoader>> CImageLoaders::snapshot() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_loaders;
}

void CImageLoaders::getExtensions(std::vector<std::string>& extensions) const {
    for (const auto& loader : snapshot())
        loader->getExtensions(extensions);
}

bool CImageLoaders::load(ISurface& surface, CFile& file) {
    // An empty Allowance, so only the fixed picture cap applies.
    CAllowanceSurface limited(surface, {});
    for (const auto& loader : snapshot())
        if (!loader->load(limited, file))
            return false;
    return true;
}

void CImageLoaders::addLoader(std::shared_ptr<IImageLoader> loader) {
    if (!loader)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Duplicates are found by pointer identity, so the same loader object is stored once.
    if (std::find(m_loaders.begin(), m_loaders.end(), loader) == m_loaders.end())
        m_loaders.push_back(std::move(loader));
}

bool CImageLoaders::loadFile(ISurface& target, const std::string& name, const Allowance& allowance) {
    CAllowanceSurface surface(target, allowance);
    std::shared_ptr<CFile> file = m_files->Create();
    // True from Open is taken as failure, matching the true-means-failed convention of the
    // loaders.
    if (!file || file->Open(name))
        return true;
    // The extension is everything after the last dot and is compared case-sensitively. A name
    // without a dot gives an empty extension, which matches only a loader that claims "".
    const size_t dot = name.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    const auto loaders = snapshot();
    std::vector<std::string> claimed;
    for (const auto& loader : loaders) {
        claimed.clear();
        loader->getExtensions(claimed);
        if (std::find(claimed.begin(), claimed.end(), extension) != claimed.end() &&
            !loader->load(surface, *file))
            return false;
    }
    // Second pass over every loader, including those already tried in the first pass.
    for (const auto& loader : loaders)
        if (!loader->load(surface, *file))
            return false;
    return true;
}

} // namespace kadrell
