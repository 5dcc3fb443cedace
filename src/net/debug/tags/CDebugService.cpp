#include "net/debug/tags/CDebugService.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "net/debug/CDebugActor.h"
#include "net/debug/CProcessCommunication.h"
#include "net/debug/CServerSocket.h"
#include "net/debug/tags/CEngineDebugTarget.h"
#include "script/CKadrell.h"

namespace kadrell {

CDebugService::CDebugService(CKadrell& engine, std::weak_ptr<CSurfaceManager> surfaces, std::string linkName)
    : m_engine(engine),
      m_target(std::make_unique<CEngineDebugTarget>(engine, std::move(surfaces))),
      m_linkName(std::move(linkName)) {}

CDebugService::~CDebugService() {
    m_server.reset();
    if (!m_link || !m_link->active()) return;
    flushLog();
    m_link->Send("EXIT", 5);
    // The debugger answers each message before it gets the next: wait a little for it so the
    // last lines of the game are not lost, but never hang the game's end on it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while ((m_link->waitingForReply() || m_link->pendingMessages() > 0) && std::chrono::steady_clock::now() < deadline) {
        m_link->Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool CDebugService::startServer(uint16_t port, const std::string& root) {
    m_server.reset(); // the old port is free before the new server binds
    // One token for the whole run, so a page or debugger keeps working when a script moves
    // the server to another port.
    if (m_token.empty()) m_token = DebugAccess::newToken().value_or("");
    if (m_token.empty()) {
        m_engine.log(1, "debug server: the system gave no random bytes for its token; not started");
        return true;
    }
    auto factory = std::make_shared<CDebugActorFactory>(*m_target, root, DebugAccess(port, m_token));
    m_server = std::make_unique<CServerSocket>(std::move(factory), port);
    // Listening from here on, not from the next frame, so a browser can connect at once.
    m_server->Poll();
    m_engine.log(1, "debug server on http://127.0.0.1:" + std::to_string(port) + "/ token " + m_token +
                        " (requests that run Lua or write files send it in the header " + DebugAccess::kTokenHeader +
                        ")");
    return true;
}

void CDebugService::openLink() {
    if (m_link && m_link->active()) return;
    m_link = std::make_unique<CProcessCommunication>(m_linkName);
    m_pollsSinceLinkTry = 0;
}

bool CDebugService::sendLog(const std::string& line) {
    if (!m_link || !m_link->active()) return false;
    m_logText += line;
    m_logText += '\n';
    if (m_logText.size() >= kLogFlushBytes) flushLog();
    return true;
}

void CDebugService::flushLog() {
    if (m_logText.empty() || !m_link) return;
    m_logText.push_back('\0');
    m_link->Send(m_logText.data(), m_logText.size());
    m_logText.clear();
}

void CDebugService::poll(bool withLink) {
    if (withLink) {
        // A debugger started after the game is found within a second.
        if ((!m_link || !m_link->active()) && ++m_pollsSinceLinkTry >= kLinkRetryPolls) m_link.reset();
        m_pollsWaiting = m_link && m_link->waitingForReply() ? m_pollsWaiting + 1 : 0;
        if (m_pollsWaiting > kReplyWaitPolls) {
            m_link.reset();
            m_pollsWaiting = 0;
        }
        if (!m_link) openLink();
        flushLog();
        m_link->Poll();
    }
    if (m_server) m_server->Poll();
}

void CDebugService::idle(int milliseconds) {
    if (m_server) m_server->Wait(milliseconds);
}

void installDebugService(CKadrell& engine, std::weak_ptr<CSurfaceManager> surfaces) {
    const char* name = std::getenv("KADRELL_DEBUG_LINK");
    engine.services().debug =
        std::make_unique<CDebugService>(engine, std::move(surfaces), name && *name ? name : kDebugLinkName);
}

} // namespace kadrell
