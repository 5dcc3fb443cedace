#include "graphics/soft/CGdiRenderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "graphics/CFrameList.h"
#include "graphics/CLayer.h"
#include "graphics/soft/SoftKernels.h"

namespace kadrell {

namespace {

// What the renderer keeps per layer: the resampled picture and the transition table.
struct SoftLayerCache {
    CSurface picture; // format 2, target-aligned
    int originX = 0;
    int originY = 0;
    CMatrix2D matrix; // the world matrix it was built with
    bool valid = false;
    bool clamped = false;
    const ISurface* target = nullptr;
    int targetWidth = 0;
    int targetHeight = 0;
    // Derived coverage per mask value for the cached vague and step.
    std::array<uint8_t, 256> transition{};
    int transitionVague = -1;
    int transitionStep = 0;
    bool transitionValid = false;
};

constexpr double kFix = 4294967296.0; // 2^32: positions in 32.32 fixed point

// Blend of two pixels with an 8-bit fraction f (0..256), two channels per multiply.
[[maybe_unused]] inline uint32_t lerpPixel(uint32_t p, uint32_t q, uint32_t f) {
    const uint32_t g = 256 - f;
    const uint32_t rb = (((p & 0xFF00FFu) * g + (q & 0xFF00FFu) * f) >> 8) & 0xFF00FFu;
    const uint32_t ag = (((p >> 8) & 0xFF00FFu) * g + ((q >> 8) & 0xFF00FFu) * f) & 0xFF00FF00u;
    return rb | ag;
}

// Bilinear blend of four texels; the same floor-per-stage arithmetic as lerpPixel.
inline uint32_t bilinearTexel(uint32_t p00, uint32_t p10, uint32_t p01, uint32_t p11, uint32_t fx,
                              uint32_t fy) {
#if defined(__SSE2__)
    const __m128i z = _mm_setzero_si128();
    const __m128i top = _mm_unpacklo_epi8(
        _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(p00)), _mm_cvtsi32_si128(int(p10))), z);
    const __m128i bottom = _mm_unpacklo_epi8(
        _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(p01)), _mm_cvtsi32_si128(int(p11))), z);
    const __m128i wx = _mm_set1_epi32(int((fx << 16) | (256 - fx)));
    const __m128i t = _mm_srli_epi32(_mm_madd_epi16(top, wx), 8);
    const __m128i b = _mm_srli_epi32(_mm_madd_epi16(bottom, wx), 8);
    const __m128i pairs = _mm_unpacklo_epi16(_mm_packs_epi32(t, z), _mm_packs_epi32(b, z));
    const __m128i wy = _mm_set1_epi32(int((fy << 16) | (256 - fy)));
    const __m128i r = _mm_srli_epi32(_mm_madd_epi16(pairs, wy), 8);
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(r, z), z)));
#else
    return lerpPixel(lerpPixel(p00, p10, fx), lerpPixel(p01, p11, fx), fy);
#endif
}

const std::array<uint8_t, 256>& transitionTable(SoftLayerCache& cache, int vague, int step) {
    if (!cache.transitionValid || cache.transitionVague != vague || cache.transitionStep != step) {
        for (int m = 0; m < 256; ++m)
            cache.transition[m] = static_cast<uint8_t>(soft::transitionCoverage(m, vague, step));
        cache.transitionVague = vague;
        cache.transitionStep = step;
        cache.transitionValid = true;
    }
    return cache.transition;
}

// Resamples the layer into cache.picture: every target pixel centre in the bounding box of
// the transformed quad (clamped to the target) is mapped back into the clipped picture.
void buildResampled(SoftLayerCache& cache, const CLayer& layer, const ISurface& surface,
                    const ISurface* mask, const CMatrix2D& world, int targetWidth,
                    int targetHeight) {
    cache.valid = true;
    cache.matrix = world;
    cache.clamped = false;
    const float w = layer.getWidth();
    const float h = layer.getHeight();
    const TRect<float> clip = layer.getClip();
    const double cl = clip.isZero() ? 0.0 : clip.left();
    const double ct = clip.isZero() ? 0.0 : clip.top();
    const auto [minX, minY, maxX, maxY] = world.boxOf(w, h);
    // Clamped in double first so huge or non-finite coordinates never reach an int.
    auto clampTo = [](double v, int hi) {
        return std::isnan(v) ? 0 : int(std::clamp(v, 0.0, double(hi)));
    };
    const double fx0 = std::floor(minX), fx1 = std::ceil(maxX);
    const double fy0 = std::floor(minY), fy1 = std::ceil(maxY);
    const int x0 = clampTo(fx0, targetWidth), x1 = clampTo(fx1, targetWidth);
    const int y0 = clampTo(fy0, targetHeight), y1 = clampTo(fy1, targetHeight);
    cache.clamped = x0 != fx0 || x1 != fx1 || y0 != fy0 || y1 != fy1;
    cache.originX = x0;
    cache.originY = y0;
    if (x1 <= x0 || y1 <= y0 || w <= 0 || h <= 0) {
        cache.picture.create(0, 0, ISurface::kFormatBGRA);
        return;
    }
    if (cache.picture.create(x1 - x0, y1 - y0, ISurface::kFormatBGRA)) return;

    const int sw = surface.getWidth();
    const int sh = surface.getHeight();
    // The sampled region in surface pixels: the clip rectangle inside the surface.
    const double rx0 = std::max(0.0, cl), rx1 = std::min(double(sw), cl + w);
    const double ry0 = std::max(0.0, ct), ry1 = std::min(double(sh), ct + h);
    if (rx1 <= rx0 || ry1 <= ry0)
        return; // nothing of the picture is visible; the cleared picture draws nothing
    const int64_t lx0 = int64_t(std::ceil(rx0 * kFix)), lx1 = int64_t(std::ceil(rx1 * kFix));
    const int64_t ly0 = int64_t(std::ceil(ry0 * kFix)), ly1 = int64_t(std::ceil(ry1 * kFix));
    const int ix0 = int(std::floor(rx0)), ix1 = std::min(sw - 1, int(std::ceil(rx1)) - 1);
    const int iy0 = int(std::floor(ry0)), iy1 = std::min(sh - 1, int(std::ceil(ry1)) - 1);

    const CMatrix2D inv = world.inverse();
    // Positions run in 32.32 fixed point; an affine map is extreme at the box corners, so
    // checking those keeps every step inside int64 (a near-singular matrix draws nothing).
    for (double cx : {double(x0), double(x1)})
        for (double cy : {double(y0), double(y1)}) {
            const double u = cl + inv.a * cx + inv.b * cy + inv.tx;
            const double v = ct + inv.c * cx + inv.d * cy + inv.ty;
            if (!(std::fabs(u) < 5e8 && std::fabs(v) < 5e8)) return;
        }
    const bool bilinear = !world.isTranslationOnly();
    const bool opaqueSource = surface.getFormat() == ISurface::kFormatBGRX;
    const uint8_t* table = nullptr;
    const MaskTransition mt = layer.getMaskTransition();
    if (mask && mt.vague >= 0) table = transitionTable(cache, mt.vague, mt.step).data();
    const int64_t dx = int64_t(std::llround(double(inv.a) * kFix));
    const int64_t dy = int64_t(std::llround(double(inv.c) * kFix));
    const int64_t half = int64_t(1) << 31;

    // Rows are addressed from row 0 and the pitch, keeping calls out of the pixel loop.
    const uint8_t* bits = surface.getRow(0);
    const size_t pitch = static_cast<size_t>(surface.getPitch());
    const uint8_t* maskBits = mask ? mask->getRow(0) : nullptr;
    const size_t maskPitch = mask ? static_cast<size_t>(mask->getPitch()) : 0;
    auto texel = [&](int x, int y) {
        return reinterpret_cast<const uint32_t*>(bits + pitch * static_cast<size_t>(y))[x];
    };
    const uint32_t forcedAlpha = opaqueSource ? 0xFF000000u : 0u;

    // Masked pixel: the mask's coverage (through the transition table) scales the alpha.
    auto masked = [&](uint32_t pixel, uint32_t m) {
        if (table) m = table[m];
        return (pixel & 0xFFFFFFu) | (soft::div255((pixel >> 24) * m) << 24);
    };

    for (int y = y0; y < y1; ++y) {
        auto* out = reinterpret_cast<uint32_t*>(cache.picture.getRow(y - y0)) - x0;
        const double cy = y + 0.5;
        const double cx = x0 + 0.5;
        int64_t px = int64_t(std::floor((cl + inv.a * cx + inv.b * cy + inv.tx) * kFix));
        int64_t py = int64_t(std::floor((ct + inv.c * cx + inv.d * cy + inv.ty) * kFix));
        if (!bilinear) {
            // Unscaled and unrotated (transition snapshots, clipped or masked pictures): the
            // nearest source column moves by exactly one a pixel, so the row is walked with
            // its bounds worked out once.
            if (py < ly0 || py >= ly1) continue;
            constexpr int64_t kOne = int64_t(1) << 32;
            auto firstAtOrAbove = [&](int64_t limit) { // first step k with px + k * 2^32 >= limit
                return limit <= px ? int64_t(0) : (limit - px + kOne - 1) >> 32;
            };
            const int begin = x0 + int(std::min<int64_t>(firstAtOrAbove(lx0), x1 - x0));
            const int end = x0 + int(std::min<int64_t>(firstAtOrAbove(lx1), x1 - x0));
            const int ny = std::min(int(py >> 32), iy1);
            const auto* row =
                reinterpret_cast<const uint32_t*>(bits + pitch * static_cast<size_t>(ny));
            const uint8_t* maskRow =
                maskBits ? maskBits + maskPitch * static_cast<size_t>(ny) : nullptr;
            const int64_t firstColumn = (px >> 32) + (begin - x0);
            for (int x = begin; x < end; ++x) {
                const int sx = std::min(int(firstColumn + (x - begin)), ix1);
                const uint32_t pixel = row[sx] | forcedAlpha;
                out[x] = maskRow ? masked(pixel, maskRow[sx]) : pixel;
            }
            continue;
        }
        for (int x = x0; x < x1; ++x, px += dx, py += dy) {
            if (px < lx0 || px >= lx1 || py < ly0 || py >= ly1) continue; // stays transparent
            // Scaled or rotated: bilinear.
            const int64_t sx = px - half, sy = py - half;
            const int bx = int(sx >> 32), by = int(sy >> 32);
            const uint32_t fx = uint32_t(sx >> 24) & 255u, fy = uint32_t(sy >> 24) & 255u;
            const int xa = std::max(bx, ix0), xb = std::min(bx + 1, ix1);
            const int ya = std::max(by, iy0), yb = std::min(by + 1, iy1);
            uint32_t pixel =
                bilinearTexel(texel(xa, ya), texel(xb, ya), texel(xa, yb), texel(xb, yb), fx, fy);
            pixel |= forcedAlpha;
            if (maskBits) {
                const int nx = std::min(int(px >> 32), ix1), ny = std::min(int(py >> 32), iy1);
                pixel = masked(
                    pixel, maskBits[maskPitch * static_cast<size_t>(ny) + static_cast<size_t>(nx)]);
            }
            out[x] = pixel;
        }
    }
}

} // namespace

bool CGdiRenderer::init(IRenderWindow* window) {
    m_window = window;
    if (!window) return true;
    TRect<int> rect = window->getClientRect();
    if (rect.width() <= 0 || rect.height() <= 0) {
        if (!window->isMinimized()) return true;
        window->restore();
        rect = window->getClientRect();
        if (rect.width() <= 0 || rect.height() <= 0) return true;
    }
    m_drawn.clear();
    return create(rect.width(), rect.height(), kFormatBGRX);
}

void CGdiRenderer::endFrame() {
    if (m_drawn.empty()) {
        present(TRect<int>(0, 0, CSurface::getWidth(), CSurface::getHeight()));
        return;
    }
    if (m_window) m_window->present(*this, m_drawn);
    m_drawn.clear();
}

void CGdiRenderer::present(const TRect<int>& rect) {
    if (!m_window) return;
    const int l = std::max(0, rect.left()), t = std::max(0, rect.top());
    const int r = std::min(CSurface::getWidth(), rect.left() + rect.width());
    const int b = std::min(CSurface::getHeight(), rect.top() + rect.height());
    if (r > l && b > t) {
        const TRect<int> clipped(l, t, r - l, b - t);
        m_window->present(*this, std::span<const TRect<int>>(&clipped, 1));
    }
}

void CGdiRenderer::clearTarget() {
    currentTarget().clear();
}

void CGdiRenderer::setRenderTarget(std::shared_ptr<ISurface> surface) {
    // The frame itself may be handed back as a target; it is the default.
    if (surface.get() == static_cast<ISurface*>(this)) surface.reset();
    m_target = std::move(surface);
}

void CGdiRenderer::captureFrame(ISurface& surface) {
    if (surface.create(CSurface::getWidth(), CSurface::getHeight(), kFormatBGRX)) return;
    surface.lock();
    for (int y = 0; y < CSurface::getHeight(); ++y) {
        uint8_t* to = surface.getRow(y);
        const uint8_t* from = getRow(y);
        if (to && from) std::memcpy(to, from, static_cast<size_t>(CSurface::getWidth()) * 4);
    }
    surface.unlock();
}

std::shared_ptr<CLayer> CGdiRenderer::createLayer() {
    return std::make_shared<CLayer>(this, weak_from_this().lock(), m_input);
}

std::shared_ptr<ISurface> CGdiRenderer::createSurface() {
    return std::make_shared<CSurface>();
}

bool CGdiRenderer::place(CLayer& layer, const CMatrix2D& world, float alpha, int dirty,
                         ISurface& target, Placed& placed) {
    const std::shared_ptr<ISurface> surface = layer.getSurface();
    if (!surface || surface->getFormat() == kFormatGray8 || surface->getWidth() <= 0 ||
        surface->getHeight() <= 0 || !surface->getRow(0))
        return false;
    const int targetWidth = target.getWidth();
    const int targetHeight = target.getHeight();
    if (target.getFormat() == kFormatGray8 || targetWidth <= 0 || targetHeight <= 0 ||
        !target.getRow(0))
        return false;
    if (!(alpha > 0)) return false; // also NaN
    placed.opacity = static_cast<int>(std::floor(std::min(alpha, 1.0f) * 255.0f + 0.5f));

    // The colour key is applied while compositing; nothing to rewrite.
    layer.addHandledFlags(kDirtyColorKey);

    std::shared_ptr<ISurface> mask = layer.getMaskSurface();
    if (mask && (mask->getFormat() != kFormatGray8 || mask->getWidth() != surface->getWidth() ||
                 mask->getHeight() != surface->getHeight() || !mask->getRow(0)))
        mask.reset();
    const bool hasClip = !layer.getClip().isZero();

    if (!std::isfinite(world.tx) || !std::isfinite(world.ty)) return false;
    if (world.isTranslationOnly() && !hasClip && !mask) {
        // Held by the layer, which outlives the compositing.
        placed.source = surface.get();
        placed.originX = static_cast<int>(std::clamp(std::ceil(double(world.tx) - 0.5), -1e9, 1e9));
        placed.originY = static_cast<int>(std::clamp(std::ceil(double(world.ty) - 0.5), -1e9, 1e9));
        placed.sourceAlpha = surface->getFormat() == kFormatBGRA;
        return true;
    }
    auto cache = std::static_pointer_cast<SoftLayerCache>(layer.getRenderCache());
    if (!cache) {
        cache = std::make_shared<SoftLayerCache>();
        layer.setRenderCache(cache);
    }
    // A change of the linear part arriving only through the parent also needs a rebuild.
    const bool rebuild = (dirty & kDirtyAppearance) || !cache->valid || cache->clamped ||
                         cache->target != &target || cache->targetWidth != targetWidth ||
                         cache->targetHeight != targetHeight ||
                         world.linearPartDiffersFrom(cache->matrix);
    if (rebuild) {
        buildResampled(*cache, layer, *surface, mask.get(), world, targetWidth, targetHeight);
        cache->target = &target;
        cache->targetWidth = targetWidth;
        cache->targetHeight = targetHeight;
        placed.originX = cache->originX;
        placed.originY = cache->originY;
    } else {
        const double mx = std::clamp(std::round(double(world.tx) - cache->matrix.tx), -1e9, 1e9);
        const double my = std::clamp(std::round(double(world.ty) - cache->matrix.ty), -1e9, 1e9);
        placed.originX = cache->originX + static_cast<int>(mx);
        placed.originY = cache->originY + static_cast<int>(my);
    }
    placed.source = &cache->picture; // the layer keeps its cache
    placed.sourceAlpha = true;
    return true;
}

void CGdiRenderer::composite(CLayer& layer, const Placed& placed, ISurface& target, int64_t x0,
                             int64_t y0, int64_t x1, int64_t y1) {
    const ISurface& source = *placed.source;
    x0 = std::max<int64_t>(x0, placed.originX);
    y0 = std::max<int64_t>(y0, placed.originY);
    x1 = std::min<int64_t>(x1, int64_t(placed.originX) + source.getWidth());
    y1 = std::min<int64_t>(y1, int64_t(placed.originY) + source.getHeight());
    if (x1 <= x0 || y1 <= y0 || !source.getRow(0) || placed.opacity == 0) return;
    soft::BlendParams params;
    params.mode = layer.getLayerMode();
    params.sourceAlpha = placed.sourceAlpha;
    params.opacity = placed.opacity;
    params.colorKey = static_cast<uint32_t>(layer.getColorKey());
    const soft::RowKernel kernel = soft::selectKernel(target.getFormat(), params);
    const int count = int(x1 - x0);
    for (int64_t y = y0; y < y1; ++y) {
        auto* to = reinterpret_cast<uint32_t*>(target.getRow(int(y))) + x0;
        const auto* from = reinterpret_cast<const uint32_t*>(source.getRow(int(y - placed.originY))) +
                           (x0 - placed.originX);
        kernel(to, from, count, params);
    }
}

void CGdiRenderer::drawLayer(CLayer& layer, const CMatrix2D& world, float alpha, int dirty) {
    if (m_frameList && !m_target) {
        m_frameList->add(layer, world, alpha, dirty);
        // The colour key is applied while compositing; nothing to rewrite.
        layer.addHandledFlags(kDirtyColorKey);
        return;
    }
    ISurface& target = currentTarget();
    Placed placed;
    if (!place(layer, world, alpha, dirty, target, placed)) return;
    const ISurface& source = *placed.source;
    const int targetWidth = target.getWidth();
    const int targetHeight = target.getHeight();

    if (m_clearPending == 1) {
        m_clearPending = 0;
        // The placement clipped to the target.
        const int64_t sx0 = std::max<int64_t>(0, placed.originX);
        const int64_t sy0 = std::max<int64_t>(0, placed.originY);
        const int64_t sx1 =
            std::min<int64_t>(targetWidth, int64_t(placed.originX) + source.getWidth());
        const int64_t sy1 =
            std::min<int64_t>(targetHeight, int64_t(placed.originY) + source.getHeight());
        const bool empty = sx1 <= sx0 || sy1 <= sy0 || !source.getRow(0);
        const bool covers =
            !empty && sx0 == 0 && sy0 == 0 && sx1 == targetWidth && sy1 == targetHeight;
        if (empty) {
            target.clear();
            return;
        }
        if (placed.opacity == 255 && layer.getLayerMode() == kLayerModeNormal) {
            if (!covers) target.clear();
            // A format-1 source is opaque; on an alpha target its fourth byte would read as
            // coverage, so it lands with alpha 255.
            const bool forceOpaque =
                source.getFormat() == kFormatBGRX && target.getFormat() == kFormatBGRA;
            for (int64_t y = sy0; y < sy1; ++y) {
                auto* to = reinterpret_cast<uint32_t*>(target.getRow(int(y))) + sx0;
                const auto* from =
                    reinterpret_cast<const uint32_t*>(source.getRow(int(y - placed.originY))) +
                    (sx0 - placed.originX);
                if (forceOpaque) {
                    for (int64_t x = 0; x < sx1 - sx0; ++x)
                        to[x] = from[x] | 0xFF000000u;
                } else {
                    std::memcpy(to, from, size_t(sx1 - sx0) * 4);
                }
            }
            return;
        }
        // Other modes and opacities land on a cleared target, as the GPU does.
        target.clear();
    }
    composite(layer, placed, target, 0, 0, targetWidth, targetHeight);
}

namespace {

// Where a listed layer replaces every pixel it covers: an opaque picture drawn normally at full
// opacity, unscaled and unclipped, placed as drawLayer places it. Empty otherwise.
TRect<int> opaqueCover(const FrameEntry& entry) {
    const ISurface* surface = entry.surface;
    const TRect<int> none(0, 0, 0, 0);
    if (entry.opacity != 255 || entry.mode != kLayerModeNormal || entry.mask ||
        !entry.clip.isZero() || !entry.world.isTranslationOnly() ||
        surface->getFormat() != ISurface::kFormatBGRX || !surface->getRow(0) ||
        !std::isfinite(entry.world.tx) || !std::isfinite(entry.world.ty))
        return none;
    const double x = std::ceil(double(entry.world.tx) - 0.5);
    const double y = std::ceil(double(entry.world.ty) - 0.5);
    if (std::fabs(x) > 1e9 || std::fabs(y) > 1e9) return none;
    return TRect<int>(int(x), int(y), surface->getWidth(), surface->getHeight());
}

bool inside(const TRect<int>& r, const TRect<int>& outer) {
    return r.left() >= outer.left() && r.top() >= outer.top() && r.right() <= outer.right() &&
           r.bottom() <= outer.bottom();
}

bool touches(const TRect<int>& a, const TRect<int>& b) {
    return a.width() > 0 && a.height() > 0 && b.width() > 0 && b.height() > 0 &&
           a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() &&
           b.top() <= a.bottom();
}

} // namespace

void CGdiRenderer::drawFrameList(const CFrameList& list, std::span<const TRect<int>> rects) {
    const int width = CSurface::getWidth(), height = CSurface::getHeight();
    m_drawn.clear();
    for (const TRect<int>& r : rects) {
        const int l = std::max(0, r.left()), t = std::max(0, r.top());
        const int rr = std::min(width, r.left() + r.width());
        const int b = std::min(height, r.top() + r.height());
        if (rr > l && b > t) m_drawn.emplace_back(l, t, rr - l, b - t);
    }
    if (m_drawn.empty() || !getRow(0)) return;
    const auto& entries = list.entries();

    // Each rectangle starts at the last layer that covers all of it with opaque pixels: what is
    // below never shows. Without one it starts from black.
    std::vector<size_t> first(m_drawn.size(), 0);
    std::vector<bool> covered(m_drawn.size(), false);
    for (size_t i = 0; i < entries.size(); ++i) {
        const TRect<int> cover = opaqueCover(entries[i]);
        if (cover.width() <= 0) continue;
        for (size_t r = 0; r < m_drawn.size(); ++r)
            if (inside(m_drawn[r], cover)) {
                first[r] = i;
                covered[r] = true;
            }
    }
    for (size_t r = 0; r < m_drawn.size(); ++r) {
        if (covered[r]) continue;
        const TRect<int>& rect = m_drawn[r];
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            std::memset(getRow(y) + size_t(rect.left()) * 4, 0, size_t(rect.width()) * 4);
    }
    // Layer by layer, each into the rectangles it reaches; they do not overlap, so the order
    // within a pixel is the drawing order.
    for (size_t i = 0; i < entries.size(); ++i) {
        const FrameEntry& entry = entries[i];
        bool reaches = false;
        for (size_t r = 0; r < m_drawn.size() && !reaches; ++r)
            reaches = i >= first[r] && touches(entry.bounds, m_drawn[r]);
        // A changed layer is prepared even where it does not show: its resampled copy is kept
        // and reused at later places, and must be the one a whole redraw would have made.
        if (!reaches && !entry.changed) continue;
        Placed placed;
        if (!place(*entry.layer, entry.world, entry.alpha, entry.dirty, *this, placed)) continue;
        for (size_t r = 0; r < m_drawn.size(); ++r) {
            const TRect<int>& rect = m_drawn[r];
            if (i < first[r] || !touches(entry.bounds, rect)) continue;
            composite(*entry.layer, placed, *this, rect.left(), rect.top(),
                      int64_t(rect.left()) + rect.width(), int64_t(rect.top()) + rect.height());
        }
    }
}

} // namespace kadrell
