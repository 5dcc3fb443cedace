#pragma once
// Which parts of the frame must be drawn again: the places of the layers that appeared,
// disappeared, moved, changed their pixels, opacity or blend, or changed places in the drawing
// order between two frames, merged into a few rectangles that do not overlap.
#include <vector>

#include "core/TRect.h"
#include "graphics/CFrameList.h"

namespace kadrell {

using DamageRects = std::vector<TRect<int>>;

// The damage from the frame `before` to the frame `after` (of the same size); empty when
// nothing changed. Everything when some place could not be worked out. Marks the entries of
// `after` that changed.
DamageRects frameDamage(const CFrameList& before, CFrameList& after);

// Rectangles (clipped to width x height) merged until none overlap and there are at most a
// few: close ones are joined when that adds little area, and a damage covering most of the
// frame becomes the whole frame.
DamageRects mergeDamage(DamageRects rects, int width, int height);

} // namespace kadrell
