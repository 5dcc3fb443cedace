#pragma once
// Who may talk to the debug server. Listening on loopback keeps other machines out but not
// web pages: a page in the player's browser can send requests to 127.0.0.1, and through DNS
// rebinding even read answers. So a request must name this server in its Host header, must
// not come from a page of another origin, and must carry the run's token to change the game
// or run code. The token travels in a header of our own, which a browser sends cross-origin
// only after a preflight that this server never grants.
#include <cstdint>
#include <optional>
#include <string>

namespace kadrell {

class DebugAccess {
  public:
    // The header that carries the token.
    static constexpr const char* kTokenHeader = "X-Kadrell-Token";

    DebugAccess(uint16_t port, std::string token) : m_port(port), m_token(std::move(token)) {}

    // A fresh token of 128 bits from the kernel's random source, as 32 hex digits; nothing
    // when the kernel gives no random bytes.
    static std::optional<std::string> newToken();

    // "127.0.0.1:PORT", "localhost:PORT" or "[::1]:PORT" (letters in any case).
    bool hostAllowed(const std::string& host) const;
    // No Origin, or "http://" followed by one of the allowed hosts.
    bool originAllowed(const std::optional<std::string>& origin) const;
    // The browser's own word on where a request comes from: none (older browsers, other
    // clients), "same-origin" or "none" (an address typed by the user) pass.
    static bool fetchSiteAllowed(const std::optional<std::string>& site);
    // The presented token equals the run's, compared in constant time.
    bool tokenMatches(const std::optional<std::string>& presented) const;

    uint16_t port() const { return m_port; }
    const std::string& token() const { return m_token; }

  private:
    uint16_t m_port;
    std::string m_token;
};

} // namespace kadrell
