#pragma once
// Integer compositing kernels of the software renderer, one call per row. Pixels are 32-bit
// B, G, R, A/X words. Per channel, with s source, d target, w source alpha, A layer opacity:
//   normal   d += (w (s - d)) >> 8, twice for A < 255
//   add      d + s w / 256
//   screen   s' = s w / 256; d + s' - d s' / 256
//   multiply d x (255 - (255 - s) w / 255) / 255
// A source pixel with w = 255 at A = 255 lands exactly like an opaque one; w = 0 is skipped.
#include <cstdint>

namespace kadrell::soft {

struct BlendParams {
    int mode = 0;             // layer mode 0-4
    bool sourceAlpha = false; // format-2 source (or a mask): use the per-pixel alpha
    int opacity = 255;        // A, 0-255
    uint32_t colorKey = 0;    // 0xRRGGBB, mode 3
};

using RowKernel = void (*)(uint32_t* dst, const uint32_t* src, int count, const BlendParams& p);

// The kernel for a target of format 1 (fourth byte kept) or 2 (straight alpha). Without
// wideVectors the baseline instruction set is used even where AVX2 is available.
RowKernel selectKernel(int targetFormat, const BlendParams& p, bool wideVectors = true);

// The derived coverage of a mask transition for mask value m, vague v and step s.
inline int transitionCoverage(int m, int vague, int step) {
    if (m <= step - vague) return 255;
    if (m < step + vague) return ((step + vague - m) * 256) / (2 * vague);
    return 0;
}

// Rounded x / 255 for 0 <= x <= 65025.
constexpr uint32_t div255(uint32_t x) {
    return (x + 128 + ((x + 128) >> 8)) >> 8;
}

} // namespace kadrell::soft
