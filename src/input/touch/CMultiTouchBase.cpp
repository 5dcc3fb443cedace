/*
 * Tracks each finger by id and turns down, move and up events, plus the per-frame update, into
 * gesture callbacks. touchDown counts fingers into m_gestureFingers, and touchMove keeps a capped
 * history for each finger. touchUp reads a flick from that history and reports the gesture's end
 * once the last finger lifts; update fires a hold. m_holdFired silences the other callbacks until
 * every finger is up.
 */
#include "input/touch/CMultiTouchBase.h"

#include <cstdlib>
#include <vector>

namespace kadrell {

void CMultiTouchBase::touchDown(int64_t id, TPoint<int> p, uint32_t time) {
    if (m_fingerLimit >= 0 && m_gestureFingers >= m_fingerLimit) return;
    Touch& touch = m_touches[id];
    touch = Touch{};
    touch.current = touch.start = {p.x, p.y, time};
    touch.downTime = time;
    // After a hold, new fingers are tracked but start no gesture until all fingers are lifted.
    if (m_holdFired) return;
    const int fingers = getTouchCount();
    if (fingers == 1) {
        m_gestureFingers = 1;
        m_primary = p;
        onTouchDown(1);
        m_lastDownTime = time;
    } else if (time - m_lastDownTime <= kGatherMs) {
        m_gestureFingers = fingers;
        m_primary = {-1, -1};
        onTouchDown(fingers);
        m_lastDownTime = time;
    } else {
        m_lastDownTime = time;
    }
}

void CMultiTouchBase::touchMove(int64_t id, TPoint<int> p, uint32_t time) {
    auto it = m_touches.find(id);
    if (it == m_touches.end()) return;
    Touch& touch = it->second;
    touch.history.push_back(touch.current);
    // At most 99 earlier samples are kept, so a flick is measured from no more than 99 samples
    // back.
    if (touch.history.size() > kHistoryLimit) touch.history.pop_front();
    touch.current = {p.x, p.y, time};
    if (m_holdFired || m_touches.size() != 1) return;
    m_primary = p;
    onMove();
}

void CMultiTouchBase::touchUp(int64_t id, TPoint<int> /*p*/, uint32_t time) {
    auto it = m_touches.find(id);
    if (it == m_touches.end()) return;
    const Touch& touch = it->second;
    bool flicked = false;
    // The lift position is not used: the last move already tells where the finger was.
    if (!m_holdFired && m_flickSensitivity >= 0 && m_gestureFingers == 1 && !touch.history.empty() &&
        time - touch.downTime <= kFlickMs) {
        const Sample& oldest = touch.history.front();
        if (oldest.x >= 0 && oldest.y >= 0) {
            const int dx = touch.current.x - oldest.x;
            const int dy = touch.current.y - oldest.y;
            int direction = -1;
            // With sensitivity 40, dx 50 and dy 10 give FlickRight, while dx 30 and dy -45 give
            // FlickUp. Equal magnitudes fall through to the vertical test.
            if (std::abs(dy) < std::abs(dx) && std::abs(dx) > m_flickSensitivity)
                direction = dx >= 1 ? FlickRight : FlickLeft;
            else if (std::abs(dy) > m_flickSensitivity)
                direction = dy >= 1 ? FlickDown : FlickUp;
            if (direction >= 0) {
                flicked = true;
                onFlick(direction, {oldest.x, oldest.y});
            }
        }
    }
    m_touches.erase(it);
    if (!m_touches.empty()) return;
    if (m_holdFired) {
        m_holdFired = false;
        return;
    }
    // A flick takes the place of the touch-up callback for its gesture.
    if (!flicked) onTouchUp(m_gestureFingers);
    m_gestureFingers = 0;
}

void CMultiTouchBase::cancelAll(uint32_t now) {
    std::vector<int64_t> ids;
    for (const auto& entry : m_touches) ids.push_back(entry.first);
    // The ids are copied first because touchUp erases entries from the map.
    for (int64_t id : ids) touchUp(id, {-1, -1}, now);
}

void CMultiTouchBase::update(uint32_t now) {
    if (m_holdFired || !m_holdEnabled || m_gestureFingers != 1 || m_touches.empty()) return;
    const Touch& touch = m_touches.begin()->second;
    // For example, with the finger down at 1000 the hold can fire from 2001 on, but not at 2000.
    if (now - touch.downTime <= kHoldMs) return;
    auto near = [&](const Sample& s) {
        return std::abs(s.x - touch.start.x) <= kHoldSlop && std::abs(s.y - touch.start.y) <= kHoldSlop;
    };
    // The resting position counts too: a finger dragged away in one move is not holding still.
    if (!near(touch.current)) return;
    for (const Sample& sample : touch.history)
        if (!near(sample)) return;
    onHold();
    m_holdFired = true;
    m_gestureFingers = 0;
}

} // namespace kadrell
