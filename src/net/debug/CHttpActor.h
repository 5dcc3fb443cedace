#pragma once
// An HTTP/1.1 connection of the debug server: reads requests (GET and POST, several per
// connection, split across receives or several in one) and writes answers. What a request
// answers is the derived class's job.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "net/debug/CActor.h"

namespace kadrell {

class CHttpActor : public CActor {
public:
    // Bounds on what a peer may send; past them the request gets an error answer and the
    // connection is closed, so no request can make the game allocate without limit.
    static constexpr std::size_t kMaxMethod = 16;
    static constexpr std::size_t kMaxPath = 8192;
    static constexpr std::size_t kMaxVersion = 32;
    static constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
    static constexpr std::size_t kMaxHeaderLines = 128;
    static constexpr std::size_t kMaxBody = 4 * 1024 * 1024;

    using Headers = std::map<std::string, std::string>;

    CHttpActor(int socket, std::string peerAddress);

    bool OnReceive(const char* data, std::size_t length) override;
    // Finished after an error answer has gone out.
    bool IsFinished() const override { return m_closeWhenSent && queuedBytes() == 0; }
    // Requests are read one after another; while the peer leaves too many answers untaken,
    // the next ones wait unread.
    bool WantsInput() const override { return m_held.empty() && !outputFull() && !m_closeWhenSent; }
    bool OnSent() override;
    std::optional<Clock::time_point> BusySince() const override;

    void Respond200(const char* body, std::size_t length);
    void RespondWithHeaders(const std::string& status, const char* body, std::size_t length,
                            bool keepAlive, const Headers& headers);
    void Respond(const std::string& status, const char* body, std::size_t length, bool keepAlive);

protected:
    // The headers of a request are in (its body, if any, is not): false when the request is
    // refused, after the derived class has answered it with refuse().
    virtual bool Admit(const std::string& /*path*/, bool /*isPost*/) { return true; }
    virtual void OnGet(const std::string& path) = 0;
    virtual void OnPost(const std::string& path, const std::string& body) = 0;

    // The value of a header of the request being handled (the name in any case).
    std::optional<std::string> header(const std::string& name) const;
    // An error answer with `body` (the status when empty), then nothing more is read and the
    // connection closes once it is sent.
    void refuse(const std::string& status, const std::string& body = std::string());

private:
    enum State { Start, Method, Path, Version, HeaderLines, Body };

    // Reads the held bytes as far as the answers queued so far allow.
    bool readHeld();
    // Consumes bytes from `data`; returns how many were taken.
    std::size_t consume(const char* data, std::size_t length);
    void endHeaders();
    void dispatchPost();
    // Garbage: no answer, and the connection is closed.
    void abandon() { m_abandoned = true; }

    // Received bytes not read yet: they wait while too many answers are queued.
    std::string m_held;
    State m_state = Start;
    // When the first byte of the request being read arrived.
    std::optional<Clock::time_point> m_requestStart;
    bool m_isPost = false;
    std::string m_method, m_path, m_version;
    std::string m_line;
    bool m_pendingCr = false;
    std::vector<std::string> m_rawHeaders;
    std::size_t m_headerBytes = 0;
    Headers m_headers;
    std::size_t m_contentLength = 0;
    std::string m_body;
    bool m_abandoned = false;
    bool m_closeWhenSent = false;
};

} // namespace kadrell
