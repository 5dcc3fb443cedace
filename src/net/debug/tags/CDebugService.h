#pragma once
// The engine's debug facilities: the debug HTTP server started by the debug tag, answering
// from the running game, and the link that streams the log to a debugger process.
#include <memory>
#include <string>

#include "script/EngineServices.h"

namespace kadrell {

class CKadrell;
class CProcessCommunication;
class CServerSocket;
class CSurfaceManager;
class IDebugTarget;

class CDebugService : public IDebugService {
public:
    // Log text is sent once a frame; more than this goes out at once as a message of its own.
    static constexpr std::size_t kLogFlushBytes = 256 * 1024;
    // An inactive link looks for a debugger again after this many polls (about a second).
    static constexpr int kLinkRetryPolls = 60;
    // A debugger that has not answered for this many polls (about five seconds) is taken for
    // gone: the link is opened again, finding a debugger started since.
    static constexpr int kReplyWaitPolls = 300;

    // `surfaces` is the picture cache whose memory the server reports (may be empty).
    CDebugService(CKadrell& engine, std::weak_ptr<CSurfaceManager> surfaces, std::string linkName);
    // Tells the debugger "EXIT" and gives it a moment to take what is still queued.
    ~CDebugService() override;

    bool startServer(uint16_t port, const std::string& root) override;
    void openLink() override;
    bool sendLog(const std::string& line) override;
    void poll(bool withLink) override;
    void idle(int milliseconds) override;

    CServerSocket* server() { return m_server.get(); }
    // The token requests that change the game must carry; empty until the server starts.
    const std::string& token() const { return m_token; }
    CProcessCommunication* link() { return m_link.get(); }

private:
    void flushLog();

    CKadrell& m_engine;
    std::unique_ptr<IDebugTarget> m_target;
    std::unique_ptr<CServerSocket> m_server;
    std::unique_ptr<CProcessCommunication> m_link;
    std::string m_linkName;
    std::string m_token;
    std::string m_logText;
    int m_pollsSinceLinkTry = 0;
    int m_pollsWaiting = 0;
};

// Hands the engine its debug service. The link's name comes from KADRELL_DEBUG_LINK when set
// (two games, or tests, each with a debugger of their own), else the usual one.
void installDebugService(CKadrell& engine, std::weak_ptr<CSurfaceManager> surfaces);

} // namespace kadrell
