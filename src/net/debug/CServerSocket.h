#pragma once
// The debug server's listening side: listens on the loopback addresses only (127.0.0.1 and
// ::1), accepts connections and hands each one to an actor made by the factory. Never blocks
// and has no thread: the owner calls Poll() once a frame. Failures are silent; they close
// everything and the next poll starts again.
#include <cstddef>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "net/debug/CActor.h"

namespace kadrell {

class CServerSocket {
public:
    // Where the last failure happened (kept for diagnostics).
    enum ErrorLocation : int {
        NoError = 0,
        ReceiveFailed = 72,
        SendFailed = 100,
        SocketFailed = 201,
        BindFailed = 238,
        ListenFailed = 244,
        PollFailed = 282,
        AcceptFailed = 299,
    };
    // Connections beyond this are closed as soon as they are accepted, so a flood of them
    // cannot use up the game's file descriptors.
    static constexpr std::size_t kMaxConnections = 64;
    // Connections that send nothing for this long are closed, so idle ones cannot hold all
    // kMaxConnections places.
    static constexpr std::chrono::milliseconds kIdleTimeout{120'000};
    // A request must arrive whole and its answer go out within this time from its first
    // byte, so peers that send or read a byte now and then cannot hold the places either.
    static constexpr std::chrono::milliseconds kRequestDeadline{10'000};

    CServerSocket(std::shared_ptr<CActorFactory> factory, uint16_t port,
                  std::chrono::milliseconds idleTimeout = kIdleTimeout,
                  std::chrono::milliseconds requestDeadline = kRequestDeadline);
    ~CServerSocket();
    CServerSocket(const CServerSocket&) = delete;
    CServerSocket& operator=(const CServerSocket&) = delete;

    // Opens the listening sockets on first use, then accepts, reads and writes whatever is
    // ready without waiting. True when something failed (everything was closed).
    bool Poll();
    // Waits up to `milliseconds` until a connection or request is waiting (for an owner
    // without a frame clock of its own); answers nothing.
    void Wait(int milliseconds) const;
    // Closes the listening sockets and every connection.
    void Close();

    uint16_t port() const { return m_port; }
    bool listening() const { return !m_listeners.empty(); }
    // The listening sockets (for checks of where the server listens).
    const std::vector<int>& listeningSockets() const { return m_listeners; }
    std::size_t connectionCount() const { return m_actors.size(); }
    // Answer bytes waiting for their peers, over all connections.
    std::size_t queuedBytes() const;
    int errorLocation() const { return m_errorLocation; }
    int systemError() const { return m_systemError; }

private:
    bool open();
    void fail(ErrorLocation location, int error);
    void accept(int listener);
    void closeActor(int socket);

    struct Connection {
        std::unique_ptr<CActor> actor;
        std::chrono::steady_clock::time_point lastActivity;
    };

    std::shared_ptr<CActorFactory> m_factory;
    uint16_t m_port;
    std::chrono::milliseconds m_idleTimeout;
    std::chrono::milliseconds m_requestDeadline;
    std::vector<int> m_listeners;
    std::map<int, Connection> m_actors;
    int m_errorLocation = NoError;
    int m_systemError = 0;
};

} // namespace kadrell
