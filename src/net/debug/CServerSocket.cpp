/*
 * A non-blocking TCP server on both loopback addresses, driven by the owner calling Poll. Poll
 * opens the listeners when there are none and closes connections that are finished, idle or past
 * their request deadline. It then polls every socket with a zero timeout, accepts new connections
 * into m_actors keyed by descriptor, passes received bytes to the actor's OnReceive, and sends
 * queued answers with sendQueued followed by OnSent. Each actor's WantsInput and queuedBytes pick
 * its poll events. A connection's descriptor is closed and its entry erased together.
 */
#include "net/debug/CServerSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kadrell {

namespace {

// One less than the buffer, leaving room for a terminating NUL.
constexpr std::size_t kReceiveSize = 4095;
constexpr int kListenBacklog = 128;
// Connections taken per poll, so a flood cannot hold up the frame.
constexpr int kAcceptsPerPoll = 16;

void setOption(int socket, int level, int name, int value) {
    ::setsockopt(socket, level, name, &value, sizeof value);
}

// A non-blocking listening socket on one loopback address; -1 with `error` set on failure.
int listenOn(const sockaddr* address, socklen_t size, int family, int& error, int& location) {
    // Non-blocking and close-on-exec from creation, so accept never blocks and child processes do
    // not inherit the socket.
    const int socket = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        error = errno;
        location = CServerSocket::SocketFailed;
        return -1;
    }
    // ::1 only: an IPv6 socket must not take IPv4 connections from other hosts as well.
    if (family == AF_INET6) setOption(socket, IPPROTO_IPV6, IPV6_V6ONLY, 1);
    // A zero linger keeps close from waiting for unsent data.
    linger off{};
    ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    // Lets a restarted server bind the port while old connections are still in TIME_WAIT.
    setOption(socket, SOL_SOCKET, SO_REUSEADDR, 1);
    // Small answers go out at once instead of waiting to be combined.
    setOption(socket, IPPROTO_TCP, TCP_NODELAY, 1);
    if (::bind(socket, address, size) != 0) {
        error = errno;
        location = CServerSocket::BindFailed;
        ::close(socket);
        return -1;
    }
    if (::listen(socket, kListenBacklog) != 0) {
        error = errno;
        location = CServerSocket::ListenFailed;
        ::close(socket);
        return -1;
    }
    return socket;
}

// What to wait for on an actor's socket: its peer's bytes when it takes more, room to send
// when it has answers queued.
short eventsFor(const CActor& actor) {
    // A socket with neither event set is still polled for hangups and errors.
    short events = 0;
    if (actor.WantsInput()) events |= POLLIN;
    if (actor.queuedBytes() > 0) events |= POLLOUT;
    return events;
}

} // namespace

CServerSocket::CServerSocket(std::shared_ptr<CActorFactory> factory, uint16_t port,
                             std::chrono::milliseconds idleTimeout, std::chrono::milliseconds requestDeadline)
    : m_factory(std::move(factory)), m_port(port), m_idleTimeout(idleTimeout), m_requestDeadline(requestDeadline) {}

CServerSocket::~CServerSocket() { Close(); }

void CServerSocket::Close() {
    for (const int listener : m_listeners) ::close(listener);
    m_listeners.clear();
    for (auto& [socket, actor] : m_actors) ::close(socket);
    m_actors.clear();
}

void CServerSocket::fail(ErrorLocation location, int error) {
    // The error is kept after Close, and the empty listener list makes the next Poll open again.
    m_errorLocation = location;
    m_systemError = error;
    Close();
}

bool CServerSocket::open() {
    // Loopback only: the debug server runs Lua sent to it, so nothing beyond this machine may
    // reach it. A host without IPv6 still gets the IPv4 socket.
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(m_port);
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(m_port);
    v6.sin6_addr = in6addr_loopback;

    // One listener is enough. When both fail, the error reported is that of the IPv6 attempt,
    // because it overwrites the first.
    int error = 0, location = NoError;
    const int first = listenOn(reinterpret_cast<const sockaddr*>(&v4), sizeof v4, AF_INET, error, location);
    if (first >= 0) m_listeners.push_back(first);
    const int second = listenOn(reinterpret_cast<const sockaddr*>(&v6), sizeof v6, AF_INET6, error, location);
    if (second >= 0) m_listeners.push_back(second);
    if (m_listeners.empty()) {
        fail(static_cast<ErrorLocation>(location), error);
        // True means failure.
        return true;
    }
    return false;
}

std::size_t CServerSocket::queuedBytes() const {
    std::size_t total = 0;
    for (const auto& [socket, connection] : m_actors) total += connection.actor->queuedBytes();
    return total;
}

void CServerSocket::closeActor(int socket) {
    ::close(socket);
    m_actors.erase(socket);
}

void CServerSocket::accept(int listener) {
    // Connections past this count stay in the backlog; the listener stays readable, so the next
    // poll takes them.
    for (int taken = 0; taken < kAcceptsPerPoll; ++taken) {
        sockaddr_storage peer{};
        socklen_t size = sizeof peer;
        const int socket = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &size,
                                     SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (socket < 0) {
            // Nothing more waiting, or a connection that died in the queue: keep serving.
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                // The error is recorded, but the listener stays open.
                m_errorLocation = AcceptFailed;
                m_systemError = errno;
            }
            return;
        }
        // Connections over the limit are closed right after accepting.
        if (m_actors.size() >= kMaxConnections) {
            ::close(socket);
            continue;
        }
        setOption(socket, IPPROTO_TCP, TCP_NODELAY, 1);
        // Gets the numeric address only, with no name lookup; the host stays empty if the call
        // fails.
        char host[NI_MAXHOST] = "";
        ::getnameinfo(reinterpret_cast<sockaddr*>(&peer), size, host, sizeof host, nullptr, 0, NI_NUMERICHOST);
        // A missing factory or a null actor closes the connection.
        std::unique_ptr<CActor> actor = m_factory ? m_factory->Create(socket, host) : nullptr;
        if (!actor) {
            ::close(socket);
            continue;
        }
        // The idle time counts from the accept.
        m_actors.emplace(socket, Connection{std::move(actor), std::chrono::steady_clock::now()});
    }
}

void CServerSocket::Wait(int milliseconds) const {
    std::vector<pollfd> sockets;
    for (const int listener : m_listeners) sockets.push_back({listener, POLLIN, 0});
    for (const auto& [socket, connection] : m_actors) sockets.push_back({socket, eventsFor(*connection.actor), 0});
    ::poll(sockets.data(), sockets.size(), milliseconds);
}

bool CServerSocket::Poll() {
    // Opens on the first call and again after a failure closed everything.
    if (m_listeners.empty() && open()) return true;

    const auto now = std::chrono::steady_clock::now();
    for (auto it = m_actors.begin(); it != m_actors.end();) {
        const CActor& actor = *it->second.actor;
        const std::optional<CActor::Clock::time_point> busySince = actor.BusySince();
        // lastActivity moves whenever poll reports an event on the socket. The deadline counts
        // from BusySince: with 10 s, a request begun 11 s ago is closed even while bytes keep
        // arriving.
        if (actor.IsFinished() || now - it->second.lastActivity > m_idleTimeout ||
            (busySince && now - *busySince > m_requestDeadline)) {
            ::close(it->first);
            it = m_actors.erase(it);
        } else {
            ++it;
        }
    }

    // poll(), not select(): descriptor numbers above FD_SETSIZE must not overrun a set.
    std::vector<pollfd> ready;
    ready.reserve(m_listeners.size() + m_actors.size());
    for (const int listener : m_listeners) ready.push_back({listener, POLLIN, 0});
    for (const auto& [socket, connection] : m_actors) ready.push_back({socket, eventsFor(*connection.actor), 0});
    // A zero timeout keeps Poll from blocking.
    const int count = ::poll(ready.data(), ready.size(), 0);
    if (count < 0) {
        // A signal is not a failure; the next Poll tries again.
        if (errno == EINTR) return false;
        fail(PollFailed, errno);
        return true;
    }
    if (count == 0) return false;

    char buffer[kReceiveSize + 1];
    for (const pollfd& entry : ready) {
        if (entry.revents == 0) continue;
        // There are at most two listeners, so front and back cover both.
        const bool isListener = entry.fd == m_listeners.front() || entry.fd == m_listeners.back();
        if (isListener) {
            accept(entry.fd);
            continue;
        }
        auto found = m_actors.find(entry.fd);
        // Skips descriptors whose connection was closed earlier in this pass.
        if (found == m_actors.end()) continue;
        CActor& actor = *found->second.actor;
        found->second.lastActivity = now;
        // Hangups and errors also go to recv, which reports them as end of stream or an error.
        if (entry.revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t received = ::recv(entry.fd, buffer, kReceiveSize, 0);
            // Zero bytes means the peer closed its side.
            if (received == 0) {
                closeActor(entry.fd);
                continue;
            }
            if (received < 0) {
                // Transient errors leave the connection open.
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    m_errorLocation = ReceiveFailed;
                    m_systemError = errno;
                    closeActor(entry.fd);
                    continue;
                }
            } else {
                // NUL-terminated past the received bytes for actors that read text.
                buffer[received] = '\0';
                if (actor.OnReceive(buffer, static_cast<std::size_t>(received))) {
                    closeActor(entry.fd);
                    continue;
                }
            }
        }
        // Answers go out in the same poll when the socket can take them.
        if (actor.queuedBytes() == 0) continue;
        // Tried even without POLLOUT, right after receiving. True means the send failed, and the
        // actor's error is recorded.
        if (actor.sendQueued()) {
            m_errorLocation = SendFailed;
            m_systemError = actor.systemError();
            closeActor(entry.fd);
        } else if (actor.OnSent()) {
            closeActor(entry.fd);
        }
    }
    return false;
}

} // namespace kadrell
