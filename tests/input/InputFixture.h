#pragma once
// An engine input over scripted devices, with a frame clock that tests step.
#include <gtest/gtest.h>

#include <memory>

#include "input/CKadrellInput.h"
#include "input/CScriptedInputDevice.h"

namespace kadrell::test {

class FakeTouch : public ITouchState {
  public:
    bool hasActiveTouches() const override { return active; }
    bool active = false;
};

class InputFixture : public ::testing::Test {
  protected:
    // One frame of the engine: the clock moves on, then the input is updated.
    void frame(uint32_t ms = 16) {
        now += ms;
        input.update(now);
    }
    void press(int code) { device.setKeyDown(code, true); }
    void release(int code) { device.setKeyDown(code, false); }

    CScriptedInputDevice device;
    CKadrellInput input{device};
    uint32_t now = 10000;
};

} // namespace kadrell::test
