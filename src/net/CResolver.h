#pragma once
// Name resolution off the calling thread: getaddrinfo may take seconds, and the frame loop
// must never wait on it. The lookup runs on a detached thread that owns its shared result,
// so dropping a resolver never waits either.
#include <netdb.h>

#include <cstdint>
#include <memory>
#include <string>

namespace kadrell {

class CResolver {
public:
    // Starts resolving host:port for a TCP connection. Numeric addresses are answered at once.
    CResolver(const std::string& host, uint16_t port);

    bool done() const;
    // Once done: the addresses (null on failure) and getaddrinfo's error code (0 on success).
    const addrinfo* addresses() const;
    int error() const;

private:
    struct Lookup;
    std::shared_ptr<Lookup> m_lookup;
};

} // namespace kadrell
