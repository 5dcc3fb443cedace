/*
 * Drives the script tags that rebind roles and move or hide the cursor, using the shared input
 * fixture. keyconfig runs the tag against a key config bound to the fixture's input and collects
 * each reported message in errors. mouse runs the cursor tag with the fixture's device, cursor
 * state and clock. The cursor cases convert game units to client pixels and time auto-hide against
 * the fixture's clock.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "InputFixture.h"
#include "input/CKadrellKeyConfig.h"
#include "input/tags/InputTags.h"

using namespace kadrell;
using kadrell::test::InputFixture;

namespace {

// Builds a script block with one set call per attribute, in the order given.
CScriptBlock tag(const std::string& name,
                 std::initializer_list<std::pair<std::string, std::string>> attributes) {
    CScriptBlock block(name);
    for (const auto& [key, value] : attributes)
        block.set(key, value);
    return block;
}

class InputTags : public InputFixture {
  protected:
    void keyconfig(std::initializer_list<std::pair<std::string, std::string>> attributes) {
        // The error callback ignores the block and keeps only the message text, so tests compare
        // the messages alone.
        runKeyConfigTag(tag("keyconfig", attributes), config,
                        [this](const CScriptBlock&, std::string_view message) {
                            errors.emplace_back(message);
                        });
    }
    void mouse(std::initializer_list<std::pair<std::string, std::string>> attributes) {
        runMouseTag(tag("mouse", attributes), input, device, cursor, now);
    }

    CKadrellKeyConfig config{input};
    CursorState cursor;
    std::vector<std::string> errors;
};

} // namespace

TEST_F(InputTags, KeyConfigWithoutRoleReportsAndChangesNothing) {
    const auto before = config.keySets();
    keyconfig({{"keys", "1"}});
    // The tag stops before touching the config, so the default wheel-down binding of the decide
    // role also survives.
    ASSERT_EQ(errors, std::vector<std::string>{"roleパラメータが必要です。"});
    EXPECT_EQ(config.keySets(), before);
    EXPECT_TRUE(config.hasWheelDown(CKadrellKeyConfig::RoleDecide));
}

TEST_F(InputTags, KeyConfigDecideOnWheelDownOnly) {
    // A list of only 137 leaves the key set empty and sets just the wheel-down flag, so held
    // LeftButton and Enter no longer press role 0; only a notch down does.
    keyconfig({{"role", "0"}, {"keys", "137"}});
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(config.keySets().at(0).empty());
    EXPECT_FALSE(config.hasWheelUp(0));
    EXPECT_TRUE(config.hasWheelDown(0));

    press(key::LeftButton);
    press(key::Enter);
    frame();
    EXPECT_FALSE(config.isRolePressed(0));
    input.wheelTurned(-1);
    EXPECT_TRUE(config.isRolePressed(0));
}

TEST_F(InputTags, KeyConfigReplacesTheRoleWithTheListedKeys) {
    // Spaces and empty entries are skipped, "+65x" still reads as 65, and 136 becomes the wheel-up
    // flag instead of a set member.
    keyconfig({{"role", "5"}, {"keys", "13, 32,,136,+65x"}});
    EXPECT_EQ(config.keySets().at(5), (std::set<int>{13, 32, 65}));
    EXPECT_TRUE(config.hasWheelUp(5));
    EXPECT_FALSE(config.hasWheelDown(5));

    // Without keys the role is left with nothing, wheel included.
    keyconfig({{"role", " 4"}});
    EXPECT_TRUE(config.keySets().at(4).empty());
    EXPECT_FALSE(config.hasWheelUp(4));
    EXPECT_FALSE(config.hasWheelDown(4));
    EXPECT_TRUE(errors.empty());
}

TEST_F(InputTags, MouseMovesTheCursorToTheClientPointOfAGamePoint) {
    struct Case {
        float scale, offsetX, offsetY;
        std::string left, top;
        TPoint<int> client;
    };
    // The client point is game / scale + offset, floored: 3 / 2 + 80.5 = 82, 3 / 2 = 1.5 becomes
    // 1, -3 / 2 = -1.5 becomes -2, and 30 / 0.75 + 10 = 50, 15 / 0.75 + 20 = 40.
    const std::vector<Case> cases = {
        {1.0f, 0, 0, "100", "50", {100, 50}},
        // Game units per client pixel 0.5: the window is twice the game size.
        {0.5f, 0, 0, "100", "50", {200, 100}},
        // Side bands: the game picture starts at (80.5, 0); the result is floored.
        {2.0f, 80.5f, 0, "3", "3", {82, 1}},
        {2.0f, 0, 0, "-3", "0", {-2, 0}},
        {0.75f, 10, 20, "30", "15", {50, 40}},
    };
    for (const Case& c : cases) {
        input.setScale(c.scale);
        input.setOffset(c.offsetX, c.offsetY);
        const std::size_t moves = device.cursorMoves().size();
        mouse({{"left", c.left}, {"top", c.top}});
        ASSERT_EQ(device.cursorMoves().size(), moves + 1);
        EXPECT_EQ(device.cursorMoves().back(), c.client) << c.left << "," << c.top;
    }

    // The input reads the moved cursor from the next frame on.
    input.setScale(1.0f);
    input.setOffset(0, 0);
    mouse({{"left", "7"}, {"top", "9"}});
    frame();
    EXPECT_EQ(input.getMousePoint(), TPoint<float>(7, 9));
}

TEST_F(InputTags, MouseNeedsBothCoordinatesAndASaneScale) {
    mouse({{"left", "10"}});
    mouse({{"top", "10"}});
    input.setScale(0.0f);
    mouse({{"left", "0"}, {"top", "0"}});
    mouse({{"left", "10"}, {"top", "-10"}});
    EXPECT_TRUE(device.cursorMoves().empty());

    input.setScale(0.001f); // far off the screen: clamped, no overflow
    // 2000000000 / 0.001 is about 2e12, far past the int range, so each coordinate saturates at
    // the matching int32 bound.
    mouse({{"left", "2000000000"}, {"top", "-2000000000"}});
    ASSERT_EQ(device.cursorMoves().size(), 1u);
    EXPECT_EQ(device.cursorMoves()[0], TPoint<int>(INT32_MAX, INT32_MIN));
}

TEST_F(InputTags, MouseHideAndShow) {
    mouse({{"hide", "1"}});
    EXPECT_FALSE(device.cursorVisible());
    EXPECT_TRUE(cursor.hidden);
    mouse({{"hide", "0"}});
    EXPECT_TRUE(device.cursorVisible());
    EXPECT_FALSE(cursor.hidden);
    mouse({{"hide", ""}}); // anything but "0" hides
    EXPECT_FALSE(device.cursorVisible());
    EXPECT_TRUE(cursor.hidden);
}

TEST_F(InputTags, AutoHideHidesAfterTheDelayAndAMoveBringsTheCursorBack) {
    mouse({{"autohide", "1000"}});
    // The delay comes from the tag and the last move time is set to the fixture's clock, so hiding
    // is measured from here.
    EXPECT_EQ(cursor.autoHideDelay, 1000);
    EXPECT_EQ(cursor.lastMoveTime, now);

    cursor.frame(now + 999, device);
    EXPECT_TRUE(device.cursorVisible());
    cursor.frame(now + 1000, device);
    EXPECT_FALSE(device.cursorVisible());

    // A move shows the cursor and restarts the delay from +1200, so the next hide comes at exactly
    // +2200 and not a millisecond before.
    cursor.mouseMoved(now + 1200, device);
    EXPECT_TRUE(device.cursorVisible());
    cursor.frame(now + 2199, device);
    EXPECT_TRUE(device.cursorVisible());
    cursor.frame(now + 2200, device);
    EXPECT_FALSE(device.cursorVisible());

    // Switching auto-hide off shows the cursor; moves then leave it alone.
    mouse({{"autohide", "0"}});
    EXPECT_TRUE(device.cursorVisible());
    cursor.frame(now + 100000, device);
    EXPECT_TRUE(device.cursorVisible());
}

TEST_F(InputTags, MoveDoesNotUndoAHideRequestedByTheScript) {
    mouse({{"autohide", "500"}});
    cursor.frame(now + 600, device); // auto-hidden
    mouse({{"hide", "1"}});
    // The script's hide is kept in cursor.hidden, and while it is set a move does not bring the
    // cursor back.
    cursor.mouseMoved(now + 700, device);
    EXPECT_FALSE(device.cursorVisible());
}
