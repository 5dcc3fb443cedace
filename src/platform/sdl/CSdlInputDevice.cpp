/*
 * Turns SDL events into keyboard, mouse, focus and game pad state for the engine to poll.
 * handleEvent updates the key table, cursor, focus and client size and opens or closes a single
 * pad as devices come and go; readPadKeys samples that pad into pad keys.
 */
#include "platform/sdl/CSdlInputDevice.h"

#include <SDL.h>

#include "platform/sdl/SdlKeyMap.h"

namespace kadrell {

namespace {

// Maps SDL's -32768..32767 onto -1000..1000 with truncation: 16384 gives 500 and -32768 gives
// -1000.
int32_t scaleAxis(Sint16 value) {
    const int32_t scaled = static_cast<int32_t>(value) * 1000 / 32767;
    return scaled < -1000 ? -1000 : scaled;
}

// Angles in hundredths of a degree clockwise from up; a centred hat or any other combination gives
// kPadHatCentred.
uint32_t hatAngle(Uint8 hat) {
    switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return kPadHatCentred;
    }
}

} // namespace

CSdlInputDevice::~CSdlInputDevice() { closePad(); }

void CSdlInputDevice::setKey(int virtualKey, bool down) {
    // Unmapped keys come as 0 and are dropped. A press also sets the latch, which isKeyDown
    // reports along with the live state, so a press released before it is read still counts.
    if (virtualKey <= 0 || virtualKey >= kVirtualKeyCount) return;
    m_keys[virtualKey] = down;
    if (down) m_latched[virtualKey] = true;
    // Either Shift, Ctrl or Alt key holds the generic code.
    if (virtualKey >= 160 && virtualKey <= 165) {
        // Right Ctrl, 163: left = 160 + 3 / 2 * 2 = 162 and generic = 16 + 3 / 2 = 17, down while
        // 162 or 163 is.
        const int left = 160 + (virtualKey - 160) / 2 * 2;
        const int generic = 16 + (virtualKey - 160) / 2;
        m_keys[generic] = m_keys[left] || m_keys[left + 1];
        if (down) m_latched[generic] = true;
    }
}

int CSdlInputDevice::handleEvent(const SDL_Event& event) {
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const int vk = virtualKeyOfSdlKey(event.key.keysym.sym, event.key.keysym.scancode);
        setKey(vk, event.type == SDL_KEYDOWN);
        // Key presses, repeats included, return their virtual key; everything else returns 0.
        return event.type == SDL_KEYDOWN ? vk : 0;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        // Touches come to the recogniser as fingers; their emulated clicks would press twice.
        if (event.button.which == SDL_TOUCH_MOUSEID) return 0;
        m_cursor = {event.button.x, event.button.y};
        setKey(virtualKeyOfSdlButton(event.button.button), event.type == SDL_MOUSEBUTTONDOWN);
        return 0;
    case SDL_MOUSEMOTION: m_cursor = {event.motion.x, event.motion.y}; return 0;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) m_foreground = true;
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) m_foreground = false;
        // No motion comes while the pointer is elsewhere: what it left lights up no more.
        if (event.window.event == SDL_WINDOWEVENT_LEAVE) m_cursor = kCursorOutside;
        if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            m_clientSize = {event.window.data1, event.window.data2};
        return 0;
    case SDL_JOYDEVICEADDED:
        // Only one pad is used: the first added while none is open. SDL gives a device index here
        // but an instance id on removal, hence m_padId.
        if (!m_pad) openPad(event.jdevice.which);
        return 0;
    case SDL_JOYDEVICEREMOVED:
        if (m_pad && event.jdevice.which == m_padId) {
            closePad();
            m_padLost = true;
        }
        return 0;
    default: return 0;
    }
}

bool CSdlInputDevice::isKeyDown(int virtualKey) const {
    return virtualKey >= 0 && virtualKey < kVirtualKeyCount && (m_keys[virtualKey] || m_latched[virtualKey]);
}

bool CSdlInputDevice::readPadKeys(PadKeys& keys) {
    if (!m_pad) {
        // After the pad is removed, one call reports every key up so held pad keys are let go;
        // later calls return false.
        if (!m_padLost) return false;
        m_padLost = false;
        keys.fill(false);
        return true;
    }
    RawPadState state;
    int32_t* axes[] = {&state.x,         &state.y,         &state.z,          &state.rotationX,
                       &state.rotationY, &state.rotationZ, &state.sliders[0], &state.sliders[1]};
    const int axisCount = SDL_JoystickNumAxes(m_pad);
    // The first eight axes go to x, y, z, the three rotations and two sliders; further axes, hats
    // past four and buttons past 32 are ignored.
    for (int i = 0; i < axisCount && i < 8; ++i) *axes[i] = scaleAxis(SDL_JoystickGetAxis(m_pad, i));
    const int hatCount = SDL_JoystickNumHats(m_pad);
    for (int i = 0; i < hatCount && i < 4; ++i)
        state.hats[static_cast<std::size_t>(i)] = hatAngle(SDL_JoystickGetHat(m_pad, i));
    const int buttonCount = SDL_JoystickNumButtons(m_pad);
    for (int i = 0; i < buttonCount && i < 32; ++i)
        state.buttons[static_cast<std::size_t>(i)] = SDL_JoystickGetButton(m_pad, i) ? 0x80 : 0;
    keys = padKeysFromState(state);
    return true;
}

void CSdlInputDevice::moveCursorToClient(int x, int y) {
    if (m_window) SDL_WarpMouseInWindow(m_window, x, y);
    m_cursor = {x, y};
}

void CSdlInputDevice::showCursor(bool visible) { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }

void CSdlInputDevice::openPad(int deviceIndex) {
    m_pad = SDL_JoystickOpen(deviceIndex);
    m_padId = m_pad ? SDL_JoystickInstanceID(m_pad) : -1;
    m_padLost = false;
}

void CSdlInputDevice::closePad() {
    if (m_pad) SDL_JoystickClose(m_pad);
    m_pad = nullptr;
    m_padId = -1;
}

} // namespace kadrell
