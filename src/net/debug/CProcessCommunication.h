#pragma once
// The link to a debugger process: a shared-memory view and two named semaphores that the
// debugger creates (CDebuggerLink) and the game opens. The game sends one message at a time
// (a 32-bit little-endian length and the bytes, at the start of the view), signals the
// "server" semaphore and waits, polled, for the debugger's "client" signal before the next.
#include <cstddef>
#include <deque>
#include <semaphore.h>
#include <string>

namespace kadrell {

// The objects' base name; "<base>_map", "<base>_server" and "<base>_client" are their names.
inline constexpr const char* kDebugLinkName = "Kadrell_Debug";

class CProcessCommunication {
public:
    // Messages not yet taken by a debugger that stopped answering are kept up to this many
    // bytes; older ones are dropped beyond it.
    static constexpr std::size_t kMaxPendingBytes = 16 * 1024 * 1024;

    // Opens the three objects (never creates them); without all three the link is inactive.
    explicit CProcessCommunication(const std::string& baseName = kDebugLinkName);
    virtual ~CProcessCommunication();
    CProcessCommunication(const CProcessCommunication&) = delete;
    CProcessCommunication& operator=(const CProcessCommunication&) = delete;

    bool active() const { return m_view != nullptr; }
    bool waitingForReply() const { return m_waiting; }
    std::size_t pendingMessages() const { return m_fifo.size(); }

    // Sends now, or queues while the previous message is unanswered. A message longer than the
    // view allows is cut to fit. True when the link is inactive.
    bool Send(const void* data, std::size_t length);
    // Takes the debugger's answer when it came, then sends the next queued message. True when
    // the link is inactive.
    bool Poll();

protected:
    virtual void OnRequest(char* /*data*/, std::size_t& /*length*/) {}
    virtual void OnReply(const char* /*data*/, std::size_t /*length*/) {}

private:
    void write(const std::string& message);

    sem_t* m_server = SEM_FAILED;
    sem_t* m_client = SEM_FAILED;
    unsigned char* m_view = nullptr;
    std::size_t m_viewSize = 0;
    bool m_waiting = false;
    std::deque<std::string> m_fifo;
    std::size_t m_fifoBytes = 0;
};

// The debugger's side: creates the objects (replacing stale ones of a run that crashed) and
// removes them again when it goes.
class CDebuggerLink {
public:
    static constexpr std::size_t kDefaultViewSize = 1024 * 1024;

    explicit CDebuggerLink(const std::string& baseName = kDebugLinkName, std::size_t viewSize = kDefaultViewSize);
    ~CDebuggerLink();
    CDebuggerLink(const CDebuggerLink&) = delete;
    CDebuggerLink& operator=(const CDebuggerLink&) = delete;

    // False when the objects could not be made (`error()` says why).
    bool ready() const { return m_view != nullptr; }
    const std::string& error() const { return m_error; }
    // Waits up to `milliseconds` for a message from the game; true with `message` filled
    // when one came. The game then waits until reply() is called.
    bool receive(std::string& message, int milliseconds);
    // Writes the answer into the view and lets the game go on.
    void reply(const std::string& answer = std::string());

private:
    std::string m_baseName;
    std::string m_error;
    sem_t* m_server = SEM_FAILED;
    sem_t* m_client = SEM_FAILED;
    unsigned char* m_view = nullptr;
    std::size_t m_viewSize = 0;
};

} // namespace kadrell
