#pragma once
// One connection of the debug server: the peer's address, the socket and the bytes waiting to
// go out. The base class echoes what it receives; protocols derive from it.
#include <cstddef>
#include <deque>
#include <memory>
#include <string>

namespace kadrell {

class CActor {
public:
    CActor(int socket, std::string peerAddress);
    virtual ~CActor();
    CActor(const CActor&) = delete;
    CActor& operator=(const CActor&) = delete;

    // Received bytes; true asks the server to close the connection at once.
    virtual bool OnReceive(const char* data, std::size_t length);
    // True once the connection has nothing more to do (the server then closes it).
    virtual bool IsFinished() const { return false; }

    int socket() const { return m_socket; }
    const std::string& peerAddress() const { return m_peerAddress; }
    std::size_t queuedBytes() const { return m_queuedBytes; }
    // Sends queued bytes as far as the socket takes them; true on an error that ends the
    // connection (its errno is kept in systemError()).
    bool sendQueued();
    int systemError() const { return m_systemError; }

protected:
    void queue(std::string bytes);

private:
    int m_socket;
    std::string m_peerAddress;
    std::deque<std::string> m_outgoing;
    std::size_t m_sentOfHead = 0;
    std::size_t m_queuedBytes = 0;
    int m_systemError = 0;
};

class CActorFactory {
public:
    virtual ~CActorFactory() = default;
    virtual std::unique_ptr<CActor> Create(int socket, const std::string& peerAddress);
};

} // namespace kadrell
