#pragma once
// Character steps through UTF-8 text, for editing typed text.
#include <cstddef>
#include <string>
#include <string_view>

namespace kadrell {

// Where the character before `pos` starts (0 at the start).
std::size_t previousCharacter(std::string_view utf8, std::size_t pos);
// Where the character after the one at `pos` starts (the size at the end).
std::size_t nextCharacter(std::string_view utf8, std::size_t pos);
// Removes the last character, however many bytes it has; nothing for an empty text.
void removeLastCharacter(std::string& utf8);
// The first `count` characters.
std::string firstCharacters(std::string_view utf8, std::size_t count);

} // namespace kadrell
