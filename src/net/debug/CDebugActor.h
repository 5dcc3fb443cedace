#pragma once
// The debug requests: variables, the script trace, picture and glyph memory, files of the
// document root and Lua posts, each first checked against the server's access rules.
#include <memory>
#include <string>

#include "net/debug/CHttpActor.h"
#include "net/debug/DebugAccess.h"
#include "net/debug/IDebugTarget.h"

namespace kadrell {

class CDebugActor : public CHttpActor {
public:
    // The target must outlive the actor.
    CDebugActor(int socket, std::string peerAddress, IDebugTarget& target, std::string documentRoot,
                DebugAccess access);

protected:
    bool Admit(const std::string& path, bool isPost) override;
    void OnGet(const std::string& path) override;
    void OnPost(const std::string& path, const std::string& body) override;

private:
    void answer(const std::string& text) { Respond("200", text.data(), text.size(), false); }
    void serveFile(const std::string& path);

    IDebugTarget& m_target;
    std::string m_documentRoot;
    DebugAccess m_access;
};

class CDebugActorFactory : public CActorFactory {
public:
    CDebugActorFactory(IDebugTarget& target, std::string documentRoot, DebugAccess access)
        : m_target(target), m_documentRoot(std::move(documentRoot)), m_access(std::move(access)) {}
    std::unique_ptr<CActor> Create(int socket, const std::string& peerAddress) override;

private:
    IDebugTarget& m_target;
    std::string m_documentRoot;
    DebugAccess m_access;
};

// The text of "/var": one "name": "value" line per variable, values with backslashes doubled
// and line feeds written as \n (double quotes stay as they are).
std::string variableListText(const std::map<std::string, std::string>& variables);

} // namespace kadrell
