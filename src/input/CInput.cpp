/*
 * Feeds the base key states from an IInputDevice each frame. update releases one injected state
 * per virtual key, then samples the device for the keys that injection, the wheel and an active
 * touch leave alone, then reads the pad. Queries add the foreground and client-area tests and
 * consume wheel notches. The cursor is read at most once per update.
 */
#include "input/CInput.h"

namespace kadrell {

CInput::CInput(IInputDevice& device)
    : m_device(device), m_swapButtons(device.mouseButtonsSwapped()) {}

void CInput::update(uint32_t now) {
    for (int code = 0; code < kVirtualKeyCount; ++code) {
        if (!m_queues[code].empty()) m_keyStates[code] = m_queues[code].pop();
    }
    m_mouseFresh = false;

    const bool touching = m_touch && m_touch->hasActiveTouches();
    for (int code = 0; code < kVirtualKeyCount; ++code) {
        // The wheel codes are set by the window and cleared by the query that consumes them.
        if (code == key::WheelUp || code == key::WheelDown) continue;
        // A key still draining its queue, or held by injection, ignores the device. When its last
        // queued state was just popped, the device reading takes over in this same frame,
        // advancing from that settled state.
        if (m_injectedHold[code] || !m_queues[code].empty()) continue;
        if (code == key::LeftButton && touching) continue;
        int physical = code;
        if (m_swapButtons && code == key::LeftButton) physical = key::RightButton;
        if (m_swapButtons && code == key::RightButton) physical = key::LeftButton;
        advanceKey(m_keyStates[code], m_pressTimes[code], m_device.isKeyDown(physical), now);
    }
    updatePad(now);
}

void CInput::updatePad(uint32_t now) {
    PadKeys down;
    if (!m_device.readPadKeys(down)) {
        // No fresh reading: each key stays held or released, but its edges do not repeat.
        for (int i = 0; i < kPadKeyCount; ++i)
            down[i] = stateAnswers(m_padStates[i], Query::Down);
    }
    for (int i = 0; i < kPadKeyCount; ++i)
        advanceKey(m_padStates[i], m_padPressTimes[i], down[i], now);
}

void CInput::reset() {
    CInputBase::reset();
    m_padStates.fill(KeyUp);
    m_padPressTimes.fill(0);
}

int CInput::keyState(int code) const {
    if (code >= kPadKeyFirst && code < kKeyCodeCount) return m_padStates[code - kPadKeyFirst];
    return CInputBase::keyState(code);
}

bool CInput::query(int code, Query query) {
    if (!m_device.isForeground()) return false;
    if ((code == key::LeftButton || code == key::RightButton) && !isMouseInClient()) return false;
    // A wheel code sits at KeyDownEdge, so a Push, Down or DownEdge query sees the notch and
    // consumes it, while an UpEdge query leaves it pending.
    if (!stateAnswers(keyState(code), query)) return false;
    // A wheel notch is consumed by the first query that sees it, in whatever frame.
    if (code == key::WheelUp || code == key::WheelDown) m_keyStates[code] = KeyUp;
    return true;
}

bool CInput::isDecide(int code) {
    // After pulseKey, the down-edge frame still has the up edge queued, so this answers false. The
    // next frame's up edge answers true.
    return hasQueuedStates(code) ? isUpEdge(code) : isDownEdge(code);
}

bool CInput::isMouseInClient() {
    refreshMousePosition();
    const ClientSize size = m_device.clientSize();
    return m_mouseClient.x >= 0 && m_mouseClient.y >= 0 && m_mouseClient.x <= size.width &&
           m_mouseClient.y <= size.height;
}

void CInput::refreshMousePosition() {
    if (m_mouseFresh) return;
    m_mouseFresh = true;
    if (m_device.isForeground()) {
        m_mouseClient = m_device.cursorClientPosition();
        m_mouseGame = gamePointOf(m_mouseClient);
    } else {
        m_mouseClient = {-1, -1};
        m_mouseGame = {-1.0f, -1.0f};
    }
}

} // namespace kadrell
