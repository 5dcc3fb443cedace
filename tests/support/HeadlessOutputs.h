#pragma once
// Reading what a headless run leaves behind: a variable of its --dump-vars file and the
// pictures of its --shot frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "data/file/CFile.h"
#include "graphics/CSurface.h"
#include "graphics/image/CPng.h"

namespace kadrell::test {

// The value of `name` in the JSON text of a variable dump; "(unset)" when it is not there.
inline std::string dumpedVariable(const std::string& varsJson, const std::string& name) {
    const std::string key = "\"" + name + "\": \"";
    const std::size_t at = varsJson.find(key);
    if (at == std::string::npos) return "(unset)";
    const std::size_t start = at + key.size();
    return varsJson.substr(start, varsJson.find('"', start) - start);
}

inline std::unique_ptr<CSurface> loadPicture(const std::string& path) {
    auto picture = std::make_unique<CSurface>();
    CFile file;
    EXPECT_FALSE(file.Open(path)) << path;
    EXPECT_FALSE(CPng().load(*picture, file)) << path;
    return picture;
}

// The pixel as 0xRRGGBB.
inline uint32_t rgbAt(CSurface& picture, int x, int y) {
    return static_cast<uint32_t>(picture.getPixel({x, y})) & 0xFFFFFF;
}

} // namespace kadrell::test
