/*
 * Keeps two byte offsets, the anchor and the cursor. Every text change goes through eraseSelection
 * and insert, which leave both at the same offset, so an edit never leaves a selection behind.
 */
#include "ui/CLineEdit.h"

#include <algorithm>

#include "ui/Utf8Text.h"

namespace kadrell {

// Going through insert drops control characters from the new text as well.
void CLineEdit::setText(std::string utf8) {
    m_text.clear();
    m_cursor = m_anchor = 0;
    insert(utf8);
}

std::size_t CLineEdit::selectionStart() const { return std::min(m_anchor, m_cursor); }
std::size_t CLineEdit::selectionEnd() const { return std::max(m_anchor, m_cursor); }

void CLineEdit::eraseSelection() {
    const std::size_t start = selectionStart();
    m_text.erase(start, selectionEnd() - start);
    m_cursor = m_anchor = start;
}

void CLineEdit::insert(const std::string& utf8) {
    std::string clean;
    clean.reserve(utf8.size());
    for (char c : utf8)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) clean.push_back(c);
    // Nothing left to insert, such as a paste of only line breaks, leaves the text and the
    // selection untouched.
    if (clean.empty()) return;
    eraseSelection();
    m_text.insert(m_cursor, clean);
    m_cursor = m_anchor = m_cursor + clean.size();
}

void CLineEdit::moveTo(std::size_t pos, bool select) {
    m_cursor = pos;
    if (!select) m_anchor = pos;
}

bool CLineEdit::key(int code, bool shift, bool control) {
    switch (code) {
    case kLeft:
        // Without Shift, a selection collapses to its start first.
        if (hasSelection() && !shift)
            moveTo(selectionStart(), false);
        else
            moveTo(previousCharacter(m_text, m_cursor), shift);
        return true;
    case kRight:
        if (hasSelection() && !shift)
            moveTo(selectionEnd(), false);
        else
            moveTo(nextCharacter(m_text, m_cursor), shift);
        return true;
    case kHome: moveTo(0, shift); return true;
    case kEnd: moveTo(m_text.size(), shift); return true;
    case kBackspace:
        // With no selection, the anchor moves one character back so that the erase removes just
        // that character. For example, "ab" with the cursor at 2 erases bytes 1 to 2, leaving "a"
        // with the cursor at 1.
        if (!hasSelection()) m_anchor = previousCharacter(m_text, m_cursor);
        eraseSelection();
        return true;
    case kDelete:
        if (!hasSelection()) m_anchor = nextCharacter(m_text, m_cursor);
        eraseSelection();
        return true;
    case kA:
        // A is an editing key only with Control, which selects the whole text: the anchor goes to
        // 0 and the cursor to the end.
        if (!control) return false;
        m_anchor = 0;
        m_cursor = m_text.size();
        return true;
    default: return false;
    }
}

} // namespace kadrell
