/*
 * Computes the game window's sizes. fitClientArea fits a given width/height ratio into an
 * available area and centres it on the axis with room to spare. keepAspectRatio corrects a size
 * the player dragged so that it keeps the ratio, carrying the leading axis from one call to the
 * next through `axis`.
 */
#include "app/WindowGeometry.h"

#include <cmath>
#include <cstdlib>

namespace kadrell {

WindowRect fitClientArea(float ratio, int availableWidth, int availableHeight) {
    WindowRect fit;
    // A non-positive ratio, width or height returns the default-constructed rect as it is.
    if (ratio <= 0.0f || availableWidth <= 0 || availableHeight <= 0) return fit;
    const float availableRatio = static_cast<float>(availableWidth) / static_cast<float>(availableHeight);
    // Example: ratio 4/3 in 1920x1080 gives height 1080, width 1440 (rounded to nearest) and x
    // 240; a narrower area fills its width instead and centres vertically.
    if (availableRatio > ratio) {
        fit.height = availableHeight;
        fit.width = static_cast<int>(std::floor(static_cast<float>(fit.height) * ratio + 0.5f));
        fit.x = (availableWidth - fit.width) / 2;
        fit.y = 0;
    } else {
        fit.width = availableWidth;
        fit.height = static_cast<int>(std::floor(static_cast<float>(fit.width) / ratio + 0.5f));
        fit.x = 0;
        fit.y = (availableHeight - fit.height) / 2;
    }
    return fit;
}

void keepAspectRatio(float ratio, int oldW, int oldH, int& newW, int& newH, SizingAxis& axis) {
    if (ratio <= 0.0f) return;
    // Example at ratio 1.5: 900x600 dragged to 1000x610 gives dw 100 and dh 10, so width leads and
    // the height becomes 666, truncated rather than rounded.
    const int dw = std::abs(newW - oldW);
    const int dh = std::abs(newH - oldH);
    if (dh > dw) axis = SizingAxis::Height;
    else if (dw > dh) axis = SizingAxis::Width;
    if (axis == SizingAxis::Height)
        newW = static_cast<int>(static_cast<float>(newH) * ratio);
    else
        newH = static_cast<int>(static_cast<float>(newW) / ratio);
}

} // namespace kadrell
