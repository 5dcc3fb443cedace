#pragma once
// The GPU renderer on the test program's GL context (Mesa under Xvfb) next to the software
// renderer, both over a window of a fixed size, for tests that draw the same with each. Without
// a display every test skips.
#include <gtest/gtest.h>

#include <memory>

#include "graphics/gl/CGpuRenderer.h"
#include "graphics/soft/CGdiRenderer.h"
#include "support/GlTestHost.h"

namespace kadrell::test {

template <int Width, int Height>
class BothRenderers : public ::testing::Test {
  protected:
    struct FixedWindow : IRenderWindow {
        TRect<int> getClientRect() const override { return {0, 0, Width, Height}; }
    };

    void SetUp() override {
        GlHost& host = glTestHost(Width, Height);
        if (!host.context) GTEST_SKIP() << host.why;
        gpu = std::make_shared<CGpuRenderer>(host.context);
        ASSERT_FALSE(gpu->init(&window)) << gpu->error();
        ASSERT_FALSE(soft->init(&window));
    }

    FixedWindow window;
    std::shared_ptr<CGpuRenderer> gpu;
    std::shared_ptr<CGdiRenderer> soft = std::make_shared<CGdiRenderer>();
};

} // namespace kadrell::test
