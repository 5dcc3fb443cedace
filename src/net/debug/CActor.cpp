/*
 * Queues outgoing bytes as whole strings and drains them in order with send, remembering how far
 * the head string got. m_queuedBytes and the deque length feed outputFull(), and m_outputSince
 * marks when output began waiting.
 */
#include "net/debug/CActor.h"

#include <cerrno>
#include <sys/socket.h>

namespace kadrell {

CActor::CActor(int socket, std::string peerAddress)
    : m_socket(socket), m_peerAddress(std::move(peerAddress)) {}

CActor::~CActor() = default;

bool CActor::OnReceive(const char* data, std::size_t length) {
    queue(std::string(data, length));
    // The echo never asks for the connection to close.
    return false;
}

void CActor::queue(std::string bytes) {
    if (bytes.empty()) return;
    // The clock starts only when the queue goes from empty to busy, so BusySince() counts from the
    // first byte queued since the queue last drained.
    if (m_outgoing.empty()) m_outputSince = Clock::now();
    m_queuedBytes += bytes.size();
    m_outgoing.push_back(std::move(bytes));
}

bool CActor::sendQueued() {
    while (!m_outgoing.empty()) {
        const std::string& head = m_outgoing.front();
        // MSG_NOSIGNAL: a peer that went away must not kill the game with SIGPIPE.
        const ssize_t sent = ::send(m_socket, head.data() + m_sentOfHead, head.size() - m_sentOfHead,
                                    MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return false;
            m_systemError = errno;
            return true;
        }
        m_sentOfHead += static_cast<std::size_t>(sent);
        m_queuedBytes -= static_cast<std::size_t>(sent);
        // A partial send stops here: the socket is full and the rest waits for the next call.
        if (m_sentOfHead < head.size()) return false;
        m_outgoing.pop_front();
        m_sentOfHead = 0;
    }
    // Only a fully drained queue clears the busy time.
    m_outputSince.reset();
    return false;
}

std::unique_ptr<CActor> CActorFactory::Create(int socket, const std::string& peerAddress) {
    return std::make_unique<CActor>(socket, peerAddress);
}

} // namespace kadrell
