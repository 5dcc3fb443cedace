/*
 * Builds the GPU renderer's picture layer and copies of it. The constructor keeps its own copies
 * of the renderer, keep-alive handle and input, so clone can hand them to the new layer. A
 * state-copying clone also carries over the picture, mask, colour key, transition, click and drag
 * settings, each event kind's handler and switch, and the last drawn corners.
 */
#include "graphics/gl/CGpuLayer.h"

#include "graphics/gl/CGpuRenderer.h"

namespace kadrell {

CGpuLayer::CGpuLayer(CGpuRenderer* renderer, std::shared_ptr<void> keepAlive, CInputBase* input)
    : CLayer(renderer, keepAlive, input), m_gpuRenderer(renderer),
      m_gpuKeepAlive(std::move(keepAlive)), m_gpuInput(input) {}

std::shared_ptr<IDisplayObject> CGpuLayer::clone(bool copyState) const {
    auto copy = std::make_shared<CGpuLayer>(m_gpuRenderer, m_gpuKeepAlive, m_gpuInput);
    if (!copyState) return copy;
    copy->copyDisplayState(*this);
    copy->setSurface(getSurface());
    copy->setMaskSurface(getMaskSurface());
    copy->setColorKey(getColorKey());
    const MaskTransition transition = getMaskTransition();
    copy->setMaskTransition(transition.vague, transition.step);
    copy->setClickableThreshold(getClickableThreshold());
    copy->setDraggable(getDraggable());
    copy->setDragArea(getDragArea());
    for (int kind = 0; kind < kLayerEventKinds; ++kind) {
        copy->setEventHandler(kind, getEventHandler(kind));
        copy->setEventEnabled(kind, getEventEnabled(kind));
    }
    copy->m_quad = m_quad;
    return copy;
}

} // namespace kadrell
