#pragma once
// Finds the decoder for a sound file: by the extension of the name as written, or, for a name
// without one that opens, by trying the name with each loader's extensions in turn.
#include <memory>
#include <string>
#include <vector>

#include "media/ISoundLoader.h"

namespace kadrell {

class CFileFactory;

class CSoundLoaders {
public:
    // The engine's loaders in their search order: Ogg Vorbis, then WAV.
    explicit CSoundLoaders(std::shared_ptr<CFileFactory> files);

    void addLoader(std::shared_ptr<ISoundLoader> loader) { m_loaders.push_back(std::move(loader)); }
    // Null when no file of that name opens as a sound.
    std::shared_ptr<ISound> load(const std::string& name) const;

private:
    std::shared_ptr<CFileFactory> m_files;
    std::vector<std::shared_ptr<ISoundLoader>> m_loaders;
};

} // namespace kadrell
