#include "platform/web/AnimationLoop.h"

#include <emscripten.h>

#include <utility>

namespace kadrell {

namespace {

std::function<bool()>& loopFrame() {
    static std::function<bool()> frame;
    return frame;
}

void animationFrame() {
    if (!loopFrame()()) {
        emscripten_cancel_main_loop();
        loopFrame() = nullptr;
    }
}

} // namespace

void runAnimationLoop(std::function<bool()> frame) {
    loopFrame() = std::move(frame);
    // 0 frames a second: the browser's own animation timing (requestAnimationFrame). The
    // stack is unwound here and main never returns.
    emscripten_set_main_loop(&animationFrame, 0, 1);
    __builtin_unreachable();
}

} // namespace kadrell
