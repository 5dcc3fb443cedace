/*
 * Checks the role bindings of a key config built over the fixture's input: each role's default key
 * set and wheel flags, when a role fires, how wheel notches are shared, and what loading key sets
 * keeps. isRolePressed answers in the frame a bound key goes down and refuses Alt+Enter,
 * isRoleTriggered skips that refusal, and isControlSkipHeld follows held keys. Wheel bindings live
 * in per-role flags, and a notch is consumed by the first role query that sees it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "InputFixture.h"
#include "input/CKadrellKeyConfig.h"

using namespace kadrell;
using kadrell::test::InputFixture;

namespace {

class KeyConfig : public InputFixture {
  protected:
    // One physical press: down in this frame, released for the next.
    void click(int code) {
        press(code);
        frame();
    }

    CKadrellKeyConfig config{input};
};

struct DefaultRole {
    int role;
    std::set<int> keys;
    bool wheelUp, wheelDown;
};

} // namespace

TEST_F(KeyConfig, DefaultBindings) {
    const std::set<int> anyKey = {1,  2,   13,  16,  17,  27,  32,  38, 40,
                                  65, 139, 140, 143, 151, 152, 153, 154};
    std::set<int> anyButDecide = anyKey;
    anyButDecide.erase(1);
    anyButDecide.erase(13);
    const std::vector<DefaultRole> expected = {
        {0, {1, 13}, false, true},       {1, {2, 27, 139}, false, false},
        {2, {2, 27, 139}, false, false}, {3, {32, 154}, false, false},
        {4, anyKey, true, true},         {5, {38, 151}, true, false},
        {6, {2, 27, 139}, false, false}, {7, {38, 151}, true, false},
        {8, {40, 153}, false, true},     {9, {65, 143}, false, false},
        {10, anyKey, true, true},        {11, anyButDecide, true, false},
        {12, {16, 152}, false, false},   {13, anyKey, true, true},
        {14, {17, 140}, false, false},   {15, {}, false, false},
        {16, {}, false, false},
    };
    for (const DefaultRole& r : expected) {
        SCOPED_TRACE(testing::Message() << "role " << r.role);
        const auto it = config.keySets().find(r.role);
        // A role absent from the map compares as an empty set, so roles 15 and 16 pass whether or
        // not they have an entry.
        EXPECT_EQ(it == config.keySets().end() ? std::set<int>{} : it->second, r.keys);
        EXPECT_EQ(config.hasWheelUp(r.role), r.wheelUp);
        EXPECT_EQ(config.hasWheelDown(r.role), r.wheelDown);
    }
    // The wheel codes live only in the flags.
    for (const auto& [role, keys] : config.keySets()) {
        // Even roles with wheel flags, such as 0 and 4, never hold the wheel codes in their sets.
        EXPECT_EQ(keys.count(key::WheelUp), 0u);
        EXPECT_EQ(keys.count(key::WheelDown), 0u);
    }
}

TEST_F(KeyConfig, RoleFiresOnAnyOfItsKeysOnlyInThePressFrame) {
    click(key::Escape);
    EXPECT_TRUE(config.isRolePressed(CKadrellKeyConfig::RoleRightClickOpen));
    EXPECT_TRUE(config.isRolePressed(CKadrellKeyConfig::RoleBacklogLeave));
    EXPECT_FALSE(config.isRolePressed(CKadrellKeyConfig::RoleDecide));
    frame(); // still held
    EXPECT_FALSE(config.isRolePressed(CKadrellKeyConfig::RoleRightClickOpen));
    EXPECT_FALSE(config.isRoleTriggered(42)); // a role nobody configured
}

TEST_F(KeyConfig, WheelNotchGoesToTheFirstRoleThatAsks) {
    input.wheelTurned(-1);
    frame();
    frame(); // unasked, the notch waits
    // Backlog forward and decide both bind wheel down; only the first to ask sees it.
    EXPECT_TRUE(config.isRoleTriggered(CKadrellKeyConfig::RoleBacklogForward));
    EXPECT_FALSE(config.isRoleTriggered(CKadrellKeyConfig::RoleDecide));

    // A role bound to both notches asks for both, so both are consumed at once.
    input.wheelTurned(1);
    input.wheelTurned(-1);
    // Hide-leave has both wheel flags, so this one query takes both the up and the down notch,
    // leaving backlog open and decide with none.
    EXPECT_TRUE(config.isRoleTriggered(CKadrellKeyConfig::RoleHideLeave));
    EXPECT_FALSE(config.isRoleTriggered(CKadrellKeyConfig::RoleBacklogOpen));
    EXPECT_FALSE(config.isRoleTriggered(CKadrellKeyConfig::RoleDecide));
}

TEST_F(KeyConfig, AltEnterNeverDecidesEvenWithAClickInTheSameFrame) {
    press(key::Alt);
    frame();
    press(key::Enter);
    press(key::LeftButton);
    frame();
    // Triggered ignores the Alt rule, but pressed refuses every role that binds Enter while Alt is
    // down, even though LeftButton, also bound to decide, went down in this frame.
    EXPECT_TRUE(config.isRoleTriggered(CKadrellKeyConfig::RoleDecide));
    EXPECT_FALSE(config.isRolePressed(CKadrellKeyConfig::RoleDecide));
    EXPECT_FALSE(config.isRolePressed(CKadrellKeyConfig::RoleHideLeave));
    // Roles without Enter are not affected by Alt.
    config.clearRole(CKadrellKeyConfig::RoleAvoidOn);
    config.addKey(CKadrellKeyConfig::RoleAvoidOn, key::LeftButton);
    EXPECT_TRUE(config.isRolePressed(CKadrellKeyConfig::RoleAvoidOn));

    // Alt released: Enter decides again.
    release(key::Alt);
    release(key::Enter);
    release(key::LeftButton);
    // Two frames take the released keys through up edge to up, so the Enter click below is a fresh
    // down edge.
    frame();
    frame();
    click(key::Enter);
    EXPECT_TRUE(config.isRolePressed(CKadrellKeyConfig::RoleDecide));
}

TEST_F(KeyConfig, TouchTapDecidesOnRelease) {
    // An injected down gives state 1 without a decide, so the role waits for the injected up.
    input.injectKey(key::LeftButton, true);
    frame();
    EXPECT_FALSE(config.isRolePressed(CKadrellKeyConfig::RoleDecide));
    frame();
    EXPECT_FALSE(config.isRolePressed(CKadrellKeyConfig::RoleDecide));
    input.injectKey(key::LeftButton, false);
    frame();
    EXPECT_TRUE(config.isRolePressed(CKadrellKeyConfig::RoleDecide));
    frame();
    EXPECT_FALSE(config.isRolePressed(CKadrellKeyConfig::RoleDecide));
}

TEST_F(KeyConfig, ControlSkipFollowsItsKeysWhileHeld) {
    EXPECT_FALSE(config.isControlSkipHeld());
    press(key::Control);
    for (int i = 0; i < 3; ++i) {
        frame(300);
        EXPECT_TRUE(config.isControlSkipHeld()) << i;
    }
    release(key::Control);
    frame();
    EXPECT_FALSE(config.isControlSkipHeld());

    // The injected hold reaches the held state on the second frame and counts as held for control
    // skip.
    input.injectKey(key::ThreeFingers, true); // three fingers held
    frame();
    frame();
    EXPECT_TRUE(config.isControlSkipHeld());

    // A wheel binding on control skip reads the pending notch as held, once.
    config.addKey(CKeyConfig::kControlSkipRole, key::WheelUp);
    input.resetKey(key::ThreeFingers);
    frame();
    input.wheelTurned(1);
    EXPECT_TRUE(config.isControlSkipHeld());
    EXPECT_FALSE(config.isControlSkipHeld());
}

TEST_F(KeyConfig, LoadedKeySetsKeepTheWheelBindingsInEffect) {
    config.clearRole(CKadrellKeyConfig::RoleDecide); // wheel-down binding gone
    config.addKey(CKadrellKeyConfig::RoleBacklogOpen, key::WheelDown);
    // setKeySets replaces only the key sets; the wheel flags stay as they were, so decide keeps
    // the wheel-down loss from clearRole and backlog open keeps wheel up plus the added wheel
    // down.
    config.setKeySets({{CKadrellKeyConfig::RoleDecide, {key::Space}}});

    EXPECT_FALSE(config.hasWheelDown(CKadrellKeyConfig::RoleDecide));
    EXPECT_TRUE(config.hasWheelUp(CKadrellKeyConfig::RoleBacklogOpen));
    EXPECT_TRUE(config.hasWheelDown(CKadrellKeyConfig::RoleBacklogOpen));
    EXPECT_EQ(config.keySets().count(CKadrellKeyConfig::RoleBacklogOpen), 0u);

    click(key::Space);
    EXPECT_TRUE(config.isRolePressed(CKadrellKeyConfig::RoleDecide));
    input.wheelTurned(-1);
    EXPECT_TRUE(config.isRolePressed(CKadrellKeyConfig::RoleBacklogOpen));
}
