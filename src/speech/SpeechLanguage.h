#pragma once
// The language a game is read in: LANGUAGE= of system.ini, else the one its character set
// implies (Shift_JIS is Japanese); empty leaves the speech service's own choice.
#include <string>

namespace kadrell {

std::string speechLanguage(const std::string& languageSetting, const std::string& charset);

} // namespace kadrell
