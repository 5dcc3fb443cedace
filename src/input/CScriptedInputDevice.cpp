/*
 * Keeps scripted device state that the input reads back. setKeyDown and setPadConnected write it,
 * readPadKeys reports it with the pending release and the failure countdown applied, and every
 * cursor move is logged.
 */
#include "input/CScriptedInputDevice.h"

namespace kadrell {

void CScriptedInputDevice::setKeyDown(int code, bool down) {
    if (code >= 0 && code < kVirtualKeyCount) {
        m_keys[code] = down;
    } else if (code >= kPadKeyFirst && code < kKeyCodeCount) {
        // Pressing a pad key also cancels any pending release reading.
        m_padConnected = true;
        m_releasePad = false;
        m_padKeys[code - kPadKeyFirst] = down;
    }
}

void CScriptedInputDevice::setPadConnected(bool connected) {
    // A release reading is owed only when a connected pad is unplugged; the keys are cleared on
    // both plugging and unplugging.
    m_releasePad = m_padConnected && !connected;
    m_padConnected = connected;
    m_padKeys.fill(false);
}

bool CScriptedInputDevice::isKeyDown(int virtualKey) const {
    return virtualKey >= 0 && virtualKey < kVirtualKeyCount && m_keys[virtualKey];
}

bool CScriptedInputDevice::readPadKeys(PadKeys& keys) {
    if (!m_padConnected) {
        if (!m_releasePad) return false;
        m_releasePad = false;
        keys.fill(false);
        return true;
    }
    if (m_failedReads > 0) {
        --m_failedReads;
        return false;
    }
    keys = m_padKeys;
    return true;
}

void CScriptedInputDevice::moveCursorToClient(int x, int y) {
    m_cursor = {x, y};
    m_cursorMoves.push_back(m_cursor);
}

} // namespace kadrell
