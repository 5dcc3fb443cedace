/*
 * Resolves host:port for a TCP connection. Numeric addresses are answered at once; other names go
 * to a detached thread. The resolver and that thread share one Lookup through a shared_ptr, so
 * whichever lets go last frees it along with its addresses. done() gates reading the result.
 */
#include "net/CResolver.h"

#include <atomic>
#include <system_error>
#include <thread>

namespace kadrell {

struct CResolver::Lookup {
    std::string host, service;
    addrinfo* result = nullptr;
    int error = 0;
    std::atomic<bool> done{false};

    int run(int flags) {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = flags;
        return ::getaddrinfo(host.c_str(), service.c_str(), &hints, &result);
    }
    ~Lookup() {
        if (result) ::freeaddrinfo(result);
    }
};

CResolver::CResolver(const std::string& host, uint16_t port) : m_lookup(std::make_shared<Lookup>()) {
    m_lookup->host = host;
    m_lookup->service = std::to_string(port);
    if (m_lookup->run(AI_NUMERICHOST | AI_NUMERICSERV) == 0) {
        m_lookup->done = true;
        return;
    }
    // A failed numeric attempt leaves result unspecified, so it is cleared before the second
    // lookup writes it.
    m_lookup->result = nullptr;
    auto resolve = [lookup = m_lookup] {
        lookup->error = lookup->run(AI_NUMERICSERV);
        // This release store pairs with the acquire load in done(), so result and error are
        // visible once done reads true.
        lookup->done.store(true, std::memory_order_release);
    };
    try {
        std::thread(resolve).detach();
    } catch (const std::system_error&) {
        resolve(); // no thread to be had: better a wait than no answer
    }
}

bool CResolver::done() const { return m_lookup->done.load(std::memory_order_acquire); }

const addrinfo* CResolver::addresses() const { return done() ? m_lookup->result : nullptr; }

int CResolver::error() const { return done() ? m_lookup->error : 0; }

} // namespace kadrell
