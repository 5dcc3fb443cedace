#pragma once
// Holds the frame loop at a target rate with millisecond sleeps, carrying the fraction of a
// millisecond over to the next frame. When behind, drawing (never updating) is skipped until
// the budget of one interval per frame has caught up, so game time never slows down; a stall
// of a second or more is written off instead of caught up.
#include <cstdint>

#include "platform/Clock.h"

namespace kadrell {

class CFps {
  public:
    explicit CFps(IClock& clock, int target = 60);

    // 0 means the default of 60.
    void setTarget(int framesPerSecond);
    int target() const { return m_target; }

    // Waits for the next frame's turn and takes its time.
    void pace();
    // For a host that calls at its display's refresh and may not wait (a browser): takes the
    // time and tells how many frames are due to keep the target rate, at most `limit` (0 when
    // the display runs faster than the target). A call up to a quarter interval early counts
    // as on time, so a display at the target rate runs one frame per call despite jitter. A
    // stall of a second or more is written off; with pacing off, `limit` frames are due.
    int framesDue(int limit);
    // Time of the frame being run (ms).
    uint32_t now() const { return m_now; }
    bool skipDrawing() const { return m_skipDrawing; }
    // While skipping the frames run unpaced.
    void setPacingOff(bool off) { m_pacingOff = off; }
    bool pacingOff() const { return m_pacingOff; }
    float carry() const { return m_carry; }

  private:
    IClock& m_clock;
    int m_target = 60;
    float m_interval = 1000.0f / 60.0f;
    uint32_t m_now = 0;
    uint32_t m_reference = 0;
    bool m_hasReference = false; // a time of 0 is a valid reading of a wrapping clock
    float m_carry = 0.0f;
    bool m_skipDrawing = false;
    bool m_pacingOff = false;
};

} // namespace kadrell
