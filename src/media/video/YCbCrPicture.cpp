#include "media/video/YCbCrPicture.h"

#include <algorithm>
#include <array>

#include "graphics/ISurface.h"

namespace kadrell {

namespace {

constexpr int kShift = 16;
constexpr int32_t kHalf = 1 << (kShift - 1);

constexpr int32_t fixed(double value) { return static_cast<int32_t>(value * (1 << kShift) + 0.5); }

// Per chroma byte: the terms of the equations, the red and blue ones already rounded and
// shifted; the two green ones are summed before the shift, a half added to the Cb term.
struct Tables {
    std::array<int32_t, 256> crToR, cbToB, crToG, cbToG;
    Tables() {
        for (int i = 0; i < 256; ++i) {
            const int32_t c = i - 128;
            crToR[i] = (fixed(1.40200) * c + kHalf) >> kShift;
            cbToB[i] = (fixed(1.77200) * c + kHalf) >> kShift;
            crToG[i] = -fixed(0.71414) * c;
            cbToG[i] = -fixed(0.34414) * c + kHalf;
        }
    }
};

const Tables& tables() {
    static const Tables instance;
    return instance;
}

inline uint8_t clamp255(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

} // namespace

void convertRow(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, const uint8_t* alpha,
                int width, int xShift, uint8_t* bgra) {
    const Tables& t = tables();
    for (int x = 0; x < width; ++x) {
        const int c = x >> xShift;
        const int32_t luma = y[x];
        bgra[0] = clamp255(luma + t.cbToB[cb[c]]);
        bgra[1] = clamp255(luma + ((t.cbToG[cb[c]] + t.crToG[cr[c]]) >> kShift));
        bgra[2] = clamp255(luma + t.crToR[cr[c]]);
        bgra[3] = alpha ? alpha[x] : 255;
        bgra += 4;
    }
}

void convertToSurface(const YCbCrPicture& picture, const uint8_t* alpha, ISurface& surface) {
    const int width = std::min(picture.width, surface.getWidth());
    const int height = std::min(picture.height, surface.getHeight());
    const int chromaWidth = picture.chromaWidth();
    surface.lock();
    for (int row = 0; row < height; ++row) {
        uint8_t* out = surface.getRow(row);
        if (!out) break;
        const int chromaRow = row >> picture.yShift;
        const std::size_t chromaAt = static_cast<std::size_t>(chromaRow) * chromaWidth;
        const std::size_t lumaAt = static_cast<std::size_t>(row) * picture.width;
        convertRow(picture.y.data() + lumaAt, picture.cb.data() + chromaAt,
                   picture.cr.data() + chromaAt, alpha ? alpha + lumaAt : nullptr, width,
                   picture.xShift, out);
    }
    surface.unlock();
}

} // namespace kadrell
