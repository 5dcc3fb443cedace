#pragma once
// The engine's key configuration with the default bindings of the seventeen roles. Save data
// stores keySets() and restores them through setKeySets().
#include "input/CKeyConfig.h"

namespace kadrell {

class CKadrellKeyConfig : public CKeyConfig {
  public:
    enum Role : int {
        RoleDecide = 0,
        RoleRightClickOpen = 1,
        RoleRightClickLeave = 2,
        RoleHide = 3,
        RoleHideLeave = 4,
        RoleBacklogOpen = 5,
        RoleBacklogLeave = 6,
        RoleBacklogBack = 7,
        RoleBacklogForward = 8,
        RoleAutoModeOn = 9,
        RoleAutoModeOff = 10,         // while the decide keys may end auto mode
        RoleAutoModeOffNoDecide = 11, // otherwise
        RoleCommandSkipOn = 12,
        RoleCommandSkipOff = 13,
        RoleControlSkip = kControlSkipRole,
        RoleAvoidOn = 15,
        RoleAvoidOff = 16,
    };
    static constexpr int kRoleCount = 17;

    explicit CKadrellKeyConfig(CInputBase& input);

    // Puts back the bindings a new engine starts with.
    void setDefaults();
};

} // namespace kadrell
