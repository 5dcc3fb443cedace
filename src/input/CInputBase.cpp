/*
 * Implements the device-free key machine. advanceKey moves a key through up, down edge, held,
 * repeat and up edge, and stateAnswers maps each state onto the queries. The injection methods
 * queue states that a derived update releases one per frame. The file also converts game points to
 * client pixels.
 */
#include "input/CInputBase.h"

#include <cmath>
#include <limits>

namespace kadrell {

namespace {
bool isVirtualKey(int code) {
    return code >= 0 && code < kVirtualKeyCount;
}

// Inverts gamePointOf: game 100, scale 0.5 and offset 10 give 100 / 0.5 + 10 = 210. A scale of 0
// yields an infinity or NaN, so there is no point. Huge results are clamped because converting an
// out-of-range float to int is undefined.
std::optional<int> clientCoordinate(int game, float scale, float offset) {
    const float client = std::floor(static_cast<float>(game) / scale + offset);
    if (!std::isfinite(client)) return std::nullopt;
    constexpr float kLimit = 2147483520.0f; // the largest float below 2^31
    if (client >= kLimit) return std::numeric_limits<int>::max();
    if (client <= -kLimit) return std::numeric_limits<int>::min();
    return static_cast<int>(client);
}
} // namespace

std::optional<TPoint<int>> CInputBase::clientPointOf(TPoint<int> game) const {
    const auto x = clientCoordinate(game.x, m_scale, m_offsetX);
    const auto y = clientCoordinate(game.y, m_scale, m_offsetY);
    if (!x || !y) return std::nullopt;
    return TPoint<int>(*x, *y);
}

void CInputBase::reset() {
    m_keyStates.fill(KeyUp);
    m_pressTimes.fill(0);
    m_injectedHold.fill(false);
}

bool CInputBase::stateAnswers(int state, Query query) {
    switch (query) {
    case Query::Push:
        // Push skips KeyHeld, so a held key pushes on its first frame and then on every frame once
        // it reaches KeyRepeat.
        return state == KeyDownEdge || state == KeyRepeat;
    case Query::Down:
        return state == KeyDownEdge || state == KeyHeld || state == KeyRepeat;
    case Query::DownEdge:
        return state == KeyDownEdge;
    case Query::UpEdge:
        return state == KeyUpEdge;
    }
    return false;
}

int CInputBase::keyState(int code) const {
    return isVirtualKey(code) ? m_keyStates[code] : KeyUp;
}

bool CInputBase::isPush(int code) {
    return stateAnswers(keyState(code), Query::Push);
}
bool CInputBase::isDown(int code) {
    return stateAnswers(keyState(code), Query::Down);
}
bool CInputBase::isDownEdge(int code) {
    return stateAnswers(keyState(code), Query::DownEdge);
}
bool CInputBase::isUpEdge(int code) {
    return stateAnswers(keyState(code), Query::UpEdge);
}

void CInputBase::advanceKey(int& state, uint32_t& pressTime, bool down, uint32_t now) const {
    const bool wasDown = state == KeyDownEdge || state == KeyHeld || state == KeyRepeat;
    if (down && !wasDown) {
        state = KeyDownEdge;
        pressTime = now;
    } else if (down) {
        // Elapsed time modulo 2^32 so that holding a key across the clock's wrap still repeats.
        const int64_t held = static_cast<uint32_t>(now - pressTime);
        // The test is strict: with a delay of 500 the key is still KeyHeld at exactly 500. Pressed
        // at 0xFFFFFF00 with now at 100, held is 356.
        state = held > m_repeatDelay ? KeyRepeat : KeyHeld;
    } else {
        state = wasDown ? KeyUpEdge : KeyUp;
    }
}

bool CInputBase::isMouseInRect(const TRect<float>& rect) {
    refreshMousePosition();
    return rect.contains(m_mouseGame);
}

TPoint<float> CInputBase::getMousePoint() {
    refreshMousePosition();
    return m_mouseGame;
}

TPoint<int> CInputBase::getClientMousePoint() {
    refreshMousePosition();
    return m_mouseClient;
}

void CInputBase::setClientMousePoint(TPoint<int> client) {
    m_mouseClient = client;
    m_mouseGame = gamePointOf(client);
}

// An injection that adds nothing leaves the queue alone: dropping a trailing 2 or 0 there
// would strand the key on its edge state (1 or 4) while the injection holds it.
void CInputBase::injectKey(int code, bool down) {
    if (!isVirtualKey(code)) return;
    CKeyStateQueue& queue = m_queues[code];
    const int latest = queue.latest(m_keyStates[code]);
    if (down) {
        if (latest == KeyDownEdge || latest == KeyHeld) return;
        // The hold is recorded only when the push succeeds.
        if (queue.settleAndPush({KeyDownEdge, KeyHeld})) m_injectedHold[code] = true;
    } else {
        if (latest == KeyUpEdge || latest == KeyUp) return;
        if (queue.settleAndPush({KeyUpEdge, KeyUp})) m_injectedHold[code] = false;
    }
}

void CInputBase::pulseKey(int code) {
    if (!isVirtualKey(code)) return;
    // No hold is recorded, so after the trailing KeyUp the device reading can take the key over
    // again.
    m_queues[code].settleAndPush({KeyDownEdge, KeyUpEdge, KeyUp});
}

void CInputBase::resetKey(int code) {
    if (!isVirtualKey(code)) return;
    m_queues[code].clear();
    m_queues[code].settleAndPush({KeyUp});
    m_injectedHold[code] = false;
}

void CInputBase::wheelTurned(int notches) {
    // Set directly rather than queued. The count is ignored, so several notches in one frame make
    // a single pending edge, and 0 sets nothing.
    if (notches > 0) m_keyStates[key::WheelUp] = KeyDownEdge;
    if (notches < 0) m_keyStates[key::WheelDown] = KeyDownEdge;
}

} // namespace kadrell
