#include "net/debug/DebugAccess.h"

#include <cctype>
#include <cerrno>
#include <sys/random.h>

namespace kadrell {

namespace {

std::string lowerCase(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

std::optional<std::string> DebugAccess::newToken() {
    unsigned char bytes[16];
    for (std::size_t got = 0; got < sizeof bytes;) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        got += static_cast<std::size_t>(n);
    }
    static const char kHex[] = "0123456789abcdef";
    std::string token;
    for (const unsigned char byte : bytes) {
        token.push_back(kHex[byte >> 4]);
        token.push_back(kHex[byte & 15]);
    }
    return token;
}

bool DebugAccess::hostAllowed(const std::string& host) const {
    const std::string port = ":" + std::to_string(m_port);
    const std::string name = lowerCase(host);
    return name == "127.0.0.1" + port || name == "localhost" + port || name == "[::1]" + port;
}

bool DebugAccess::originAllowed(const std::optional<std::string>& origin) const {
    if (!origin) return true;
    // Browsers send "null" from sandboxed frames and local files: not this server either.
    const std::string scheme = "http://";
    return origin->compare(0, scheme.size(), scheme) == 0 &&
           hostAllowed(origin->substr(scheme.size()));
}

bool DebugAccess::fetchSiteAllowed(const std::optional<std::string>& site) {
    return !site || *site == "same-origin" || *site == "none";
}

bool DebugAccess::tokenMatches(const std::optional<std::string>& presented) const {
    if (!presented || presented->size() != m_token.size() || m_token.empty()) return false;
    // Every byte is looked at whatever the first difference, so the time of the answer does
    // not tell how much of a guess was right.
    unsigned char difference = 0;
    for (std::size_t i = 0; i < m_token.size(); ++i)
        difference |= static_cast<unsigned char>((*presented)[i] ^ m_token[i]);
    return difference == 0;
}

} // namespace kadrell
