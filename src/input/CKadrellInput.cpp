/*
 * Lets the game force the answers for any code for one frame: overrideKey stores a status word,
 * each query answers from its bits instead of the device, and update clears all overrides after
 * advancing the keys, so an override has to be set after update.
 */
#include "input/CKadrellInput.h"

namespace kadrell {

void CKadrellInput::update(uint32_t now) {
    CInput::update(now);
    m_overrides.fill(0);
}

// An override answers on its own: no foreground test and no wheel consumption.
bool CKadrellInput::isPush(int code) {
    const uint32_t entry = overrideEntry(code);
    return entry ? (entry & kPushBit) != 0 : CInput::isPush(code);
}

bool CKadrellInput::isDown(int code) {
    const uint32_t entry = overrideEntry(code);
    return entry ? (entry & kDownBit) != 0 : CInput::isDown(code);
}

bool CKadrellInput::isDownEdge(int code) {
    const uint32_t entry = overrideEntry(code);
    return entry ? (entry & kDownEdgeBit) != 0 : CInput::isDownEdge(code);
}

bool CKadrellInput::isUpEdge(int code) {
    const uint32_t entry = overrideEntry(code);
    return entry ? (entry & kUpEdgeBit) != 0 : CInput::isUpEdge(code);
}

bool CKadrellInput::isDecide(int code) {
    const uint32_t entry = overrideEntry(code);
    return entry ? (entry & kDecideBit) != 0 : CInput::isDecide(code);
}

bool CKadrellInput::overrideKey(int code, std::optional<int> status) {
    if (code != kAllKeys && (code < 0 || code >= kKeyCodeCount)) return true;
    // The kOverridden flag keeps an entry nonzero even for status 0, which makes every query
    // answer false. No status stores 0 and restores the normal answer. A code out of range returns
    // true.
    const uint32_t entry = status ? (static_cast<uint32_t>(*status) & 0x3Fu) | kOverridden : 0;
    if (code == kAllKeys)
        m_overrides.fill(entry);
    else
        m_overrides[code] = entry;
    return false;
}

} // namespace kadrell
