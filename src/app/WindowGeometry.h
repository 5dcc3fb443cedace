#pragma once
// The window sizes the game window settles on: the shrunk size when the desktop is too small,
// and the size that keeps the game's aspect ratio while the player resizes.
#include "platform/Window.h"

namespace kadrell {

// The largest client area of the given aspect ratio (width / height) that fits the available
// area, centred on the axis with room to spare; the position is relative to the area.
WindowRect fitClientArea(float ratio, int availableWidth, int availableHeight);

// Which edge the player drags, as far as the new size tells.
enum class SizingAxis { Width, Height };

// The size that keeps the ratio after the player resized from (oldW, oldH) to (newW, newH):
// the side that changed more leads, the other follows; a tie keeps the previous `axis`,
// which is updated to the leading side.
void keepAspectRatio(float ratio, int oldW, int oldH, int& newW, int& newH, SizingAxis& axis);

} // namespace kadrell
