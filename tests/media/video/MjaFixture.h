/*
 * Builds .mja bytes in memory: the letters MJA plus a byte that is 1 when frames carry masks, the
 * frame rate as a little-endian 32-bit value, then for each frame a length-prefixed colour JPEG
 * and, in masked movies, a length-prefixed one-channel mask JPEG. Only the first frame decides
 * masking.
 */
#pragma once
// .mja movies built in code from JPEG frames: flat colours, optionally with flat masks.
#include <cstdint>
#include <optional>
#include <vector>

#include "graphics/image/ImageFixtures.h"

namespace kadrell::test {

struct MjaFrame {
    uint8_t r, g, b;
    std::optional<uint8_t> alpha; // the mask's grey level, when the movie has masks
};

// Least significant byte first: 10 is written as 0A 00 00 00.
inline void putLe32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline std::vector<uint8_t> makeMja(int width, int height, uint32_t fps, const std::vector<MjaFrame>& frames) {
    const bool masked = !frames.empty() && frames.front().alpha.has_value();
    std::vector<uint8_t> out = {'M', 'J', 'A', static_cast<uint8_t>(masked ? 1 : 0)};
    putLe32(out, fps);
    for (const MjaFrame& frame : frames) {
        const uint8_t rgb[3] = {frame.r, frame.g, frame.b};
        const auto picture = makeJpeg(width, height, 3, rgb);
        putLe32(out, static_cast<uint32_t>(picture.size()));
        out.insert(out.end(), picture.begin(), picture.end());
        if (masked) {
            // A later frame without alpha in a masked movie gets an opaque mask.
            const uint8_t grey = frame.alpha.value_or(255);
            const auto mask = makeJpeg(width, height, 1, &grey);
            putLe32(out, static_cast<uint32_t>(mask.size()));
            out.insert(out.end(), mask.begin(), mask.end());
        }
    }
    return out;
}

} // namespace kadrell::test
