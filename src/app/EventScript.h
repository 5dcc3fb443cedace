#pragma once
// Scripted input for headless runs: one event a line, "FRAME kind arguments".
//   FRAME down CODE | FRAME up CODE        a key of the script interface
//   FRAME move X Y                         the pointer, in game pixels
//   FRAME click X Y                        move, button 1 down at FRAME, up at FRAME+1
//   FRAME wheel +1 | FRAME wheel -1        one wheel notch
//   FRAME text UTF8                        typed text
//   FRAME close                            the window's close button
// Blank lines and lines starting with '#' are ignored.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kadrell {

struct InputEvent {
    enum class Kind { KeyDown, KeyUp, Move, Wheel, Text, Close };
    Kind kind = Kind::KeyDown;
    int code = 0;     // key code, or wheel direction +1 / -1
    int x = 0, y = 0; // game pixels
    std::string text; // UTF-8
};

class CEventScript {
public:
    // Parses the text; on a malformed line, nullopt and `error` says which line and why.
    static std::optional<CEventScript> parse(const std::string& text, std::string& error);

    // The events of one frame, in file order.
    const std::vector<InputEvent>& at(uint64_t frame) const;
    bool empty() const { return m_events.empty(); }

private:
    std::map<uint64_t, std::vector<InputEvent>> m_events;
};

} // namespace kadrell
