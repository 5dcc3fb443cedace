#include "graphics/soft/SoftKernels.h"

#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kadrell::soft {

#include "graphics/soft/SoftKernelsImpl.inc"

#if defined(__x86_64__) || defined(__i386__)
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#include "graphics/soft/SoftKernelsAvx2.inc"
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#define KADRELL_HAVE_AVX2_KERNELS 1
#endif

namespace {

// Colour key on a format-1 target: key pixels are skipped, the source alpha is not used.
void colorKeyRow(uint32_t* dst, const uint32_t* src, int count, const BlendParams& p) {
    const uint32_t key = p.colorKey & 0xFFFFFFu;
    const uint32_t A = static_cast<uint32_t>(p.opacity);
    for (int i = 0; i < count; ++i) {
        const uint32_t s = src[i];
        if (((s ^ key) & 0xFFFFFFu) == 0) continue;
        const uint32_t d = dst[i];
        if (A == 255) {
            dst[i] = (s & 0xFFFFFFu) | (d & 0xFF000000u);
            continue;
        }
        // Two channels at a time: (d (256 - A) + s A) >> 8 never crosses into the next lane.
        const uint32_t rb = (((d & 0xFF00FFu) * (256 - A) + (s & 0xFF00FFu) * A) >> 8) & 0xFF00FFu;
        const uint32_t g = (((d & 0xFF00u) * (256 - A) + (s & 0xFF00u) * A) >> 8) & 0xFF00u;
        dst[i] = rb | g | (d & 0xFF000000u);
    }
}

inline uint32_t toByte(double v) {
    // The epsilon absorbs rounding noise so that exact results truncate to themselves.
    const double b = v * 255.0 + 1e-6;
    return b <= 0 ? 0u : b >= 255.0 ? 255u : static_cast<uint32_t>(b);
}

// Straight-alpha compositing onto a format-2 target. ra = ba (1 - a) + a; the colour
// equations are those of the blend table, divided by ra. A result alpha below half a step
// leaves the pixel alone.
template <int Mode>
void straightAlphaRow(uint32_t* dst, const uint32_t* src, int count, const BlendParams& p) {
    const double layerA = p.opacity / 255.0;
    const uint32_t key = p.colorKey & 0xFFFFFFu;
    for (int i = 0; i < count; ++i) {
        const uint32_t sp = src[i];
        uint32_t wByte = p.sourceAlpha ? sp >> 24 : 255u;
        if (Mode == 3) {
            if (((sp ^ key) & 0xFFFFFFu) == 0) continue;
            wByte = 255;
        }
        if (wByte == 0) continue;
        const uint32_t dp = dst[i];
        const double a = (wByte / 255.0) * layerA;
        const double ba = (dp >> 24) / 255.0;
        const double ra = ba * (1 - a) + a;
        if (ra * 255.0 < 0.5) continue;
        uint32_t out = toByte(ra) << 24;
        for (int shift = 0; shift < 24; shift += 8) {
            const double s = ((sp >> shift) & 0xFF) / 255.0;
            const double b = ((dp >> shift) & 0xFF) / 255.0;
            double mixed; // the blended colour where both are present
            switch (Mode) {
            case 1:
                mixed = std::fmin(1.0, b + s);
                break;
            case 4:
                mixed = 1 - (1 - b) * (1 - s);
                break;
            case 2:
                mixed = b * s;
                break;
            default:
                mixed = s;
                break;
            }
            double c;
            if (Mode == 0 || Mode == 3)
                c = (b * ba * (1 - a) + s * a) / ra;
            else
                c = (mixed * ba * a + b * ba * (1 - a) + s * a * (1 - ba)) / ra;
            out |= toByte(c) << shift;
        }
        dst[i] = out;
    }
}

} // namespace

RowKernel selectKernel(int targetFormat, const BlendParams& p, [[maybe_unused]] bool wideVectors) {
    if (targetFormat == 2) {
        switch (p.mode) {
        case 1:
            return &straightAlphaRow<1>;
        case 2:
            return &straightAlphaRow<2>;
        case 3:
            return &straightAlphaRow<3>;
        case 4:
            return &straightAlphaRow<4>;
        default:
            return &straightAlphaRow<0>;
        }
    }
    if (p.mode == 3) return &colorKeyRow;
#ifdef KADRELL_HAVE_AVX2_KERNELS
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    if (hasAvx2 && wideVectors) return avx2::selectFormat1(p);
#endif
    return baseline::selectFormat1(p);
}

} // namespace kadrell::soft
