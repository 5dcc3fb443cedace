#pragma once
// The input fed by the host's devices: keyboard and mouse through virtual keys 0-255, the game
// pad through codes 256-319, the pointer from the cursor. Queries answer false while the game
// window is in the background, and the two mouse buttons only count over the client area.
#include <memory>

#include "input/CInputBase.h"
#include "input/IInputDevice.h"
#include "input/ITouchState.h"

namespace kadrell {

class CInput : public CInputBase {
  public:
    // The device must outlive the input.
    explicit CInput(IInputDevice& device);

    // While the recogniser has a finger down, code 1 is left to its injected presses.
    void setTouch(std::shared_ptr<const ITouchState> touch) { m_touch = std::move(touch); }

    void update(uint32_t now) override;
    void reset() override;

    bool isPush(int code) override { return query(code, Query::Push); }
    bool isDown(int code) override { return query(code, Query::Down); }
    bool isDownEdge(int code) override { return query(code, Query::DownEdge); }
    bool isUpEdge(int code) override { return query(code, Query::UpEdge); }
    bool isDecide(int code) override;
    // The cursor inside the client area, the right and bottom edge values (the client width
    // and height) included.
    bool isMouseInClient() override;

    int keyState(int code) const override;

  protected:
    void refreshMousePosition() override;

  private:
    bool query(int code, Query query);
    void updatePad(uint32_t now);

    IInputDevice& m_device;
    std::shared_ptr<const ITouchState> m_touch;
    bool m_swapButtons = false;
    bool m_mouseFresh = false;
    std::array<int, kPadKeyCount> m_padStates{};
    std::array<uint32_t, kPadKeyCount> m_padPressTimes{};
};

} // namespace kadrell
