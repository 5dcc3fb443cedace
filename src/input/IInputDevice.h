#pragma once
// What the input needs from the host: the physical keyboard, mouse and game pad, and the game
// window's focus and client area. SDL implements it for the real window; CScriptedInputDevice
// for headless runs and tests.
#include "core/TPoint.h"
#include "input/PadState.h"

namespace kadrell {

struct ClientSize {
    int width = 0;
    int height = 0;
};

class IInputDevice {
  public:
    virtual ~IInputDevice() = default;

    // Virtual key 0-255 in Windows numbering (1 left, 2 right, 4 middle button: the physical
    // buttons, before any swapping) is held right now.
    virtual bool isKeyDown(int virtualKey) const = 0;
    virtual bool isForeground() const = 0;
    // Cursor position relative to the client area's top-left corner; may lie outside it.
    virtual TPoint<int> cursorClientPosition() const = 0;
    virtual ClientSize clientSize() const = 0;
    // The player asked the system to swap the primary and secondary buttons.
    virtual bool mouseButtonsSwapped() const = 0;
    // Fills the pad keys (use padKeysFromState for the raw reading). Returns false when there
    // is no pad or the read failed; the input then keeps each pad key held or released as it
    // was. A host that loses its pad reports one reading with every key released first.
    virtual bool readPadKeys(PadKeys& keys) = 0;
};

// The system cursor over the game window, moved and hidden by the `mouse` tag and the
// engine's cursor auto-hide.
class ICursorControl {
  public:
    virtual ~ICursorControl() = default;
    virtual void moveCursorToClient(int x, int y) = 0;
    virtual void showCursor(bool visible) = 0;
};

} // namespace kadrell
