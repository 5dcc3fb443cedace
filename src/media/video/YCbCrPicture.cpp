#include "media/video/YCbCrPicture.h"

#include <algorithm>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "graphics/ISurface.h"

namespace kadrell {

namespace {

constexpr int kShift = 16;
constexpr int32_t kHalf = 1 << (kShift - 1);

constexpr int32_t fixed(double value) { return static_cast<int32_t>(value * (1 << kShift) + 0.5); }

constexpr int32_t kCrToR = fixed(1.40200);
constexpr int32_t kCbToB = fixed(1.77200);
constexpr int32_t kCbToG = fixed(0.34414);
constexpr int32_t kCrToG = fixed(0.71414);

// What one chroma pair adds to Y: red and blue rounded on their own, green from the sum of
// both terms (each the product of its 16.16 coefficient), a half added before every shift.
struct ChromaTerms {
    int32_t r, g, b;
};

inline ChromaTerms chromaTerms(int cb, int cr) {
    const int32_t u = cb - 128, v = cr - 128;
    return {(kCrToR * v + kHalf) >> kShift, (-kCbToG * u - kCrToG * v + kHalf) >> kShift,
            (kCbToB * u + kHalf) >> kShift};
}

inline uint8_t clamp255(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

} // namespace

namespace {

// Y plus the chroma terms of each pixel, clamped and stored as B, G, R, A; eight pixels at a
// time with SSE2 (saturating packs clamp exactly to 0–255), the rest one by one.
void addAndStore(const uint8_t* y, const int16_t* r, const int16_t* g, const int16_t* b,
                 const uint8_t* alpha, int width, uint8_t* bgra) {
    int x = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    const __m128i opaque = _mm_set1_epi8(static_cast<char>(0xFF));
    for (; x + 8 <= width; x += 8) {
        const __m128i luma = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y + x)), zero);
        auto channel = [&](const int16_t* term) {
            const __m128i sum = _mm_add_epi16(luma, _mm_loadu_si128(reinterpret_cast<const __m128i*>(term + x)));
            return _mm_packus_epi16(sum, sum);
        };
        const __m128i a = alpha ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(alpha + x)) : opaque;
        const __m128i bg = _mm_unpacklo_epi8(channel(b), channel(g));
        const __m128i ra = _mm_unpacklo_epi8(channel(r), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bgra + 4 * x), _mm_unpacklo_epi16(bg, ra));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bgra + 4 * x + 16), _mm_unpackhi_epi16(bg, ra));
    }
#endif
    for (; x < width; ++x) {
        bgra[4 * x] = clamp255(y[x] + b[x]);
        bgra[4 * x + 1] = clamp255(y[x] + g[x]);
        bgra[4 * x + 2] = clamp255(y[x] + r[x]);
        bgra[4 * x + 3] = alpha ? alpha[x] : 255;
    }
}

} // namespace

// The chroma terms are worked out once per chroma sample and spread over the pixels that
// share it; adding them to Y is the vectorised part.
void convertRow(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, const uint8_t* alpha,
                int width, int xShift, uint8_t* bgra) {
    thread_local std::vector<int16_t> terms;
    terms.resize(3 * static_cast<std::size_t>(width));
    int16_t* r = terms.data();
    int16_t* g = r + width;
    int16_t* b = g + width;
    const int step = 1 << xShift;
    for (int x = 0, c = 0; x < width; x += step, ++c) {
        const ChromaTerms t = chromaTerms(cb[c], cr[c]);
        for (int i = x; i < std::min(x + step, width); ++i) {
            r[i] = static_cast<int16_t>(t.r);
            g[i] = static_cast<int16_t>(t.g);
            b[i] = static_cast<int16_t>(t.b);
        }
    }
    addAndStore(y, r, g, b, alpha, width, bgra);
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
