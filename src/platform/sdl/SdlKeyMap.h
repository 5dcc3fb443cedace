#pragma once
// SDL keys and buttons in the Windows virtual-key numbering that scripts name keys by.

namespace kadrell {

// The virtual key of an SDL key (its SDL_Keycode and SDL_Scancode), 0 for none. Left and
// right modifier keys give their own codes (160-165); the generic 16/17/18 follow from them.
int virtualKeyOfSdlKey(int keycode, int scancode);
// The virtual key of an SDL mouse button: left 1, right 2, middle 4, X1 5, X2 6; 0 for none.
int virtualKeyOfSdlButton(int button);

} // namespace kadrell
