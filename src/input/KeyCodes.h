#pragma once
// The key-code space scripts name keys by (tags, setonpush, script functions). The numbers
// are the script interface: never renumber.
//   0-255   virtual keys (Windows numbering; 1/2 primary/secondary mouse button)
//   256-287 pad buttons 0-31, 288-303 pad axis directions, 304-319 pad hats
// 136, 137, 139, 140, 143 and 151-154 are virtual-key values no physical key produces: the
// window sets the wheel codes and the touch recogniser injects the others.

namespace kadrell {

inline constexpr int kVirtualKeyCount = 256;
inline constexpr int kPadKeyCount = 64;
inline constexpr int kKeyCodeCount = kVirtualKeyCount + kPadKeyCount;
inline constexpr int kPadKeyFirst = kVirtualKeyCount;

namespace key {
inline constexpr int LeftButton = 1;  // VK_LBUTTON: the primary button once swapping is applied
inline constexpr int RightButton = 2; // VK_RBUTTON
inline constexpr int Enter = 13;
inline constexpr int Shift = 16;
inline constexpr int Control = 17;
inline constexpr int Alt = 18;
inline constexpr int Escape = 27;
inline constexpr int Space = 32;
inline constexpr int ArrowUp = 38;
inline constexpr int ArrowDown = 40;
inline constexpr int A = 65;
inline constexpr int WheelUp = 136;
inline constexpr int WheelDown = 137;
inline constexpr int TwoFingers = 139;
inline constexpr int ThreeFingers = 140;
inline constexpr int TouchHold = 143;
inline constexpr int FlickUp = 151;
inline constexpr int FlickRight = 152;
inline constexpr int FlickDown = 153;
inline constexpr int FlickLeft = 154;
} // namespace key

// One key's state, advanced once per frame.
enum KeyState : int {
    KeyUp = 0,
    KeyDownEdge = 1, // went down this frame
    KeyHeld = 2,
    KeyRepeat = 3, // held past the repeat delay; set again on every such frame
    KeyUpEdge = 4, // went up this frame
};

} // namespace kadrell
