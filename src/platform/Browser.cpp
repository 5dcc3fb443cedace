#include "platform/Browser.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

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
    std::string program = "xdg-open", argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    if (const int error = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ))
        return "xdg-open could not be started: " + std::string(std::strerror(error));
    // Reaped on the side, so the engine neither waits for the browser nor leaves a zombie.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

} // namespace kadrell
