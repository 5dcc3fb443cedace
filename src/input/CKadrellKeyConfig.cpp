/*
 * Fills a fresh key configuration with the engine's default bindings. The constructor runs
 * setDefaults once the base holds the input. setDefaults empties both maps and rebinds every role
 * through addKey, so the wheel codes in a list become wheel flags, not set members.
 */
#include "input/CKadrellKeyConfig.h"

#include <initializer_list>

namespace kadrell {

CKadrellKeyConfig::CKadrellKeyConfig(CInputBase& input) : CKeyConfig(input) {
    setDefaults();
}

void CKadrellKeyConfig::setDefaults() {
    using namespace key;
    m_keys.clear();
    m_wheels.clear();
    const auto bind = [this](int role, std::initializer_list<int> codes) {
        for (int code : codes)
            addKey(role, code);
    };
    // Every key that ends the hidden state, auto mode or command skip.
    const std::initializer_list<int> anyKey = {
        LeftButton, Enter,      RightButton,  Escape,     Space,     ArrowUp, ArrowDown,
        A,          Shift,      Control,      TwoFingers, FlickLeft, FlickUp, FlickDown,
        TouchHold,  FlickRight, ThreeFingers, WheelUp,    WheelDown};
    const std::initializer_list<int> leave = {RightButton, Escape, TwoFingers};

    bind(RoleDecide, {LeftButton, Enter, WheelDown});
    bind(RoleRightClickOpen, leave);
    bind(RoleRightClickLeave, leave);
    bind(RoleHide, {Space, FlickLeft});
    bind(RoleHideLeave, anyKey);
    bind(RoleBacklogOpen, {ArrowUp, FlickUp, WheelUp});
    bind(RoleBacklogLeave, leave);
    bind(RoleBacklogBack, {ArrowUp, FlickUp, WheelUp});
    bind(RoleBacklogForward, {ArrowDown, FlickDown, WheelDown});
    bind(RoleAutoModeOn, {A, TouchHold});
    bind(RoleAutoModeOff, anyKey);
    // The no-decide variant of auto-mode-off gets anyKey minus the three decide keys: for example
    // it keeps Space and WheelUp but not WheelDown.
    for (int code : anyKey)
        if (code != LeftButton && code != Enter && code != WheelDown)
            addKey(RoleAutoModeOffNoDecide, code);
    bind(RoleCommandSkipOn, {Shift, FlickRight});
    bind(RoleCommandSkipOff, anyKey);
    // This is role 14, which isControlSkipHeld polls as held keys rather than as decide presses.
    bind(RoleControlSkip, {Control, ThreeFingers});
    // Avoid on/off have no default keys.
}

} // namespace kadrell
