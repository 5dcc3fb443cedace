// A slider under the pointer of a window that scales the game: the stage hands it the screen
// matrix, which ends in the window's pixels, and the input maps those pixels to game pixels.
#include <gtest/gtest.h>

#include "graphics/CMatrix2D.h"
#include "graphics/soft/CGdiRenderer.h"
#include "input/CInput.h"
#include "input/CScriptedInputDevice.h"
#include "ui/CUISlider.h"

namespace kadrell {
namespace {

TEST(SliderInput, TheKnobFollowsThePointerInAWindowThatScalesTheGame) {
    // The game doubled with 80-pixel bands at the sides: game x is (window x - 80) / 2.
    CScriptedInputDevice device;
    CInput input(device);
    input.setScale(0.5f);
    input.setOffset(80, 0);
    CMatrix2D screen;
    screen.translate(80, 0);
    screen.scale(2, 2);

    // A 40x8 track at game (10, 20) under an 8x8 knob: 32 pixels of travel.
    auto renderer = std::make_shared<CGdiRenderer>();
    const auto picture = [&](const std::string& name) {
        CUISlider::Picture made{renderer->createSurface(), nullptr};
        if (made.surface->create(name == "track" ? 40 : 8, 8, ISurface::kFormatBGRA)) made.surface.reset();
        return made;
    };
    int value = -1;
    CUISlider slider(renderer, &input);
    CUISlider::Properties properties;
    properties.x = 10;
    properties.y = 20;
    properties.width = 40;
    properties.backgroundPath = "track";
    properties.controllerPath = "knob";
    properties.varMin = 0;
    properties.varMax = 320;
    properties.varNow = 0;
    properties.onSlide = [&](int slid) { value = slid; };
    ASSERT_FALSE(slider.initialise(properties, picture));

    uint32_t now = 1000;
    const auto frame = [&](int windowX, int windowY, bool held) {
        device.setCursor({windowX, windowY});
        device.setKeyDown(1, held);
        input.update(now += 16);
        slider.update(screen, 1.0f);
    };
    frame(108, 48, false); // over the knob: game (14, 24)
    frame(108, 48, true);
    EXPECT_TRUE(slider.isDragging());
    frame(140, 48, true); // game (30, 24): the knob's centre there, its left edge at 26
    EXPECT_NEAR(slider.knobPosition(), 26.25f, 0.01f);
    EXPECT_EQ(value, 162); // 16.25 of 32 pixels along 0-320
}

} // namespace
} // namespace kadrell
