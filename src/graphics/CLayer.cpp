/*
 * Implements the picture layer: it holds a surface with an optional grey mask, a colour key and a
 * mask transition, hands drawing to the renderer, and in the input pass turns pointer state into
 * events. updateWorldMatrix caches the inverse world matrix that hitTest uses to map the pointer
 * into picture pixels. processInput then fires roll-over, roll-out, click and drag events through
 * per-kind handlers that fire only when enabled, and while dragging it moves the layer and its
 * matrices at once.
 */
#include "graphics/CLayer.h"

#include <algorithm>

#include "graphics/IGraphicsRenderer.h"
#include "input/CInputBase.h"

namespace kadrell {

namespace {
constexpr int kLeftButton = 1;
// Out-of-range kinds make the getters give null or false and the setters do nothing.
bool validKind(int kind) {
    return kind >= 0 && kind < kLayerEventKinds;
}
} // namespace

CLayer::CLayer(IGraphicsRenderer* renderer, std::shared_ptr<void> keepAlive, CInputBase* input)
    : m_renderer(renderer), m_keepAlive(std::move(keepAlive)), m_input(input) {}

std::shared_ptr<IDisplayObject> CLayer::clone(bool copyState) const {
    // The copy shares the renderer, the keep-alive owner and the input object.
    auto copy = std::make_shared<CLayer>(m_renderer, m_keepAlive, m_input);
    if (copyState) {
        copy->copyDisplayState(*this);
        copy->m_surface = m_surface;
        copy->m_mask = m_mask;
        copy->m_colorKey = m_colorKey;
        copy->m_vague = m_vague;
        copy->m_step = m_step;
        copy->m_clickableThreshold = m_clickableThreshold;
        copy->m_draggable = m_draggable;
        copy->m_dragArea = m_dragArea;
        copy->m_handlers = m_handlers;
        copy->m_enabled = m_enabled;
        copy->m_pointerOver = m_pointerOver;
        copy->m_dragStart = m_dragStart;
        copy->m_dragLayerStart = m_dragLayerStart;
        copy->m_inverseWorld = m_inverseWorld;
        // The cache is keyed to this layer's placement; the copy builds its own.
        copy->m_dirty |= kDirtyAppearance;
    }
    return copy;
}

float CLayer::getWidth() const {
    if (!m_surface) return 0;
    // A clip with non-zero width overrides the surface width: clip width 64 on a 256-wide surface
    // gives 64.
    return m_clip.width() != 0 ? m_clip.width() : static_cast<float>(m_surface->getWidth());
}

float CLayer::getHeight() const {
    if (!m_surface) return 0;
    return m_clip.height() != 0 ? m_clip.height() : static_cast<float>(m_surface->getHeight());
}

std::shared_ptr<ILayerEventHandler> CLayer::getEventHandler(int kind) const {
    return validKind(kind) ? m_handlers[kind] : nullptr;
}

bool CLayer::getEventEnabled(int kind) const {
    return validKind(kind) && m_enabled[kind];
}

void CLayer::setEventHandler(int kind, std::shared_ptr<ILayerEventHandler> handler) {
    if (validKind(kind)) m_handlers[kind] = std::move(handler);
}

void CLayer::setEventEnabled(int kind, bool b) {
    if (validKind(kind)) m_enabled[kind] = b;
}

void CLayer::setSurface(std::shared_ptr<ISurface> surface) {
    m_surface = std::move(surface);
    // The old mask is dropped because setMaskSurface only accepts a mask matching the surface
    // size.
    m_mask.reset();
    m_renderCache.reset();
    m_dirty |= kDirtyAppearance;
    if (m_layerMode == kLayerModeColorKey) m_dirty |= kDirtyColorKey;
}

bool CLayer::setMaskSurface(std::shared_ptr<ISurface> mask) {
    if (!mask) {
        // Clearing an absent mask marks nothing and still succeeds.
        if (m_mask) m_dirty |= kDirtyAppearance;
        m_mask.reset();
        return true;
    }
    // Fails, keeping any current mask, when there is no surface, when the surface is itself grey,
    // or when the mask is not a grey picture of exactly the surface size.
    if (!m_surface || m_surface->getFormat() == ISurface::kFormatGray8 ||
        mask->getFormat() != ISurface::kFormatGray8 || mask->getWidth() != m_surface->getWidth() ||
        mask->getHeight() != m_surface->getHeight())
        return false;
    m_mask = std::move(mask);
    m_dirty |= kDirtyAppearance;
    return true;
}

void CLayer::setColorKey(int rgb) {
    if (m_colorKey != rgb) {
        m_colorKey = rgb;
        m_dirty |= kDirtyColorKey;
    }
}

void CLayer::setMaskTransition(int vague, int step) {
    if (m_vague != vague || m_step != step) {
        m_vague = vague;
        m_step = step;
        m_dirty |= kDirtyAppearance;
    }
}

void CLayer::updateWorldMatrix() {
    CDisplayObject::updateWorldMatrix();
    m_inverseWorld = m_worldMatrix.inverse();
}

bool CLayer::hitTest() const {
    if (!m_input || !m_surface) return false;
    // The world matrix ends in the window's pixels (the stage's screen matrix), so the pointer
    // is taken there too: in a window that scales the game the game point would miss.
    const TPoint<int> p = m_input->getClientMousePoint();
    const TPoint<float> local =
        m_inverseWorld.apply(static_cast<float>(p.x) + 0.5f, static_cast<float>(p.y) + 0.5f);
    if (!(local.x >= 0 && local.y >= 0 && local.x < getWidth() && local.y < getHeight()))
        return false;
    // Local coordinates start at the clip's corner: clip left 16 and local x 2.5 give surface x
    // 18.5.
    const float fx = m_clip.left() + local.x;
    const float fy = m_clip.top() + local.y;
    if (!(fx >= 0 && fy >= 0 && fx < static_cast<float>(m_surface->getWidth()) &&
          fy < static_cast<float>(m_surface->getHeight())))
        return false;
    // A threshold of 0 or less makes the whole rectangle clickable.
    if (m_clickableThreshold <= 0) return true;
    const int64_t pixel = m_surface->getPixel({static_cast<int>(fx), static_cast<int>(fy)});
    if (pixel < 0) return false;
    int alpha;
    switch (m_surface->getFormat()) {
    case ISurface::kFormatGray8:
        alpha = static_cast<int>(pixel);
        break; // coverage
    case ISurface::kFormatBGRX:
        alpha = 255;
        break; // opaque
    default:
        alpha = static_cast<int>((pixel >> 24) & 0xFF);
        break;
    }
    // A threshold of 128 accepts pixels with alpha 128 to 255.
    return alpha >= m_clickableThreshold;
}

bool CLayer::handlerReady(int kind) const {
    return m_handlers[kind] && m_enabled[kind];
}

void CLayer::fire(int kind) {
    if (!handlerReady(kind)) return;
    // The handler may replace itself; keep it alive while it runs.
    auto handler = m_handlers[kind];
    handler->onLayerEvent(*this, kind);
}

void CLayer::processInput(const CMatrix2D& /*world*/, float /*alpha*/, int /*dirty*/) {
    if (!m_input) return;
    // With nothing to serve, the layer returns at once and m_pointerOver is left as it was.
    if (!m_draggable && !handlerReady(kEventClick) && !handlerReady(kEventRollOver) &&
        !handlerReady(kEventRollOut))
        return;
    const bool over = hitTest();
    // A draggable layer never fires click.
    if (handlerReady(kEventClick) && over && !m_draggable && m_input->isDecide(kLeftButton))
        fire(kEventClick);
    if (over && !m_pointerOver) fire(kEventRollOver);
    if (!over && m_pointerOver) fire(kEventRollOut);
    if (m_draggable) {
        if (isDragging()) {
            const TPoint<float> p = m_input->getMousePoint();
            // Pointer start (100, 50), layer start (10, 20) and pointer now (130, 45) give left 40
            // and top 15.
            float left = p.x - m_dragStart.x + m_dragLayerStart.x;
            float top = p.y - m_dragStart.y + m_dragLayerStart.y;
            if (!m_dragArea.isZero()) {
                // The max keeps the upper bound at least the lower one, as std::clamp requires.
                left = std::clamp(left, m_dragArea.left(),
                                  std::max(m_dragArea.left(), m_dragArea.right()));
                top = std::clamp(top, m_dragArea.top(),
                                 std::max(m_dragArea.top(), m_dragArea.bottom()));
            }
            // The move is in the parent's coordinates.
            const float dl = left - m_left;
            const float dt = top - m_top;
            // The world matrix moves at once by the parent's linear part times the change, so hit
            // tests before the next rebuild see the new place; setLeft and setTop still raise the
            // matrix bit.
            m_worldMatrix.tx += m_parentMatrix.a * dl + m_parentMatrix.b * dt;
            m_worldMatrix.ty += m_parentMatrix.c * dl + m_parentMatrix.d * dt;
            m_worldMatrix.snap();
            m_inverseWorld = m_worldMatrix.inverse();
            setLeft(left);
            setTop(top);
            if (!m_input->isDown(kLeftButton)) {
                // Releasing the button resets the start point and fires DragOut after the last
                // move.
                m_dragStart = {-1, -1};
                fire(kEventDragOut);
            } else {
                fire(kEventDrag);
            }
        } else if (over && m_input->isDownEdge(kLeftButton)) {
            beginDrag();
        }
    }
    // Stored last, so roll-over and roll-out fire once per crossing.
    m_pointerOver = over;
}

void CLayer::beginDrag() {
    if (!m_draggable || !m_input) return;
    // DragIn fires before the start points are taken.
    fire(kEventDragIn);
    m_dragStart = m_input->getMousePoint();
    m_dragLayerStart = {m_left, m_top};
}

void CLayer::draw(const CMatrix2D& world, float alpha, int dirty) {
    if (m_renderer) m_renderer->drawLayer(*this, world, alpha, dirty);
}

} // namespace kadrell
