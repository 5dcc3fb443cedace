/*
 * Implements a draggable slider. initialise loads the track and knob pictures through the caller's
 * picture source, gives each its own renderer layer, and places the knob in proportion to the
 * bound value's distance from the minimum. processInput runs each frame with the world matrix. It
 * starts a drag only on a fresh press over the track, then keeps the knob on the track and reports
 * the value under it to the slide handler until the button is released. draw renders the track and
 * then the knob. The dirty flags combine both layers with the slider's own, and the two use
 * handles keep both pictures in use for the slider's life.
 */
#include "ui/CUISlider.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "graphics/CLayer.h"
#include "graphics/IGraphicsRenderer.h"
#include "input/CInputBase.h"

namespace kadrell {

namespace {
constexpr int kPrimaryButton = 1;
}

CUISlider::CUISlider(std::shared_ptr<IGraphicsRenderer> renderer, CInputBase* input)
    : m_renderer(std::move(renderer)), m_input(input) {}

CUISlider::~CUISlider() = default;

bool CUISlider::initialise(const Properties& p, const PictureSource& pictures) {
    // With neither size given there is no axis, so the call reports failure the same way as for
    // any missing property.
    if (!p.width && !p.height) return true;
    if (!p.x || !p.y || !p.backgroundPath || !p.controllerPath || !p.varMin || !p.varMax ||
        !p.varNow || !p.onSlide || !m_renderer)
        return true;
    Picture track = pictures(*p.backgroundPath);
    Picture knob = pictures(*p.controllerPath);
    if (!track.surface || !knob.surface) return true;

    // Width wins when both sizes are given, so the slider is vertical only when height alone is
    // set.
    m_horizontal = p.width.has_value();
    m_track = m_renderer->createLayer();
    m_knob = m_renderer->createLayer();
    if (!m_track || !m_knob) return true;
    m_track->setSurface(track.surface);
    m_knob->setSurface(knob.surface);
    // The travel is the track's length minus the knob's: a 200-pixel track with a 20-pixel knob
    // leaves 180 pixels for the knob's leading edge.
    m_trackLength = m_horizontal ? m_track->getWidth() - m_knob->getWidth()
                                 : m_track->getHeight() - m_knob->getHeight();
    // A knob longer than its track has nowhere to go.
    if (m_trackLength < 0) return true;

    m_trackUse = std::move(track.use);
    m_knobUse = std::move(knob.use);
    m_minimum = *p.varMin;
    // In 64 bits first: var_max - var_min of two extreme values does not fit an int.
    const int64_t range = static_cast<int64_t>(*p.varMax) - *p.varMin;
    // For example, var_min INT32_MIN and var_max INT32_MAX give a range of 4294967295, which is
    // clamped to INT32_MAX.
    m_range = static_cast<int>(std::clamp<int64_t>(range, INT32_MIN, INT32_MAX));
    m_onSlide = p.onSlide;
    m_track->setLeft(*p.x);
    m_track->setTop(*p.y);
    m_knob->setLeft(*p.x);
    m_knob->setTop(*p.y);
    // An empty range has only one value: the knob stays at the track's start.
    float offset = 0;
    // For example, with min 0, max 100, now 50 and a travel of 180, the offset is 50 * 180 / 100 =
    // 90 pixels.
    if (m_range != 0)
        offset = static_cast<float>(static_cast<double>(*p.varNow - static_cast<int64_t>(m_minimum)) *
                                    m_trackLength / m_range);
    // Both layers were placed at (x, y), so the offset is added to the track's start on the
    // slider's axis.
    placeKnob(trackStart() + offset);
    return false;
}

float CUISlider::trackStart() const {
    return m_horizontal ? m_track->getLeft() : m_track->getTop();
}

// Before a successful initialise there is no knob, and the position reads as 0.
float CUISlider::knobPosition() const {
    if (!m_knob) return 0;
    return m_horizontal ? m_knob->getLeft() : m_knob->getTop();
}

void CUISlider::placeKnob(float position) {
    if (m_horizontal)
        m_knob->setLeft(position);
    else
        m_knob->setTop(position);
}

// The pointer is mapped back through the inverse world matrix at its pixel centre, so it is
// compared in the same coordinates as the layers.
void CUISlider::processInput(const CMatrix2D& world, float /*alpha*/, int /*dirty*/) {
    if (!m_input || !m_track) return;
    if (!m_input->isDown(kPrimaryButton)) {
        m_dragging = false;
        return;
    }
    // In the window's pixels, as the world matrix is.
    const TPoint<int> pointer = m_input->getClientMousePoint();
    TPoint<float> local =
        world.inverse().apply(static_cast<float>(pointer.x) + 0.5f, static_cast<float>(pointer.y) + 0.5f);
    // The knob is held by its centre.
    if (m_horizontal)
        local.x -= m_knob->getWidth() / 2;
    else
        local.y -= m_knob->getHeight() / 2;
    const float coordinate = m_horizontal ? local.x : local.y;

    // Holding the button down from elsewhere never starts a drag: only the frame on which it goes
    // down, over the track, does.
    if (!m_dragging) {
        const bool onTrack = local.x >= m_track->getLeft() && local.x <= m_track->getRight() &&
                             local.y >= m_track->getTop() && local.y <= m_track->getBottom();
        if (m_input->isDownEdge(kPrimaryButton) && onTrack) {
            m_dragging = true;
            // Forgetting the last coordinate makes the first frame of a new drag always report a
            // value.
            m_lastPointer.reset();
        }
        return;
    }
    // When the pointer has not moved along the axis, the handler is not called again with the same
    // value.
    if (m_lastPointer && *m_lastPointer == coordinate) return;
    m_lastPointer = coordinate;
    const float start = trackStart();
    // Beyond either end the knob stops there: with start 10 and travel 180, a coordinate of 250
    // puts it at 190.
    if (coordinate >= start && coordinate < start + m_trackLength)
        placeKnob(coordinate);
    else if (coordinate < start)
        placeKnob(start);
    else
        placeKnob(start + m_trackLength);
    // A track no longer than the knob has room for the minimum only.
    int value = m_minimum;
    if (m_trackLength > 0) {
        // With start 10, the knob at 100, travel 180, range 100 and min 0, along is 90 * 100 / 180
        // = 50. trunc rounds toward zero before the clamp to int.
        const double along = static_cast<double>(knobPosition() - start) * m_range / m_trackLength;
        value = static_cast<int>(std::clamp(std::trunc(along + m_minimum), double(INT32_MIN), double(INT32_MAX)));
    }
    if (m_onSlide) m_onSlide(value);
}

void CUISlider::draw(const CMatrix2D& world, float alpha, int /*dirty*/) {
    if (!m_track) return;
    m_track->render(world, alpha);
    m_knob->render(world, alpha);
}

int CUISlider::getDirtyFlags() const {
    int bits = CDisplayObject::getDirtyFlags();
    // The track and knob are both set whenever the track is, because initialise returns before
    // assigning either when one is missing.
    if (m_track) bits |= m_track->getDirtyFlags() | m_knob->getDirtyFlags();
    return bits;
}

void CUISlider::clearHandledFlags() {
    CDisplayObject::clearHandledFlags();
    if (m_track) {
        m_track->clearHandledFlags();
        m_knob->clearHandledFlags();
    }
}

} // namespace kadrell
