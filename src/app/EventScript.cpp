/*
 * Reads a text script of timed input events into a map from frame number to that frame's events,
 * which at() hands out for replay. Each line holds a frame, a kind and the kind's arguments. The
 * first malformed line stops parsing and writes its line number and reason into error. A click
 * expands into a move and a press in its own frame and a release in the next frame.
 */
#include "app/EventScript.h"

#include <charconv>
#include <sstream>

namespace kadrell {

namespace {

bool parseNumber(const std::string& text, long long& value) {
    const char* begin = text.data();
    // One leading '+' is skipped; from_chars reads a '-' itself.
    if (!text.empty() && text[0] == '+') ++begin;
    auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
    // The whole text must be consumed, with at least one character read after the sign, so "+"
    // alone and "12x" both fail.
    return error == std::errc() && end == text.data() + text.size() && begin != end;
}

} // namespace

const std::vector<InputEvent>& CEventScript::at(uint64_t frame) const {
    // Frames without events all share one static empty list, so the returned reference stays
    // valid.
    static const std::vector<InputEvent> none;
    auto it = m_events.find(frame);
    return it == m_events.end() ? none : it->second;
}

std::optional<CEventScript> CEventScript::parse(const std::string& text, std::string& error) {
    CEventScript script;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        // A trailing carriage return is dropped, so files with CRLF line endings parse.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string frameText, kind;
        // Blank lines and lines whose first word begins with '#' are skipped without error; the
        // line number still advances.
        if (!(words >> frameText) || frameText[0] == '#') continue;
        auto fail = [&](const std::string& why) {
            error = "events line " + std::to_string(number) + ": " + why;
            return std::nullopt;
        };
        long long frame = 0;
        if (!parseNumber(frameText, frame) || frame < 0) return fail("a frame number comes first");
        if (!(words >> kind)) return fail("an event kind must follow the frame");
        std::vector<std::string> arguments;
        for (std::string word; words >> word;) arguments.push_back(word);
        std::vector<long long> numbers;
        bool allNumbers = true;
        for (const std::string& argument : arguments) {
            long long value = 0;
            // Every argument is tried; one non-number clears allNumbers, and the numeric kinds
            // then fail.
            allNumbers = parseNumber(argument, value) && allNumbers;
            numbers.push_back(value);
        }
        auto numeric = [&](std::size_t count) { return allNumbers && arguments.size() == count; };
        // The frame's list is created before the kind is checked; a failure discards the whole
        // script anyway.
        auto& at = script.m_events[static_cast<uint64_t>(frame)];
        InputEvent event;
        if (kind == "down" || kind == "up") {
            if (!numeric(1) || numbers[0] < 0 || numbers[0] > 319) return fail("needs a key code 0-319");
            event.kind = kind == "down" ? InputEvent::Kind::KeyDown : InputEvent::Kind::KeyUp;
            event.code = static_cast<int>(numbers[0]);
            at.push_back(event);
        } else if (kind == "move" || kind == "click") {
            if (!numeric(2)) return fail("needs X and Y");
            event.kind = InputEvent::Kind::Move;
            event.x = static_cast<int>(numbers[0]);
            event.y = static_cast<int>(numbers[1]);
            at.push_back(event);
            if (kind == "click") {
                // The press and release both use code 1 at the move's point, with the release one
                // frame later.
                at.push_back({InputEvent::Kind::KeyDown, 1, event.x, event.y, {}});
                script.m_events[static_cast<uint64_t>(frame) + 1].push_back(
                    {InputEvent::Kind::KeyUp, 1, event.x, event.y, {}});
            }
        } else if (kind == "wheel") {
            if (!numeric(1) || (numbers[0] != 1 && numbers[0] != -1)) return fail("needs +1 or -1");
            event.kind = InputEvent::Kind::Wheel;
            event.code = static_cast<int>(numbers[0]);
            at.push_back(event);
        } else if (kind == "text") {
            // The text is the raw line after the first "text" and one separator character, so
            // inner spaces are kept. Any extra separator spaces stay at its start, and a line with
            // nothing after the kind gives empty text.
            const std::size_t start = line.find("text") + 5;
            event.kind = InputEvent::Kind::Text;
            event.text = start < line.size() ? line.substr(start) : std::string();
            at.push_back(event);
        } else if (kind == "close") {
            if (!arguments.empty()) return fail("close takes nothing");
            event.kind = InputEvent::Kind::Close;
            at.push_back(event);
        } else {
            return fail("unknown event \"" + kind + "\"");
        }
    }
    return script;
}

} // namespace kadrell
