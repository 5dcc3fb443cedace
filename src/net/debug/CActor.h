#pragma once
// One connection of the debug server: the peer's address, the socket and the bytes waiting to
// go out. The base class echoes what it receives; protocols derive from it.
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace kadrell {

class CActor {
public:
    using Clock = std::chrono::steady_clock;

    // Output a peer has not taken yet is held to this many bytes and answers: past either,
    // nothing more is read from the peer until it catches up, so a peer that sends without
    // reading cannot make the game hold answers without end.
    static constexpr std::size_t kMaxQueuedOutput = 4 * 1024 * 1024;
    static constexpr std::size_t kMaxQueuedAnswers = 16;

    CActor(int socket, std::string peerAddress);
    virtual ~CActor();
    CActor(const CActor&) = delete;
    CActor& operator=(const CActor&) = delete;

    // Received bytes; true asks the server to close the connection at once.
    virtual bool OnReceive(const char* data, std::size_t length);
    // True once the connection has nothing more to do (the server then closes it).
    virtual bool IsFinished() const { return false; }
    // Whether the server should read more from the peer now.
    virtual bool WantsInput() const { return !outputFull(); }
    // Queued output went out (some or all of it); an actor that held input back goes on with
    // it. True asks the server to close the connection.
    virtual bool OnSent() { return false; }
    // Since when the connection has been busy with a request (from its first byte until its
    // answer has gone out); nothing while it waits for the next one.
    virtual std::optional<Clock::time_point> BusySince() const { return m_outputSince; }

    int socket() const { return m_socket; }
    const std::string& peerAddress() const { return m_peerAddress; }
    std::size_t queuedBytes() const { return m_queuedBytes; }
    bool outputFull() const { return m_queuedBytes >= kMaxQueuedOutput || m_outgoing.size() >= kMaxQueuedAnswers; }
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
    std::optional<Clock::time_point> m_outputSince;
    int m_systemError = 0;
};

class CActorFactory {
public:
    virtual ~CActorFactory() = default;
    virtual std::unique_ptr<CActor> Create(int socket, const std::string& peerAddress);
};

} // namespace kadrell
