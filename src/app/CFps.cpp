#include "app/CFps.h"

#include <cmath>

namespace kadrell {

CFps::CFps(IClock& clock, int target) : m_clock(clock) { setTarget(target); }

void CFps::setTarget(int framesPerSecond) {
    m_target = framesPerSecond > 0 ? framesPerSecond : 60;
    m_interval = 1000.0f / static_cast<float>(m_target);
}

void CFps::pace() {
    const uint32_t now = m_clock.nowMs();
    m_now = now;
    if (m_pacingOff) {
        m_hasReference = false;
        m_skipDrawing = false;
        return;
    }
    if (!m_hasReference) {
        // A budget left from before pacing went off would stretch the first paced frame.
        m_carry = 0.0f;
        m_reference = now;
        m_hasReference = true;
        m_skipDrawing = false;
        return;
    }
    const uint32_t elapsed = now - m_reference;
    if (elapsed >= 1000) {
        m_carry = 0.0f;
        m_skipDrawing = false;
        m_reference = now;
        m_interval = 1000.0f / static_cast<float>(m_target);
        return;
    }
    const float budget = m_interval + m_carry;
    const float remaining = budget - static_cast<float>(elapsed);
    if (remaining < 0.0f) {
        // Behind: the reference stays, so the next frame's budget is one interval larger.
        m_carry = budget;
        m_skipDrawing = true;
        return;
    }
    m_skipDrawing = false;
    if (remaining < 1.0f) {
        m_reference = now;
        m_carry = remaining;
        return;
    }
    m_clock.sleepMs(static_cast<uint32_t>(std::floor(remaining)));
    const uint32_t woke = m_clock.nowMs();
    m_carry = remaining - static_cast<float>(woke - now);
    m_reference = woke;
    m_now = woke;
}

int CFps::framesDue(int limit) {
    const uint32_t now = m_clock.nowMs();
    m_now = now;
    m_skipDrawing = false;
    if (m_pacingOff) {
        m_hasReference = false;
        return limit;
    }
    const uint32_t elapsed = now - m_reference;
    if (!m_hasReference || elapsed >= 1000) {
        m_hasReference = true;
        m_reference = now;
        m_carry = 0.0f;
        m_interval = 1000.0f / static_cast<float>(m_target);
        return limit > 0 ? 1 : 0;
    }
    // m_carry is the time run ahead of (negative) or behind the frames counted so far.
    const float owed = static_cast<float>(elapsed) + m_carry;
    const int due = static_cast<int>(std::floor((owed + m_interval / 4.0f) / m_interval));
    if (due <= 0) return 0;
    m_reference = now;
    m_carry = owed - static_cast<float>(due) * m_interval;
    // Frames beyond the limit are written off rather than owed.
    if (due > limit) m_carry = 0.0f;
    return due < limit ? due : limit;
}

} // namespace kadrell
