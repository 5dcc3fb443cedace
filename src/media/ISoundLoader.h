#pragma once
// Makes a sound of one file type from an opened file.
#include <memory>
#include <string>
#include <vector>

#include "media/ISound.h"

namespace kadrell {

class ISoundLoader {
public:
    virtual ~ISoundLoader() = default;
    virtual std::vector<std::string> extensions() const = 0;
    // Null when the file is not a playable sound of this type.
    virtual std::shared_ptr<ISound> load(std::shared_ptr<CFile> file) const = 0;
};

} // namespace kadrell
