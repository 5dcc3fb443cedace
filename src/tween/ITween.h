#pragma once
// Something that changes over time, advanced once a frame with the frame clock.
#include <cstdint>

namespace kadrell {

class ITween {
public:
    virtual ~ITween() = default;
    // Advances to `now` (ms, wrapping); true once the tween has ended and may be destroyed.
    virtual bool update(uint32_t now) = 0;
    // Ends where it is: no further value, no completion.
    virtual void stop() = 0;
    // Ends at its final value: one last value, then the completion.
    virtual void finish() = 0;
};

} // namespace kadrell
