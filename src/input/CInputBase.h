#pragma once
// Key states and the pointer, without any device: every numbered key has a five-valued state
// (KeyState) advanced once per frame by update(), and the queries answer from it. Injection
// queues states that reach a key one per frame; the touch recogniser drives keys through it.
#include <array>
#include <cstdint>
#include <optional>

#include "core/TPoint.h"
#include "core/TRect.h"
#include "input/KeyCodes.h"
#include "input/KeyStateQueue.h"

namespace kadrell {

class CInputBase {
  public:
    CInputBase() = default;
    virtual ~CInputBase() = default;
    CInputBase(const CInputBase&) = delete;
    CInputBase& operator=(const CInputBase&) = delete;

    // Advances every key by one frame; now is the frame clock in ms (wrapping).
    virtual void update(uint32_t now) = 0;
    // Every key up with no press time and no injected hold. Queued states stay queued.
    virtual void reset();

    virtual bool isPush(int code);     // went down, or a repeat tick while held
    virtual bool isDown(int code);     // held, including the frame it went down
    virtual bool isDownEdge(int code); // went down this frame
    virtual bool isUpEdge(int code);   // went up this frame
    // The press that completes an action: a key's press, or the release of a key driven by
    // injection (a touch tap decides when the finger lifts).
    virtual bool isDecide(int code) = 0;

    // Game position inside the rectangle, all four edges inclusive.
    bool isMouseInRect(const TRect<float>& rect);
    virtual bool isMouseInClient() { return true; }
    TPoint<float> getMousePoint();
    TPoint<int> getClientMousePoint();
    // Stores a client point and its game point; the next refresh from the cursor replaces
    // them (the touch recogniser moves the pointer this way).
    void setClientMousePoint(TPoint<int> client);

    int getRepeatDelay() const { return m_repeatDelay; }
    float getScale() const { return m_scale; }
    float getOffsetX() const { return m_offsetX; }
    float getOffsetY() const { return m_offsetY; }
    void setRepeatDelay(int ms) { m_repeatDelay = ms; }
    // Game units per client pixel, and the client position of the game picture's corner.
    void setScale(float scale) { m_scale = scale; }
    void setOffset(float x, float y) {
        m_offsetX = x;
        m_offsetY = y;
    }
    TPoint<float> gamePointOf(TPoint<int> client) const {
        return {(static_cast<float>(client.x) - m_offsetX) * m_scale,
                (static_cast<float>(client.y) - m_offsetY) * m_scale};
    }
    // The client pixel under a game point (floored), for moving the cursor there; none while
    // the scale is 0.
    std::optional<TPoint<int>> clientPointOf(TPoint<int> game) const;

    // Injection, codes 0-255; other codes are ignored.
    // down: the key reads 1 at the next update, then 2 (never 3) until released by injection.
    // up: 4 at the next update, then 0.
    void injectKey(int code, bool down);
    // Down edge at the next update, up edge at the one after.
    void pulseKey(int code);
    // Drops whatever is queued: the key reads 0 at the next update, without an up edge.
    void resetKey(int code);

    // A wheel turn seen by the window: positive notches up (code 136), negative down (137).
    // The notch stays pending until a query consumes it.
    void wheelTurned(int notches);

    // The raw state of a code: 0-255 keys, 256-319 pad keys where the input has a pad.
    virtual int keyState(int code) const;

  protected:
    enum class Query { Push, Down, DownEdge, UpEdge };
    static bool stateAnswers(int state, Query query);
    bool hasQueuedStates(int code) const {
        return code >= 0 && code < kVirtualKeyCount && !m_queues[code].empty();
    }
    // Moves one key's state by a frame given whether it is down now.
    void advanceKey(int& state, uint32_t& pressTime, bool down, uint32_t now) const;
    // Brings the pointer up to date; the base has no cursor to read.
    virtual void refreshMousePosition() {}

    int m_repeatDelay = 500;
    float m_scale = 1.0f;
    float m_offsetX = 0.0f;
    float m_offsetY = 0.0f;
    std::array<int, kVirtualKeyCount> m_keyStates{};
    std::array<uint32_t, kVirtualKeyCount> m_pressTimes{};
    std::array<bool, kVirtualKeyCount> m_injectedHold{};
    TPoint<float> m_mouseGame;
    TPoint<int> m_mouseClient;
    std::array<CKeyStateQueue, kVirtualKeyCount> m_queues{};
};

} // namespace kadrell
