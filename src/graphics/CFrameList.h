#pragma once
// What one frame composites into the frame itself, in drawing order: every picture layer the
// draw pass hands the renderer while no off-screen picture is the target. Listing first and
// compositing afterwards lets the stage compare a frame with the one before it (what changed
// is the damage) and the renderer redraw only there.
#include <vector>

#include "core/TRect.h"
#include "graphics/CMatrix2D.h"

namespace kadrell {

class CLayer;
class ISurface;

struct FrameEntry {
    // Valid until the frame is composited; in the list of an earlier frame only an identity.
    CLayer* layer = nullptr;
    CMatrix2D world;
    float alpha = 1;
    int dirty = 0; // the draw pass's dirty bits
    // Frame pixels the layer may touch, clipped to the frame; empty when none.
    TRect<int> bounds;
    // The rest of what decides its pixels, besides content changes its dirty bits report.
    const ISurface* surface = nullptr;
    const ISurface* mask = nullptr;
    int opacity = 255; // 0-255, the step both renderers draw with
    int mode = 0;
    int colorKey = 0;
    int vague = -1;
    int step = 0;
    int colorMultiply = 0;
    TRect<float> clip;
    bool negative = false;
    bool grayscale = false;
    // Not drawn the same way in the frame before (set by frameDamage): its picture must be
    // prepared this frame even where it does not show, so that what the renderer keeps of it
    // follows every change.
    bool changed = true;

    // Its pixels were drawn anew (picture, mask, colour key or geometry changed).
    bool contentChanged() const;
    // It would draw the same pixels at the same place as `before`, apart from content changes.
    bool samePlacementAs(const FrameEntry& before) const;
};

class CFrameList {
  public:
    // Empties the list for a frame of that size.
    void reset(int width, int height);
    // Lists a layer the draw pass hands over; layers that draw nothing are left out.
    void add(CLayer& layer, const CMatrix2D& world, float alpha, int dirty);

    const std::vector<FrameEntry>& entries() const { return m_entries; }
    std::vector<FrameEntry>& entries() { return m_entries; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    // Some entry's place could not be worked out (a matrix with infinities or NaN).
    bool unbounded() const { return m_unbounded; }

  private:
    std::vector<FrameEntry> m_entries;
    int m_width = 0;
    int m_height = 0;
    bool m_unbounded = false;
};

} // namespace kadrell
