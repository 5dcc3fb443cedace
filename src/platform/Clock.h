#pragma once
// The millisecond frame clock and the sleep the frame pacer uses. Tests substitute a clock
// whose time only moves when asked.
#include <cstdint>

namespace kadrell {

class IClock {
  public:
    virtual ~IClock() = default;
    // Milliseconds, wrapping at 2^32.
    virtual uint32_t nowMs() = 0;
    virtual void sleepMs(uint32_t ms) = 0;
};

// A steady clock that starts at 1 (0 means "no time" to the engine) and a real sleep.
class CSteadyClock : public IClock {
  public:
    CSteadyClock();
    uint32_t nowMs() override;
    void sleepMs(uint32_t ms) override;

  private:
    int64_t m_originNs;
};

} // namespace kadrell
