#pragma once
// Gesture recognition from raw touches: one-, two- and three-finger touches, a long hold and
// four flick directions. Fed with touch-down, move and up events carrying client pixels and
// millisecond times; the gestures come out through the virtual callbacks.
#include <cstdint>
#include <deque>
#include <map>

#include "core/TPoint.h"

namespace kadrell {

class CMultiTouchBase {
  public:
    struct Sample {
        int x = 0;
        int y = 0;
        uint32_t time = 0;
    };
    struct Touch {
        Sample current;
        Sample start;
        uint32_t downTime = 0;
        // Earlier positions, oldest first.
        std::deque<Sample> history;
    };
    static constexpr std::size_t kHistoryLimit = 99;
    // Fingers landing at most this long after the previous one join the gesture.
    static constexpr uint32_t kGatherMs = 499;
    static constexpr uint32_t kHoldMs = 1000;
    static constexpr int kHoldSlop = 10;
    static constexpr uint32_t kFlickMs = 500;

    enum Direction { FlickUp = 0, FlickRight = 1, FlickDown = 2, FlickLeft = 3 };

    CMultiTouchBase() = default;
    virtual ~CMultiTouchBase() = default;

    // Hold detection, once per frame.
    virtual void update(uint32_t now);
    TPoint<int> getPrimaryPoint() const { return m_primary; }
    int getTouchCount() const { return static_cast<int>(m_touches.size()); }
    const std::map<int64_t, Touch>& getTouches() const { return m_touches; }
    int gestureFingers() const { return m_gestureFingers; }

    // Negative: no limit.
    void setFingerLimit(int limit) { m_fingerLimit = limit; }
    void setHoldEnabled(bool enabled) { m_holdEnabled = enabled; }
    // Negative: no flicks.
    void setFlickSensitivity(int pixels) { m_flickSensitivity = pixels; }
    int flickSensitivity() const { return m_flickSensitivity; }

    void touchDown(int64_t id, TPoint<int> p, uint32_t time);
    void touchMove(int64_t id, TPoint<int> p, uint32_t time);
    void touchUp(int64_t id, TPoint<int> p, uint32_t time);
    // Lifts every finger, e.g. when the window loses the touch device.
    void cancelAll(uint32_t now);

  protected:
    virtual void onTouchDown(int /*fingers*/) {}
    virtual void onHold() {}
    virtual void onMove() {}
    virtual void onTouchUp(int /*fingers*/) {}
    virtual void onFlick(int /*direction*/, TPoint<int> /*start*/) {}

  private:
    std::map<int64_t, Touch> m_touches;
    TPoint<int> m_primary;
    int m_gestureFingers = 0;
    uint32_t m_lastDownTime = 0;
    bool m_holdFired = false;
    int m_fingerLimit = -1;
    bool m_holdEnabled = false;
    int m_flickSensitivity = 40;
};

} // namespace kadrell
