#pragma once
// The part of the touch recogniser the input asks about: while a finger is on the screen the
// primary button belongs to the recogniser's injected presses, not to the emulated mouse.

namespace kadrell {

class ITouchState {
  public:
    virtual ~ITouchState() = default;
    virtual bool hasActiveTouches() const = 0;
};

} // namespace kadrell
