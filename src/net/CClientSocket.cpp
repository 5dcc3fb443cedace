/*
 * Drives a polled TCP client through name lookup, a connection attempt on each resolved address in
 * turn, an optional TLS handshake, and the sending of a queue of byte strings, oldest first.
 * Pump() advances these steps as far as the socket allows, and Receive() reads one chunk once the
 * state is Connected. Most failures go through fail(), which records the location and error number
 * and then closes everything. One timeout clock, reset by madeProgress(), covers lookup,
 * connection, handshake, sending and receiving.
 */
#include "net/CClientSocket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "net/CResolver.h"
#include "net/CTlsSession.h"

namespace kadrell {

namespace {

// One receive never asks for more than this, however fast the data comes.
constexpr std::size_t kMaxReceiveCapacity = 1 << 20;

// EINTR counts as "try again": an interrupted call is retried on the next Pump or Receive instead
// of failing.
bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

} // namespace

CClientSocket::CClientSocket(std::string host, uint16_t port, bool secure)
    : m_host(std::move(host)), m_port(port), m_secure(secure), m_lastProgress(std::chrono::steady_clock::now()) {}

CClientSocket::~CClientSocket() { Close(); }

void CClientSocket::SetNonBlocking() {
    m_nonBlocking = true;
    // If no socket exists yet, openNextAddress applies the flag to each socket it creates.
    if (m_socket >= 0) ::fcntl(m_socket, F_SETFL, ::fcntl(m_socket, F_GETFL) | O_NONBLOCK);
}

void CClientSocket::queue(std::string bytes) {
    if (!bytes.empty()) m_queue.push_back(std::move(bytes));
}

std::size_t CClientSocket::PendingBytes() const {
    std::size_t total = 0;
    for (const std::string& buffer : m_queue) total += buffer.size();
    // The front buffer's already-sent bytes are subtracted: with "abcd" and "ef" queued and 3
    // bytes sent, this gives 6 - 3 = 3.
    return total - m_headSent;
}

void CClientSocket::retarget(std::string host, uint16_t port, bool secure) {
    // Close() also drops the resolver, so the next Pump looks up the new host from scratch;
    // madeProgress restarts the timeout clock.
    Close();
    m_queue.clear();
    m_headSent = 0;
    m_host = std::move(host);
    m_port = port;
    m_secure = secure;
    madeProgress();
}

void CClientSocket::Close() {
    m_resolver.reset();
    // The session is shut down while its socket is still open. Every member is checked first, so
    // calling Close twice is harmless.
    if (m_tls) {
        m_tls->Shutdown();
        m_tls.reset();
    }
    if (m_socket >= 0) {
        ::shutdown(m_socket, SHUT_RDWR);
        ::close(m_socket);
        m_socket = -1;
    }
    m_state = Closed;
}

bool CClientSocket::fail(int location, int error) {
    recordError(location, error);
    Close();
    return true;
}

bool CClientSocket::failTls(int location) {
    const CTlsSession::Failure failure = m_tls->failure();
    // The reason is kept for tlsFailureText, which prints it after the host and port.
    m_tlsFailureReason = failure.reason;
    return fail(location, failure.code);
}

bool CClientSocket::tlsFailed() const {
    switch (m_errorLocation) {
    case LocationTlsSetup:
    case LocationTlsHandshake:
    case LocationCertificate:
    case LocationTlsRecord: return true;
    default: return false;
    }
}

std::string CClientSocket::tlsFailureText() const {
    if (!tlsFailed()) return {};
    // A host containing ':' is an IPv6 literal and is bracketed so the port stays distinct: host
    // ::1, port 443 gives "[::1]:443: reason".
    const bool bracketed = m_host.find(':') != std::string::npos;
    return (bracketed ? "[" + m_host + "]" : m_host) + ":" + std::to_string(m_port) + ": " + m_tlsFailureReason;
}

// The limit counts from the last progress, not from the start, so a slow transfer that keeps
// moving never times out.
bool CClientSocket::timedOut() const { return std::chrono::steady_clock::now() - m_lastProgress > m_timeout; }

bool CClientSocket::openNextAddress() {
    const addrinfo* address = m_resolver->addresses();
    // Walks the resolved list to entry m_nextAddress: on the second attempt it is 1, which skips
    // the first address.
    for (std::size_t i = 0; address && i < m_nextAddress; ++i) address = address->ai_next;
    // Running off the end of the list reports a refused connection.
    if (!address) return fail(LocationConnect, ECONNREFUSED);
    ++m_nextAddress;
    m_socket = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
    if (m_socket < 0) return fail(LocationSocket, errno);
    if (m_nonBlocking) ::fcntl(m_socket, F_SETFL, ::fcntl(m_socket, F_GETFL) | O_NONBLOCK);
    const linger off{0, 0};
    ::setsockopt(m_socket, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    const int on = 1;
    ::setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // A non-blocking connect normally reports EINPROGRESS. Pump later learns how it ended through
    // poll and SO_ERROR.
    if (::connect(m_socket, address->ai_addr, address->ai_addrlen) == 0 || errno == EINPROGRESS) {
        m_state = Connecting;
        return false;
    }
    return connectFailed(LocationConnect, errno);
}

// A host name may stand for several addresses ("localhost" is ::1 and 127.0.0.1): the next
// one is tried before the connection counts as failed.
bool CClientSocket::connectFailed(int location, int error) {
    ::close(m_socket);
    m_socket = -1;
    m_state = Closed;
    // Here the error of this attempt is reported when no address is left, rather than
    // ECONNREFUSED.
    const addrinfo* address = m_resolver->addresses();
    for (std::size_t i = 0; address && i < m_nextAddress; ++i) address = address->ai_next;
    if (!address) return fail(location, error);
    return openNextAddress();
}

bool CClientSocket::Pump() {
#ifdef __EMSCRIPTEN__
    // A page reaches servers only through the browser's fetch, which this socket does not
    // speak: it fails before asking for a name lookup thread or a socket.
    return fail(LocationSocket, ENETUNREACH);
#endif
    // No resolver means nothing has been started yet. This call begins the lookup and resets the
    // address index and the clock.
    if (!m_resolver) {
        m_resolver = std::make_unique<CResolver>(m_host, m_port);
        // Made meanwhile, in the background like the name: its authorities take a while.
        if (m_secure) m_tlsContext = CTlsContext::forEnvironment();
        m_nextAddress = 0;
        madeProgress();
    }
    // Blocking mode checks the lookup every millisecond; non-blocking mode returns and expects
    // another Pump.
    while (!m_resolver->done()) {
        if (timedOut()) return fail(LocationResolve, ETIMEDOUT);
        if (m_nonBlocking) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!m_resolver->addresses()) return fail(LocationResolve, m_resolver->error());
    // A socket only exists once an attempt has started; after a failure, Close() also dropped the
    // resolver.
    if (m_socket < 0) {
        if (openNextAddress()) return true;
        madeProgress();
        if (m_nonBlocking) return false;
    }
    // Connecting and the handshake are only advanced inside this loop, so a Pump with nothing
    // queued never finishes connecting.
    while (!m_queue.empty()) {
        pollfd entry{m_socket, POLLOUT, 0};
        // A zero timeout makes poll only look; it never waits.
        const int ready = ::poll(&entry, 1, 0);
        if (ready < 0 && errno != EINTR) return fail(LocationSelect, errno);
        // An interrupted poll (EINTR) counts as blocked and is tried again.
        bool blocked = ready <= 0;
        if (m_state == Connecting && !m_tls && ready > 0) {
            // Writable or in error: either way the connection attempt has ended.
            int error = 0;
            socklen_t length = sizeof error;
            ::getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &error, &length);
            if (error != 0) {
                if (connectFailed(LocationAsyncConnect, error)) return true;
                blocked = true;
            } else if (m_secure && !m_tlsContext->ready()) {
                blocked = true;
            } else if (m_secure) {
                // Connected, but nothing goes out before the handshake has checked the server.
                CTlsSession::Failure failure;
                m_tls = CTlsSession::Start(*m_tlsContext, m_socket, m_host, failure);
                if (!m_tls) {
                    m_tlsFailureReason = failure.reason;
                    return fail(LocationTlsSetup, failure.code);
                }
                madeProgress();
            } else {
                m_state = Connected;
                madeProgress();
            }
        }
        // One handshake step per pass while the socket is writable.
        if (!blocked && m_state == Connecting && m_tls) {
            bool established = false;
            if (secureConnection(established)) return true;
            blocked = !established;
        }
        if (!blocked) {
            std::size_t sent = 0;
            if (sendHead(sent)) return true;
            if (sent > 0) {
                madeProgress();
                m_headSent += sent;
                // Partial writes keep their offset: a 10-byte buffer sent as 4 and then 6 bytes is
                // only removed after the second send.
                if (m_headSent == m_queue.front().size()) {
                    m_queue.pop_front();
                    m_headSent = 0;
                }
                // After progress, sending resumes at once without checking the timeout.
                continue;
            }
        }
        // This point is only reached when nothing was sent this pass.
        if (timedOut()) return fail(LocationSendTimeout, ETIMEDOUT);
        if (m_nonBlocking) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

bool CClientSocket::secureConnection(bool& established) {
    // Again means the handshake needs more socket traffic, so a later Pump calls this again.
    switch (m_tls->Handshake()) {
    case CTlsSession::Done:
        m_state = Connected;
        madeProgress();
        established = true;
        return false;
    case CTlsSession::Failed:
        return failTls(m_tls->failure().kind == CTlsSession::Failure::Certificate ? LocationCertificate
                                                                                  : LocationTlsHandshake);
    case CTlsSession::Again: break;
    }
    established = false;
    // A stalled handshake gets a reason of its own for tlsFailureText.
    if (!timedOut()) return false;
    m_tlsFailureReason = "the handshake: the server stopped answering";
    return fail(LocationTlsHandshake, ETIMEDOUT);
}

bool CClientSocket::sendHead(std::size_t& sent) {
    const std::string& head = m_queue.front();
    const char* data = head.data() + m_headSent;
    const std::size_t length = head.size() - m_headSent;
    sent = 0;
    if (m_tls) {
        // Any result but Failed, including Again with 0 bytes sent, means the socket is full, not
        // failed.
        if (m_tls->Write(data, length, sent) != CTlsSession::Failed) return false;
        if (m_tls->failure().kind == CTlsSession::Failure::System) return fail(LocationSend, m_tls->failure().code);
        return failTls(LocationTlsRecord);
    }
    // With MSG_NOSIGNAL, a peer that has closed gives an EPIPE error instead of a SIGPIPE signal.
    const ssize_t result = ::send(m_socket, data, length, MSG_NOSIGNAL);
    if (result > 0) sent = static_cast<std::size_t>(result);
    else if (result < 0 && !wouldBlock(errno)) return fail(LocationSend, errno);
    return false;
}

bool CClientSocket::Receive(std::string& data) {
    data.clear();
    // This only records the error and does not close, so a socket that is still connecting is left
    // to Pump.
    if (m_state != Connected) {
        recordError(LocationNotConnected, 0);
        return true;
    }
    // The capacity starts at 4095 and doubles while below the limit each time a read fills the
    // buffer: 4095 becomes 8190.
    data.resize(m_receiveCapacity);
    std::size_t received = 0;
    bool closed = false;
    // The EAGAIN default makes a TLS read that returned nothing count as "nothing yet".
    int error = EAGAIN;
    if (m_tls) {
        if (m_tls->Read(data.data(), data.size(), received, closed) == CTlsSession::Failed) {
            data.clear();
            if (m_tls->failure().kind == CTlsSession::Failure::System)
                return fail(LocationReceive, m_tls->failure().code);
            return failTls(LocationTlsRecord);
        }
    } else {
        const ssize_t result = ::recv(m_socket, data.data(), data.size(), 0);
        if (result > 0) received = static_cast<std::size_t>(result);
        closed = result == 0;
        if (result < 0) error = errno;
    }
    // A closed peer is not a failure: the data comes back empty, and the state, now Closed, tells
    // the caller.
    if (closed) {
        data.clear();
        Close();
        return false;
    }
    if (received > 0) {
        madeProgress();
        data.resize(received);
        if (received == m_receiveCapacity && m_receiveCapacity < kMaxReceiveCapacity) m_receiveCapacity *= 2;
        return false;
    }
    data.clear();
    if (!wouldBlock(error)) return fail(LocationReceive, error);
    if (timedOut()) return fail(LocationReceiveTimeout, ETIMEDOUT);
    // "Would block" is recorded so callers can tell it from a real failure, yet the call still
    // succeeds.
    recordError(LocationWouldBlock, error);
    return false;
}

} // namespace kadrell
