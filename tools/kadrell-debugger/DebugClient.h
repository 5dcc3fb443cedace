#pragma once
// Asks a game's debug server on this machine: one request per connection, waiting a few
// seconds at most for the answer.
#include <cstdint>
#include <string>

namespace kadrell {

struct DebugAnswer {
    bool ok = false;
    std::string status; // "200", "404", …
    std::string body;   // or what went wrong when not ok
};

// `token`, when not empty, goes in the header that requests which change the game must carry.
DebugAnswer askDebugServer(uint16_t port, const std::string& method, const std::string& path,
                           const std::string& body = std::string(), const std::string& token = std::string());

} // namespace kadrell
