#pragma once
// The pixel operations of lyedit on 32-bit pictures (formats 1 and 2).
#include <cstdint>
#include <memory>
#include <string_view>

namespace kadrell {

class IGraphicsRenderer;
class ISurface;

// negative, gray, sepia, add and multiply (`argb` is the colour of add and multiply); other
// modes leave the picture as it is. False when the mode is not one of these.
bool applyPixelMode(ISurface& picture, std::string_view mode, uint32_t argb);

// Draws `source` onto `target` with its top-left corner at (left, top), clipped to the target:
// copied when opaque, alpha-blended when it has alpha.
void blendPicture(ISurface& target, const ISurface& source, int left, int top);

// A new picture of the same size and format with the rows copied; none when it cannot be made.
std::shared_ptr<ISurface> copyPicture(IGraphicsRenderer& renderer, ISurface& picture);

// Whether the rows of the picture can be reached after lock.
bool rowsAccessible(ISurface& picture);

} // namespace kadrell
