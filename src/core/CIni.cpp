/*
 * Parses ini text with a byte-level state machine that respects the configured text encoding, and
 * stores each section as a key-to-value map. parse() moves through line-start, section-name, key,
 * value and comment states. Each '[' and the end of the text commit the section collected so far.
 * The getters look values up through section() and return them as strings, integers or booleans,
 * with fallbacks.
 */
#include "core/CIni.h"

#include "core/IntegerReading.h"

namespace kadrell {

namespace {

// Strips spaces, tabs, CR and LF from both ends; an all-blank text becomes empty.
std::string trimmed(const std::string& text) {
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

} // namespace

void CIni::parse(std::string_view text) {
    enum class State { LineStart, SectionName, Key, Value, Comment };
    State state = State::LineStart;
    std::string sectionName, key, value;
    Section section;
    // Set once a key has begun, so that a last pair without a closing newline is still stored at
    // the end.
    bool keyPending = false;

    auto storePair = [&] {
        section[trimmed(key)] = trimmed(value);
        key.clear();
        value.clear();
        keyPending = false;
    };
    auto closeSection = [&] {
        // Assigning replaces any earlier section of the same name whole; pairs before the first
        // header are kept under the empty section name.
        m_sections[sectionName] = std::move(section);
        section.clear();
    };

    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const std::size_t length = characterLengthAt(m_encoding, text, i);
        // Trail bytes are appended to whatever is being collected, so a Shift_JIS trail byte equal
        // to '\\' or ']' never escapes or ends anything.
        if (length > 1) { // a multibyte character never acts as syntax
            const std::string_view character = text.substr(i, length);
            switch (state) {
            case State::LineStart:
                key.assign(character);
                keyPending = true;
                state = State::Key;
                break;
            case State::SectionName: sectionName.append(character); break;
            case State::Key: key.append(character); break;
            case State::Value: value.append(character); break;
            case State::Comment: break;
            }
            i += length;
            continue;
        }
        ++i;
        switch (state) {
        case State::LineStart:
            // Blank lines and leading blanks are skipped; ';' starts a comment only here, at the
            // start of a line.
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') break;
            if (c == ';') {
                state = State::Comment;
            } else if (c == '[') {
                closeSection();
                sectionName.clear();
                state = State::SectionName;
            } else {
                key.assign(1, c);
                keyPending = true;
                state = State::Key;
            }
            break;
        case State::SectionName:
        case State::Key: {
            std::string& target = state == State::Key ? key : sectionName;
            if (state == State::SectionName && c == ']') {
                state = State::LineStart;
            } else if (state == State::Key && c == '=') {
                state = State::Value;
            } else if (c == '\r') {
            } else if (c == '\\') {
                // A backslash takes the next byte literally into the key or section name, so '\\='
                // puts '=' in a key; values have no escapes.
                if (i >= text.size()) { // a trailing escape ends the document
                    i = text.size();
                    break;
                }
                target.push_back(text[i++]);
            } else {
                target.push_back(c);
            }
            break;
        }
        case State::Value:
            // A value runs to the end of the line with CR dropped. Key and value are trimmed when
            // stored, so 'a = 1 ' becomes a -> 1.
            if (c == '\n') {
                storePair();
                state = State::LineStart;
            } else if (c != '\r') {
                value.push_back(c);
            }
            break;
        case State::Comment:
            if (c == '\n') state = State::LineStart;
            break;
        }
    }
    if (keyPending) storePair();
    closeSection();
}

const CIni::Section* CIni::section(const std::string& name) const {
    auto it = m_sections.find(name);
    return it == m_sections.end() ? nullptr : &it->second;
}

std::string CIni::getString(const std::string& sectionName, const std::string& key) const {
    if (const Section* s = section(sectionName)) {
        auto it = s->find(key);
        if (it != s->end()) return it->second;
    }
    return {};
}

std::string CIni::getString(const std::string& sectionName, const std::string& key,
                            const std::string& fallback) const {
    std::string value = getString(sectionName, key);
    // An empty stored value counts as absent.
    return value.empty() ? fallback : value;
}

int32_t CIni::getInt(const std::string& sectionName, const std::string& key,
                     int32_t fallback) const {
    const std::string value = getString(sectionName, key);
    // readInteger reads optional blanks, a sign and the leading digits, clamped to the int32
    // range: '12px' gives 12 and 'abc' gives 0.
    return value.empty() ? fallback : readInteger(value);
}

bool CIni::getBool(const std::string& sectionName, const std::string& key, bool fallback) const {
    const std::string value = getString(sectionName, key);
    // Any nonzero integer is true; a word such as 'true' reads as 0 and so gives false.
    return value.empty() ? fallback : readInteger(value) != 0;
}

} // namespace kadrell
