/*
 * Turns the recogniser's gesture callbacks into key presses and pointer moves on the input. Every
 * callback does nothing while a dialog is open.
 */
#include "input/touch/CKadrellTouch.h"

#include "input/KeyCodes.h"

namespace kadrell {

void CKadrellTouch::onTouchDown(int fingers) {
    if (m_dialogOpen) return;
    const int held = fingers == 1 ? key::LeftButton
                     : fingers == 2 ? key::TwoFingers
                     : fingers == 3 ? key::ThreeFingers
                                    : 0;
    // Only the code matching the finger count stays pressed, so a joining second finger swaps
    // LeftButton for TwoFingers. Four or more fingers reset all three.
    for (int code : {key::LeftButton, key::TwoFingers, key::ThreeFingers}) {
        if (code == held)
            m_input.injectKey(code, true);
        else
            m_input.resetKey(code);
    }
    m_input.setClientMousePoint(fingers == 1 ? getPrimaryPoint() : TPoint<int>{-1, -1});
}

void CKadrellTouch::onHold() {
    if (m_dialogOpen) return;
    // This keeps the hold from leaving the one-finger press standing.
    m_input.resetKey(key::LeftButton);
    m_input.pulseKey(key::TouchHold);
}

void CKadrellTouch::onMove() {
    if (m_dialogOpen) return;
    m_input.setClientMousePoint(getPrimaryPoint());
}

void CKadrellTouch::onTouchUp(int fingers) {
    if (m_dialogOpen) return;
    switch (fingers) {
    case 1: m_input.injectKey(key::LeftButton, false); break;
    case 2: m_input.injectKey(key::TwoFingers, false); break;
    case 3: m_input.injectKey(key::ThreeFingers, false); break;
    default: break;
    }
}

void CKadrellTouch::onFlick(int direction, TPoint<int> /*start*/) {
    if (m_dialogOpen) return;
    // Directions 0-3 map onto codes 151-154 in the same order. touchUp skips onTouchUp after a
    // flick, so the resets below end the press.
    m_input.pulseKey(key::FlickUp + direction);
    m_input.resetKey(key::LeftButton);
    m_input.resetKey(key::TwoFingers);
}

} // namespace kadrell
