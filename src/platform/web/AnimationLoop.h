#pragma once
// The browser owns the page's thread: a program that loops never lets it draw or deliver
// events. The game's frames run instead as the browser's animation callback, once per display
// refresh, until the callback says the game has ended.
#include <functional>

namespace kadrell {

// Calls `frame` at every animation frame until it returns false. Does not return: the browser
// keeps calling after the caller's stack is gone, so whatever `frame` uses must not live on it.
[[noreturn]] void runAnimationLoop(std::function<bool()> frame);

} // namespace kadrell
