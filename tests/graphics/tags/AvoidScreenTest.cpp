// The avoid screen: a picture over the whole game, turned on and off by the player's keys.
#include "StageFixture.h"
#include "input/CKadrellKeyConfig.h"

namespace kadrell::test {
namespace {

// Binds the avoid-on and avoid-off roles to two keys and writes a full-size red scene, so a test
// sees the scene until the avoid picture covers it.
class AvoidScreen : public StageFixture {
protected:
    static constexpr int kAvoidOn = 66;  // B
    static constexpr int kAvoidOff = 78; // N

    AvoidScreen() {
        engine.keyConfig().addKey(CKadrellKeyConfig::RoleAvoidOn, kAvoidOn);
        engine.keyConfig().addKey(CKadrellKeyConfig::RoleAvoidOff, kAvoidOff);
        writePicture("scene.png", kWidth, kHeight, 0xFFFF0000);
    }
};

TEST_F(AvoidScreen, CoversTheWholeGameWhileOn) {
    // Half the game's size: stretched over all of it.
    writePicture("desk.png", kWidth / 2, kHeight / 2, 0xFF0000FF);
    boot("[lyc id=scene file=scene.png]\n[flip]\n[avoid file=desk.png]\n[stop]\n");
    frameAndDraw();
    // Before the key, the corner shows the scene's red.
    EXPECT_EQ(pixel(kWidth - 1, kHeight - 1), 0xFF0000u);
    press(kAvoidOn);
    stage->stage().draw();
    EXPECT_EQ(var("s.status.avoid"), "1");
    // The corners and center all read blue, so the half-size picture was stretched over the whole
    // game.
    for (auto [x, y] : {std::pair{0, 0}, {kWidth - 1, kHeight - 1}, {kWidth / 2, kHeight / 2}})
        EXPECT_EQ(pixel(x, y), 0x0000FFu) << x << "," << y;
    press(kAvoidOff);
    stage->stage().draw();
    EXPECT_EQ(var("s.status.avoid"), "0");
    EXPECT_EQ(pixel(kWidth - 1, kHeight - 1), 0xFF0000u);
}

TEST_F(AvoidScreen, AMissingPictureShowsNothingAndIsLogged) {
    boot("[lyc id=scene file=scene.png]\n[flip]\n[avoid file=gone.png]\n[stop]\n");
    frameAndDraw();
    press(kAvoidOn);
    stage->stage().draw();
    // The on key still leaves the scene visible when the picture cannot be read.
    EXPECT_EQ(pixel(kWidth / 2, kHeight / 2), 0xFF0000u);
    EXPECT_TRUE(logged("avoid: the picture \"gone.png\" cannot be read"));
}

TEST_F(AvoidScreen, WithoutAPictureTheKeysDoNothing) {
    boot("[lyc id=scene file=scene.png]\n[flip]\n[avoid file=\"\"]\n[stop]\n");
    frameAndDraw();
    press(kAvoidOn);
    // With an empty file name the on key leaves the status at 0.
    EXPECT_EQ(var("s.status.avoid"), "0");
}

} // namespace
} // namespace kadrell::test
