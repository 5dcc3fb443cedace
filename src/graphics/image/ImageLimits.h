#pragma once
// Size checks made on a picture header before anything is allocated for it: damaged game
// files often carry absurd sizes, and a header alone must not make us allocate gigabytes.
#include <cstdint>

#include "graphics/CSurface.h"

namespace kadrell::image {

inline constexpr int64_t kMaxSide = CSurface::kMaxSide;
// Largest decoded picture in bytes (8192 x 8192 or 16384 x 4096 pixels of four bytes). Within
// the side limits a header could ask for two gigabytes, and a few such pictures would take
// all the memory there is.
inline constexpr int64_t kMaxPictureBytes = int64_t{256} << 20;
// Every decoded picture the surface cache holds at once, in use and cached.
inline constexpr int64_t kPictureBudget = int64_t{1} << 30;
// Pictures up to this many pixels are accepted whatever the file size; beyond it the file
// must be large enough to have encoded them (see plausibleSize).
inline constexpr int64_t kFreePixels = int64_t{1} << 24;

inline bool sidesOk(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
           width * height * 4 <= INT32_MAX;
}

// True when `encodedBytes` (the data the decoder will need) can come from `fileBytes` of
// input at a compression ratio of at most `maxRatio`, or the picture is small anyway.
inline bool plausibleSize(int64_t width, int64_t height, int64_t encodedBytes, int64_t fileBytes,
                          int64_t maxRatio) {
    if (!sidesOk(width, height))
        return false;
    if (width * height <= kFreePixels)
        return true;
    return fileBytes > 0 && encodedBytes / maxRatio <= fileBytes;
}

} // namespace kadrell::image
