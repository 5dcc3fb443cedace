#include "speech/SpeechLanguage.h"

#include <algorithm>
#include <cctype>

namespace kadrell {

std::string speechLanguage(const std::string& languageSetting, const std::string& charset) {
    std::string language = languageSetting;
    // "ja_JP", "JA" and "ja-jp" all name the same language for both speech services.
    std::transform(language.begin(), language.end(), language.begin(), [](unsigned char c) {
        return c == '_' ? '-' : static_cast<char>(std::tolower(c));
    });
    language.erase(std::remove_if(language.begin(), language.end(),
                                  [](unsigned char c) { return std::isspace(c) != 0; }),
                   language.end());
    if (!language.empty()) return language;
    // The engine reads every character set but UTF-8 as Shift_JIS: a Japanese game.
    if (charset != "UTF-8") return "ja";
    return {};
}

} // namespace kadrell
