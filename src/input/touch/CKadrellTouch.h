#pragma once
// The engine's touch gestures: each one becomes injected presses of the reserved key codes
// and pointer moves on the input, so touches reach scripts through the same roles as the
// mouse and keyboard. The host feeds it and tells whether a touch device exists.
#include "input/CInputBase.h"
#include "input/ITouchState.h"
#include "input/touch/CMultiTouchBase.h"

namespace kadrell {

class CKadrellTouch : public CMultiTouchBase, public ITouchState {
  public:
    // The input must outlive the recogniser.
    explicit CKadrellTouch(CInputBase& input) : m_input(input) {}

    bool hasActiveTouches() const override { return getTouchCount() > 0; }

    bool isAvailable() const { return m_available; }
    void setAvailable(bool available) { m_available = available; }
    // While a dialog is open gestures are ignored; touches are still tracked.
    void setDialogOpen(bool open) { m_dialogOpen = open; }
    bool dialogOpen() const { return m_dialogOpen; }

  protected:
    void onTouchDown(int fingers) override;
    void onHold() override;
    void onMove() override;
    void onTouchUp(int fingers) override;
    void onFlick(int direction, TPoint<int> start) override;

  private:
    CInputBase& m_input;
    bool m_available = false;
    bool m_dialogOpen = false;
};

} // namespace kadrell
