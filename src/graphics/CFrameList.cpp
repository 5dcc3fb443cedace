/*
 * Fills the frame list: add turns each drawn layer into a FrameEntry holding everything that
 * decides its pixels, plus a pixel box clipped to the frame, and the FrameEntry helpers let a
 * later frame be compared with this one.
 */
#include "graphics/CFrameList.h"

#include <algorithm>
#include <cmath>

#include "graphics/CLayer.h"
#include "graphics/IDisplayObject.h"

namespace kadrell {

bool FrameEntry::contentChanged() const {
    return (dirty & (kDirtyAppearance | kDirtyColorKey)) != 0;
}

// Compares opacity rather than alpha, so alphas that round to the same 0-255 step count as the
// same; dirty and changed are not compared.
bool FrameEntry::samePlacementAs(const FrameEntry& before) const {
    return layer == before.layer && world == before.world && bounds == before.bounds &&
           surface == before.surface && mask == before.mask && opacity == before.opacity &&
           mode == before.mode && colorKey == before.colorKey && vague == before.vague &&
           step == before.step && colorMultiply == before.colorMultiply && clip == before.clip &&
           negative == before.negative && grayscale == before.grayscale;
}

void CFrameList::reset(int width, int height) {
    m_entries.clear();
    // Negative sizes become 0, which leaves every bounds box empty.
    m_width = std::max(0, width);
    m_height = std::max(0, height);
    m_unbounded = false;
}

void CFrameList::add(CLayer& layer, const CMatrix2D& world, float alpha, int dirty) {
    const ISurface* surface = layer.getSurface().get();
    // !(alpha > 0) also drops a NaN alpha.
    if (!surface || surface->getFormat() == ISurface::kFormatGray8 || surface->getWidth() <= 0 ||
        surface->getHeight() <= 0 || !(alpha > 0))
        return;
    FrameEntry entry;
    entry.layer = &layer;
    entry.world = world;
    entry.alpha = alpha;
    entry.dirty = dirty;
    entry.surface = surface;
    entry.mask = layer.getMaskSurface().get();
    // An alpha of 0.5 gives floor(127.5 + 0.5) = 128; alphas above 1 cap at 255.
    entry.opacity = static_cast<int>(std::floor(std::min(alpha, 1.0f) * 255.0f + 0.5f));
    entry.mode = layer.getLayerMode();
    entry.colorKey = layer.getColorKey();
    const MaskTransition transition = layer.getMaskTransition();
    entry.vague = transition.vague;
    entry.step = transition.step;
    entry.colorMultiply = layer.getColorMultiply();
    entry.clip = layer.getClip();
    entry.negative = layer.getNegative();
    entry.grayscale = layer.getGrayscale();

    // The transformed quad's box, one pixel wider on each side: resampling, a placement rounded
    // to whole pixels and filtering at the edges all stay inside it.
    const float w = entry.clip.width() > 0 ? entry.clip.width() : float(surface->getWidth());
    const float h = entry.clip.height() > 0 ? entry.clip.height() : float(surface->getHeight());
    const auto [minX, minY, maxX, maxY] = world.boxOf(w, h);
    if (!(std::isfinite(minX) && std::isfinite(maxX) && std::isfinite(minY) && std::isfinite(maxY))) {
        // The whole frame is used as the box, and the list is flagged.
        m_unbounded = true;
        entry.bounds = TRect<int>(0, 0, m_width, m_height);
    } else {
        // minX 10.3 and maxX 50.7 give x0 = 9 and x1 = 52, a width of 43, before clamping to the
        // frame.
        const double x0 = std::clamp(std::floor(minX) - 1, 0.0, double(m_width));
        const double y0 = std::clamp(std::floor(minY) - 1, 0.0, double(m_height));
        const double x1 = std::clamp(std::ceil(maxX) + 1, 0.0, double(m_width));
        const double y1 = std::clamp(std::ceil(maxY) + 1, 0.0, double(m_height));
        if (x1 > x0 && y1 > y0)
            entry.bounds = TRect<int>(int(x0), int(y0), int(x1 - x0), int(y1 - y0));
        else
            entry.bounds = TRect<int>(0, 0, 0, 0);
    }
    m_entries.push_back(entry);
}

} // namespace kadrell
