/*
 * Stores role bindings and answers role queries by asking the input about each bound code. addKey
 * and clearRole edit the two maps. The three queries share anyFires, which tries the wheel flags
 * first and then the key set, and differ only in which input question they pass.
 */
#include "input/CKeyConfig.h"

namespace kadrell {

void CKeyConfig::addKey(int role, int code) {
    if (code == key::WheelUp)
        m_wheels[role].up = true;
    else if (code == key::WheelDown)
        m_wheels[role].down = true;
    else
        m_keys[role].insert(code);
}

void CKeyConfig::clearRole(int role) {
    // Keep an empty entry: the role stays configured, with nothing bound.
    m_keys[role].clear();
    m_wheels.erase(role);
}

bool CKeyConfig::hasWheelUp(int role) const {
    const auto it = m_wheels.find(role);
    return it != m_wheels.end() && it->second.up;
}

bool CKeyConfig::hasWheelDown(int role) const {
    const auto it = m_wheels.find(role);
    return it != m_wheels.end() && it->second.down;
}

template <typename Query> bool CKeyConfig::anyFires(int role, Query query) {
    if (const auto wheel = m_wheels.find(role); wheel != m_wheels.end()) {
        // Both bound notches are asked (and so consumed) before the answer is known.
        bool fired = false;
        // The query sits on the left of ||, so short-circuiting never skips it.
        if (wheel->second.up) fired = query(key::WheelUp) || fired;
        if (wheel->second.down) fired = query(key::WheelDown) || fired;
        if (fired) return true;
    }
    const auto keys = m_keys.find(role);
    if (keys == m_keys.end()) return false;
    // The set is ordered, so keys are asked in ascending code order and the scan stops at the
    // first one that fires.
    for (int code : keys->second)
        if (query(code)) return true;
    return false;
}

bool CKeyConfig::isRoleTriggered(int role) {
    return anyFires(role, [this](int code) { return m_input.isDecide(code); });
}

bool CKeyConfig::isRolePressed(int role) {
    if (!isRoleTriggered(role)) return false;
    const auto keys = m_keys.find(role);
    const bool hasEnter = keys != m_keys.end() && keys->second.count(key::Enter) != 0;
    // For example, for a role bound to Enter and 1, holding Alt while Enter is decided makes the
    // whole role read as not pressed.
    return !(hasEnter && m_input.isDown(key::Alt) && m_input.isDecide(key::Enter));
}

bool CKeyConfig::isControlSkipHeld() {
    return anyFires(kControlSkipRole, [this](int code) { return m_input.isDown(code); });
}

} // namespace kadrell
