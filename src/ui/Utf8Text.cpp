#include "ui/Utf8Text.h"

#include "core/Encoding.h"

namespace kadrell {

namespace {
bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
} // namespace

std::size_t previousCharacter(std::string_view utf8, std::size_t pos) {
    if (pos > utf8.size()) pos = utf8.size();
    if (pos == 0) return 0;
    std::size_t start = pos - 1;
    // At most three continuation bytes belong to one character.
    for (int i = 0; i < 3 && start > 0 && isContinuation(utf8[start]); ++i) --start;
    // A stray run of continuation bytes is taken one byte at a time.
    if (nextCharacter(utf8, start) != pos) return pos - 1;
    return start;
}

std::size_t nextCharacter(std::string_view utf8, std::size_t pos) {
    if (pos >= utf8.size()) return utf8.size();
    return pos + characterLengthAt(TextEncoding::Utf8, utf8, pos);
}

void removeLastCharacter(std::string& utf8) { utf8.resize(previousCharacter(utf8, utf8.size())); }

std::string firstCharacters(std::string_view utf8, std::size_t count) {
    std::size_t end = 0;
    for (std::size_t i = 0; i < count && end < utf8.size(); ++i) end = nextCharacter(utf8, end);
    return std::string(utf8.substr(0, end));
}

} // namespace kadrell
