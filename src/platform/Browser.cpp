/*
 * Checks a script-given address against a short list of allowed schemes and, when it passes, hands
 * it to xdg-open through startProgram without waiting; a refusal or a start error comes back as
 * text.
 */
#include "platform/Browser.h"

#include <algorithm>
#include <cctype>

#include "platform/Process.h"

namespace kadrell {

namespace {

bool startsWithNoCase(const std::string& text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return a == std::tolower(static_cast<unsigned char>(b));
           });
}

} // namespace

std::string browserRefusal(const std::string& url) {
    if (url.empty()) return "the address is empty";
    // A control character could end the argument early in the opener's own scripts.
    if (std::any_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        return "the address holds control characters";
    for (std::string_view scheme : {"http://", "https://", "mailto:"})
        if (startsWithNoCase(url, scheme)) return {};
    return "only http, https and mailto addresses are opened";
}

std::string openInBrowser(const std::string& url) {
    if (std::string refusal = browserRefusal(url); !refusal.empty()) return refusal;
    return startProgram({"xdg-open", url}, false);
}

} // namespace kadrell
