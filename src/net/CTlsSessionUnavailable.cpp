// TLS in a browser: the page has no sockets of its own (CClientSocket fails before it would
// connect), so no session is ever made; these keep the socket's code the same on both builds.
#include "net/CTlsSession.h"

namespace kadrell {

namespace {
constexpr const char* kNoTls = "a game in a browser opens no connections of its own";
} // namespace

std::shared_ptr<CTlsContext> CTlsContext::forEnvironment() {
    auto context = std::make_shared<CTlsContext>();
    context->make();
    return context;
}

void CTlsContext::make() {
    m_failure = kNoTls;
    m_ready.store(true, std::memory_order_release);
}

CTlsContext::~CTlsContext() = default;

std::unique_ptr<CTlsSession> CTlsSession::Start(const CTlsContext&, int, const std::string&, Failure& failure) {
    failure = {Failure::Protocol, 0, kNoTls};
    return nullptr;
}

CTlsSession::~CTlsSession() = default;

CTlsSession::Result CTlsSession::Handshake() { return Failed; }

CTlsSession::Result CTlsSession::Write(const char*, std::size_t, std::size_t& written) {
    written = 0;
    return Failed;
}

CTlsSession::Result CTlsSession::Read(char*, std::size_t, std::size_t& read, bool& closed) {
    read = 0;
    closed = false;
    return Failed;
}

void CTlsSession::Shutdown() {}

} // namespace kadrell
