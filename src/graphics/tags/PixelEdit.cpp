/*
 * Edits 32-bit pictures in place, four bytes per pixel in B, G, R, A order, through rows reached
 * by getRow. applyPixelMode and blendPicture expect the target to be locked already, and
 * blendPicture and each known mode of applyPixelMode unlock it at the end. rowsAccessible locks a
 * picture and probes its first row, and copyPicture duplicates a picture row by row into a new
 * renderer surface. The pixel loops skip rows that come back null.
 */
#include "graphics/tags/PixelEdit.h"

#include <algorithm>
#include <cstring>

#include "graphics/IGraphicsRenderer.h"
#include "graphics/ISurface.h"
#include "graphics/soft/SoftKernels.h"

namespace kadrell {

namespace {

// Byte offsets of the channels within a pixel, low byte first.
constexpr int B = 0, G = 1, R = 2, A = 3;

// The weights add to 1.000001, so white gives about 255.0003, which the casts truncate to 255.
double luminance(const uint8_t* p) {
    return 0.298912 * p[R] + 0.586611 * p[G] + 0.114478 * p[B];
}

// Calls f with a pointer to each pixel's four bytes.
template <class F> void eachPixel(ISurface& picture, F f) {
    const int width = picture.getWidth();
    for (int y = 0; y < picture.getHeight(); ++y) {
        uint8_t* row = picture.getRow(y);
        if (!row) continue;
        for (int x = 0; x < width; ++x)
            f(row + x * 4);
    }
}

} // namespace

bool rowsAccessible(ISurface& picture) {
    picture.lock();
    // True only for a non-empty picture whose first row can be reached; the picture stays locked.
    return picture.getHeight() > 0 && picture.getWidth() > 0 && picture.getRow(0) != nullptr;
}

bool applyPixelMode(ISurface& picture, std::string_view mode, uint32_t argb) {
    // Splits argb into B, G, R, A bytes; 0x80FF0000 gives B 0, G 0, R 255, A 128.
    const uint8_t color[4] = {static_cast<uint8_t>(argb), static_cast<uint8_t>(argb >> 8),
                              static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 24)};
    if (mode == "negative") {
        eachPixel(picture, [](uint8_t* p) {
            for (int c : {B, G, R})
                p[c] = static_cast<uint8_t>(255 - p[c]);
        });
    } else if (mode == "gray") {
        eachPixel(picture,
                  [](uint8_t* p) { p[B] = p[G] = p[R] = static_cast<uint8_t>(luminance(p)); });
    } else if (mode == "sepia") {
        eachPixel(picture, [](uint8_t* p) {
            const double c = luminance(p);
            // White (luminance 255) gives R 239, G 199, B 144.
            p[R] = static_cast<uint8_t>(static_cast<int>(c * 240) / 256);
            p[G] = static_cast<uint8_t>(static_cast<int>(c * 200) / 256);
            p[B] = static_cast<uint8_t>(static_cast<int>(c * 145) / 256);
        });
    } else if (mode == "add") {
        eachPixel(picture, [&](uint8_t* p) {
            for (int c : {B, G, R, A})
                p[c] = static_cast<uint8_t>(std::min(255, p[c] + color[c]));
        });
    } else if (mode == "multiply") {
        eachPixel(picture, [&](uint8_t* p) {
            for (int c : {B, G, R})
                p[c] = static_cast<uint8_t>(p[c] * color[c] / 256);
        });
    } else {
        return false;
    }
    picture.unlock();
    return true;
}

void blendPicture(ISurface& target, const ISurface& source, int left, int top) {
    soft::BlendParams params;
    // Only a BGRA source blends by its alpha; the kernel is chosen by the target's format.
    params.sourceAlpha = source.getFormat() == ISurface::kFormatBGRA;
    const soft::RowKernel kernel = soft::selectKernel(target.getFormat(), params);
    // Clipped in 64 bits: positions come from scripts.
    const int64_t x0 = std::max<int64_t>(0, left);
    const int64_t y0 = std::max<int64_t>(0, top);
    const int64_t x1 = std::min<int64_t>(target.getWidth(), int64_t{left} + source.getWidth());
    const int64_t y1 = std::min<int64_t>(target.getHeight(), int64_t{top} + source.getHeight());
    // No overlap: left -500 with a 400-wide source gives x1 -100, below x0 0.
    if (x0 >= x1 || y0 >= y1) return;
    const int count = static_cast<int>(x1 - x0);
    for (int64_t y = y0; y < y1; ++y) {
        uint8_t* dst = target.getRow(static_cast<int>(y));
        const uint8_t* src = source.getRow(static_cast<int>(y - top));
        if (!dst || !src) continue;
        uint32_t* d = reinterpret_cast<uint32_t*>(dst) + x0;
        // With left -30, the source is read from column 30.
        const uint32_t* s = reinterpret_cast<const uint32_t*>(src) + (x0 - left);
        kernel(d, s, count, params);
    }
    target.unlock();
}

std::shared_ptr<ISurface> copyPicture(IGraphicsRenderer& renderer, ISurface& picture) {
    std::shared_ptr<ISurface> copy = renderer.createSurface();
    // create fails with a nonzero result, which yields null.
    if (!copy || copy->create(picture.getWidth(), picture.getHeight(), picture.getFormat(),
                              picture.getFlags()))
        return nullptr;
    copy->lock();
    // Copies width times bytes per pixel on each row, so any padding at the end of a row is not
    // copied.
    const size_t bytes =
        static_cast<size_t>(picture.getWidth()) * static_cast<size_t>(picture.getBytesPerPixel());
    for (int y = 0; y < picture.getHeight(); ++y) {
        const uint8_t* from = picture.getRow(y);
        uint8_t* to = copy->getRow(y);
        if (!from || !to) return nullptr;
        std::memcpy(to, from, bytes);
    }
    copy->unlock();
    return copy;
}

} // namespace kadrell
