#pragma once
// The game window as the application sees it, whatever library draws it. The window reports
// what the player does through IWindowEvents while its events are pumped.
#include <cstdint>
#include <span>
#include <string>

namespace kadrell {

// A frame in memory: `height` rows of `width` 32-bit pixels, bytes B, G, R and one unused.
struct FramePixels {
    const uint8_t* bits = nullptr;
    int pitch = 0; // bytes from one row to the next
    int width = 0;
    int height = 0;
};

struct WindowRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

inline constexpr int kWindowCentred = 2147483647;

struct WindowSpec {
    std::string titleUtf8;
    int x = kWindowCentred; // kWindowCentred centres on that axis
    int y = kWindowCentred;
    int width = 800; // client size
    int height = 600;
    bool frameless = false;
    bool resizable = false;
    bool maximizable = false;
};

class IWindowEvents {
  public:
    virtual ~IWindowEvents() = default;
    virtual void closeRequested() = 0; // close box or Alt+F4
    virtual void fullScreenKey() = 0;  // Alt+Enter
    virtual void maximized() = 0;
    virtual void minimized() = 0;
    // The client size changed while the window is neither minimised nor maximised.
    virtual void resized(int width, int height) = 0;
    // The client area needs drawing again.
    virtual void exposed() = 0;
    // A key or button press or a wheel turn (screen-saver mode ends on any).
    virtual void pressed() = 0;
    virtual void mouseMoved(int x, int y) = 0; // client pixels
    virtual void wheelTurned(int notches) = 0; // + up, - down
    enum class TouchPhase { Down, Move, Up };
    virtual void touched(TouchPhase phase, int64_t finger, int x, int y) = 0;
    // Typed text (keys and the input method's results) and the input method's text being
    // composed, in UTF-8, while text input is on.
    virtual void textTyped(const std::string& /*utf8*/) {}
    virtual void textEditing(const std::string& /*utf8*/) {}
    // Every key press with its repeats, as a virtual key; a press of the left button.
    virtual void keyTyped(int /*virtualKey*/) {}
    virtual void buttonPressed(int /*x*/, int /*y*/) {}
};

class IWindow {
  public:
    virtual ~IWindow() = default;
    // The desktop area a window may take (without task bars). Empty when unknown.
    virtual WindowRect desktopArea() const = 0;
    // The outer frame added to a client area of that kind of window, in each direction.
    virtual WindowRect frameExtra(const WindowSpec& layout) const = 0;
    // True when it failed; the requested client size must fit the desktop with its frame.
    virtual bool create(const WindowSpec& layout) = 0;
    // Handles every pending event; false when none was pending.
    virtual bool pumpEvents(IWindowEvents& events) = 0;
    virtual int clientWidth() const = 0;
    virtual int clientHeight() const = 0;
    virtual void setClientSize(int width, int height) = 0;
    virtual void setResizable(bool resizable) = 0;
    virtual bool isFullScreen() const = 0;
    // Full screen over the current monitor without a display-mode change.
    virtual void setFullScreen(bool on) = 0;
    virtual bool isMinimized() const = 0;
    virtual bool isMaximized() const = 0;
    virtual void minimize() = 0;
    virtual void restore() = 0;
    virtual void setTitle(const std::string& utf8) = 0;
    virtual bool hasTouchDevice() const = 0;
    // Shows the frame stretched over the client area; without one, a cleared client area.
    // With rectangles (frame pixels, not overlapping) only those changed since the last frame
    // shown; the window may still show more.
    virtual void present(const FramePixels* frame, std::span<const WindowRect> changed) = 0;
    // Typed text is delivered while on; the input method shows its own window near `area`
    // (client pixels).
    virtual void setTextInput(bool /*on*/, const WindowRect& /*area*/) {}
    // The clipboard's text in UTF-8; empty when it holds none.
    virtual std::string clipboardText() const { return {}; }
    // Puts UTF-8 text on the clipboard, for other programs to paste. Returns an error text,
    // empty when the text is there.
    virtual std::string setClipboardText(const std::string& /*utf8*/) { return "this window has no clipboard"; }
};

} // namespace kadrell
