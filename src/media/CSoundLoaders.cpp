#include "media/CSoundLoaders.h"

#include "data/file/CFile.h"
#include "media/CVorbis.h"
#include "media/CWave.h"

namespace kadrell {

namespace {

std::string extensionOf(const std::string& name) {
    const std::size_t dot = name.find_last_of('.');
    const std::size_t folder = name.find_last_of("\\/");
    // A dot before the last folder separator is not an extension, so dir.x/track has none; the
    // match below is exact and case-sensitive.
    if (dot == std::string::npos || (folder != std::string::npos && dot < folder)) return {};
    return name.substr(dot + 1);
}

} // namespace

CSoundLoaders::CSoundLoaders(std::shared_ptr<CFileFactory> files) : m_files(std::move(files)) {
    addLoader(std::make_shared<CVorbisLoader>());
    addLoader(std::make_shared<CWaveLoader>());
}

// When the name opens as given, only the first loader that lists its extension is tried. Otherwise
// each loader's extensions are appended in turn, Vorbis before Wave in the order the constructor
// adds them, and the first file that both opens and loads wins. Open reports failure with true, so
// !Open means the file was found.
std::shared_ptr<ISound> CSoundLoaders::load(const std::string& name) const {
    std::shared_ptr<CFile> file = m_files->Create();
    if (!file->Open(name)) {
        const std::string extension = extensionOf(name);
        for (const auto& loader : m_loaders)
            for (const std::string& known : loader->extensions())
                if (known == extension) return loader->load(file);
        return nullptr;
    }
    for (const auto& loader : m_loaders)
        for (const std::string& extension : loader->extensions()) {
            std::shared_ptr<CFile> candidate = m_files->Create();
            if (candidate->Open(name + "." + extension)) continue;
            if (auto sound = loader->load(candidate)) return sound;
        }
    return nullptr;
}

} // namespace kadrell
