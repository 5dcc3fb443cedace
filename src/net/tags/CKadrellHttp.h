#pragma once
// The engine's HTTP service: the httpget and httppost tags start one request, which the
// engine polls once a frame while it waits in HttpWait; the answer goes into the variables
// the tag names and the tag's own block then runs as an event handler. The unison tag's
// remote save exchange waits and is polled the same way; its outcome goes to s.result.
#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "script/CScriptBlock.h"
#include "script/EngineServices.h"

namespace kadrell {

class CHttpSocket;
class CKadrell;
class CRemoteSave;

class CKadrellHttp : public IHttpService {
public:
    explicit CKadrellHttp(CKadrell& engine);
    ~CKadrellHttp() override;

    // The handler of both http tags.
    void runTag(CScriptBlock& block);
    // The handler of unison.
    void runUnisonTag(CScriptBlock& block);

    // Starts a request for the tag's block unless one is running.
    void Start(const CScriptBlock& block);
    // One frame's step; true when no request runs.
    bool Poll();
    // Drops the request without completing it.
    void Cancel();
    // Stores the result in the tag's variables and runs its handler.
    void Complete(int code, const std::string& text);

    // The failure code of a request whose secure connection failed (certificate, handshake).
    static constexpr int kSecureConnectionCode = -4;

    bool isFinished() override { return Poll(); }
    void cancel() override { Cancel(); }

    // How long a server may stay silent before the request fails (tests shorten it).
    void setTimeout(std::chrono::milliseconds limit) { m_timeout = limit; }

private:
    // What both kinds of tag do first: false when the tag must do nothing.
    bool enterWait();
    bool busy() const { return m_socket || m_unison; }
    bool startPost(const CScriptBlock& block, std::map<std::string, std::string> headers);
    void fail(int code, const char* utf8Message);
    void endUnison();

    CKadrell& m_engine;
    std::unique_ptr<CHttpSocket> m_socket;
    std::unique_ptr<CRemoteSave> m_unison;
    CScriptBlock m_block;
    std::chrono::milliseconds m_timeout{30000};
};

} // namespace kadrell
