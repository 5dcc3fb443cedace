#pragma once
// The keyboard, mouse and game pad of an SDL window, kept from its events: a table of held
// virtual keys, the cursor, the focus, and the first joystick (picked up when plugged in).
#include <array>
#include <cstdint>

#include "input/IInputDevice.h"

union SDL_Event;
struct _SDL_Joystick;
struct SDL_Window;

namespace kadrell {

class CSdlInputDevice : public IInputDevice, public ICursorControl {
  public:
    CSdlInputDevice() = default;
    ~CSdlInputDevice() override;
    CSdlInputDevice(const CSdlInputDevice&) = delete;
    CSdlInputDevice& operator=(const CSdlInputDevice&) = delete;

    // The window the `mouse` tag moves the cursor in; none for tests.
    void attach(SDL_Window* window) { m_window = window; }
    // Takes the key, button, motion, focus and joystick events; returns the virtual key that
    // went down with a key press (0 otherwise) so the window can watch for Alt+Enter.
    int handleEvent(const SDL_Event& event);
    // A new batch of events starts: what was held or pressed in the last one has been read.
    void beginEvents() { m_latched = m_keys; }
    void setClientSize(int width, int height) { m_clientSize = {width, height}; }
    void setForeground(bool foreground) { m_foreground = foreground; }

    bool isKeyDown(int virtualKey) const override;
    bool isForeground() const override { return m_foreground; }
    // Where the window's own pointer events last put the cursor, as for clicks. SDL's desktop
    // pointer state is not used: on X it is refreshed only by raw device motion, which a
    // warped pointer (xdotool, remote desktops) never makes.
    TPoint<int> cursorClientPosition() const override { return m_cursor; }
    ClientSize clientSize() const override { return m_clientSize; }
    // X servers apply the player's button swap before SDL reports buttons.
    bool mouseButtonsSwapped() const override { return false; }
    bool readPadKeys(PadKeys& keys) override;

    void moveCursorToClient(int x, int y) override;
    void showCursor(bool visible) override;

    bool hasPad() const { return m_pad != nullptr; }

  private:
    void setKey(int virtualKey, bool down);
    void openPad(int deviceIndex);
    void closePad();

    static constexpr TPoint<int> kCursorOutside{-1, -1};

    SDL_Window* m_window = nullptr;
    std::array<bool, kVirtualKeyCount> m_keys{};
    // Held at some moment of the current batch: a click shorter than a frame still reads as
    // a press, and Alt released right after Enter still reads as held with it.
    std::array<bool, kVirtualKeyCount> m_latched{};
    bool m_foreground = true;
    TPoint<int> m_cursor;
    ClientSize m_clientSize{800, 600};
    _SDL_Joystick* m_pad = nullptr;
    int32_t m_padId = -1;
    bool m_padLost = false; // report one all-released reading after an unplug
};

} // namespace kadrell
