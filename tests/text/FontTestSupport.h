#pragma once
// Real font files from Debian packages (installed by scripts/bootstrap) and small helpers the
// font tests share.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "graphics/CSurface.h"
#include "graphics/image/CPng.h"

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
        for (int x = 0; x < width; ++x)
            most = std::max(most, int(bits[y * pitch + x]));
    return most;
}

// A picture as PNG bytes, written by the engine's own PNG writer.
inline std::vector<uint8_t> encodePng(const ISurface& surface) {
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* file = open_memstream(&buffer, &size);
    const bool failed = CPng().save(surface, file);
    std::fclose(file);
    std::vector<uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    return failed ? std::vector<uint8_t>{} : bytes;
}

// A picture of `format` whose pixels come from `pixel(x, y)` (the byte for gray, else 0xAARRGGBB).
inline std::unique_ptr<CSurface> makePicture(int width, int height, int format,
                                             const std::function<uint32_t(int, int)>& pixel) {
    auto surface = std::make_unique<CSurface>();
    surface->create(width, height, format);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t value = pixel(x, y);
            uint8_t* row = surface->getRow(y);
            if (format == ISurface::kFormatGray8)
                row[x] = static_cast<uint8_t>(value);
            else
                for (int c = 0; c < 4; ++c)
                    row[x * 4 + c] = static_cast<uint8_t>(value >> (8 * c));
        }
    return surface;
}

} // namespace kadrell::test
