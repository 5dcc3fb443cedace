#pragma once
// The engine's cursor hiding: hidden on request by the `mouse` tag, or automatically once the
// pointer has rested for the auto-hide delay.
#include <cstdint>

#include "input/IInputDevice.h"

namespace kadrell {

struct CursorState {
    int32_t autoHideDelay = 0; // ms; 0 = off. Saved with the game.
    // Frame time of the last pointer move; 0 once the auto-hide has hidden the cursor.
    uint32_t lastMoveTime = 0;
    bool hidden = false; // hidden by the `mouse` tag

    // The window saw the pointer move.
    void mouseMoved(uint32_t now, ICursorControl& cursor) {
        if (autoHideDelay == 0 || hidden) return;
        if (lastMoveTime == 0) cursor.showCursor(true);
        lastMoveTime = now;
    }

    // The engine's frame step.
    void frame(uint32_t now, ICursorControl& cursor) {
        if (autoHideDelay == 0) return;
        const int64_t rested = static_cast<uint32_t>(now - lastMoveTime);
        if (rested < autoHideDelay) return;
        cursor.showCursor(false);
        lastMoveTime = 0;
    }
};

} // namespace kadrell
