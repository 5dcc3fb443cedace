#pragma once
// Painting into a picture instead of the frame (group composites, transition snapshots): the
// renderer's target and pending clear are set aside, the picture starts cleared, and both are
// put back afterwards.
#include <memory>

#include "graphics/IGraphicsRenderer.h"

namespace kadrell {

template <class Paint>
void paintOffscreen(IGraphicsRenderer& renderer, const std::shared_ptr<ISurface>& picture,
                    Paint paint) {
    const std::shared_ptr<ISurface> target = renderer.getRenderTarget();
    const int clearPending = renderer.getClearPending();
    renderer.setRenderTarget(picture);
    renderer.setClearPending(1);
    paint();
    // Nothing drew, so nothing consumed the pending clear: the old pixels must still go.
    if (renderer.getClearPending() == 1) renderer.clearTarget();
    picture->lock();
    picture->unlock();
    renderer.setRenderTarget(target);
    renderer.setClearPending(clearPending);
}

} // namespace kadrell
