#include "graphics/image/CImageLoaders.h"

#include <algorithm>

namespace kadrell {

CImageLoaders::CImageLoaders(std::shared_ptr<CFileFactory> files) : m_files(std::move(files)) {
    if (!m_files)
        m_files = std::make_shared<CFileFactory>();
}

std::vector<std::shared_ptr<IImageLoader>> CImageLoaders::snapshot() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_loaders;
}

void CImageLoaders::getExtensions(std::vector<std::string>& extensions) const {
    for (const auto& loader : snapshot())
        loader->getExtensions(extensions);
}

bool CImageLoaders::load(ISurface& surface, CFile& file) {
    for (const auto& loader : snapshot())
        if (!loader->load(surface, file))
            return false;
    return true;
}

void CImageLoaders::addLoader(std::shared_ptr<IImageLoader> loader) {
    if (!loader)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (std::find(m_loaders.begin(), m_loaders.end(), loader) == m_loaders.end())
        m_loaders.push_back(std::move(loader));
}

bool CImageLoaders::loadFile(ISurface& surface, const std::string& name) {
    std::shared_ptr<CFile> file = m_files->Create();
    if (!file || file->Open(name))
        return true;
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
    for (const auto& loader : loaders)
        if (!loader->load(surface, *file))
            return false;
    return true;
}

} // namespace kadrell
