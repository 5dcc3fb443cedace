#pragma once
// Roles (decide, open the backlog, skip, ...) mapped to sets of key codes. The engine asks for
// roles, never for keys, so players and scripts can rebind them. A role's wheel bindings are
// flags beside its key set: only the set is saved with the system data.
#include <map>
#include <set>

#include "input/CInputBase.h"

namespace kadrell {

class CKeyConfig {
  public:
    using KeySets = std::map<int, std::set<int>>;

    static constexpr int kControlSkipRole = 14;

    // The input must outlive the configuration (the engine owns both).
    explicit CKeyConfig(CInputBase& input) : m_input(input) {}
    virtual ~CKeyConfig() = default;

    // 136 and 137 bind the wheel notches; any other code joins the role's set.
    void addKey(int role, int code);
    // Leaves the role with no keys and no wheel binding.
    void clearRole(int role);

    // A wheel notch the role is bound to, or the first of its keys in ascending order, decides.
    bool isRoleTriggered(int role);
    // isRoleTriggered, except that Alt+Enter never counts for a role that has Enter (it
    // switches between window and full screen).
    bool isRolePressed(int role);
    // Control skip follows its keys while they are held.
    bool isControlSkipHeld();

    const KeySets& keySets() const { return m_keys; }
    // Replaces every role's key set (loading system data); the wheel bindings stay.
    void setKeySets(KeySets keys) { m_keys = std::move(keys); }
    bool hasWheelUp(int role) const;
    bool hasWheelDown(int role) const;

  protected:
    struct WheelBinding {
        bool up = false;
        bool down = false;
    };

    template <typename Query> bool anyFires(int role, Query query);

    CInputBase& m_input;
    KeySets m_keys;
    std::map<int, WheelBinding> m_wheels;
};

} // namespace kadrell
