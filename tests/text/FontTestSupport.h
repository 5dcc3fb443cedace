#pragma once
// Real font files from Debian packages (installed by scripts/bootstrap) and small helpers the
// font tests share.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kadrell::test {

inline const std::string kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const std::string kIpaGothic = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";

inline std::vector<uint8_t> readHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The largest byte of a coverage bitmap.
inline int maxCoverage(const uint8_t* bits, int width, int rows, int pitch) {
    int most = 0;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < width; ++x) most = std::max(most, int(bits[y * pitch + x]));
    return most;
}

} // namespace kadrell::test
