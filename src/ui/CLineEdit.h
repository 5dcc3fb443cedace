#pragma once
// One line of editable UTF-8 text with a cursor and a selection, moved and edited by keys the
// way a desktop edit box is: left and right by characters, Home and End, Backspace and Delete,
// Shift to select, typing and pasting over the selection.
#include <cstddef>
#include <string>

namespace kadrell {

class CLineEdit {
  public:
    // Script key codes of the editing keys.
    static constexpr int kBackspace = 8;
    static constexpr int kEnd = 35;
    static constexpr int kHome = 36;
    static constexpr int kLeft = 37;
    static constexpr int kRight = 39;
    static constexpr int kDelete = 46;
    static constexpr int kA = 65;

    void setText(std::string utf8);
    const std::string& text() const { return m_text; }
    // Byte offsets into the text; the selection runs between the anchor and the cursor.
    std::size_t cursor() const { return m_cursor; }
    std::size_t selectionStart() const;
    std::size_t selectionEnd() const;
    bool hasSelection() const { return m_anchor != m_cursor; }

    // Inserts at the cursor, replacing the selection. Line breaks and other control
    // characters are dropped: the line stays one line.
    void insert(const std::string& utf8);
    // True when the key edited or moved something.
    bool key(int code, bool shift, bool control);

  private:
    void moveTo(std::size_t pos, bool select);
    void eraseSelection();

    std::string m_text;
    std::size_t m_cursor = 0;
    std::size_t m_anchor = 0;
};

} // namespace kadrell
