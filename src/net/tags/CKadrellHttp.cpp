/*
 * Runs the httpget, httppost and unison tags as one pending request that the engine polls each
 * frame. Each tag first passes enterWait, which puts the engine into HttpWait and drops anything
 * left from before. Start or runUnisonTag then creates the socket or the remote save exchange,
 * Poll advances it, and Complete or endUnison clear that state before the script sees the result.
 * m_block holds the tag whose request is running.
 */
#include "net/tags/CKadrellHttp.h"

#include <vector>

#include "core/CDynamicVariables.h"
#include "core/Encoding.h"
#include "core/EngineMessages.h"
#include "data/file/CPackFile.h"
#include "net/CHttpSocket.h"
#include "net/CMimeMultiPart.h"
#include "net/CRemoteSave.h"
#include "net/CUrl.h"
#include "script/CKadrell.h"

namespace kadrell {

using namespace messages;

namespace {


// "key" and 3 give "key3".
std::string indexed(const char* name, int i) { return name + std::to_string(i); }

// The text after the last `\` of an engine path, or all of it.
std::string lastComponent(const std::string& path) {
    const std::vector<std::string> parts = splitText(path, '\\', engineEncoding());
    return parts.back();
}

} // namespace

CKadrellHttp::CKadrellHttp(CKadrell& engine) : m_engine(engine) {}

CKadrellHttp::~CKadrellHttp() = default;

bool CKadrellHttp::enterWait() {
    // While the engine skips in debug mode the tag does nothing, not even its handler.
    if (m_engine.isDebugSkipping()) return false;
    // The engine polls only while it waits in HttpWait: a request left from before a load or a
    // reset would never complete, and would refuse every later one.
    if (m_engine.status() != CKadrell::HttpWait) Cancel();
    // A frozen engine keeps its status; any other is forced into HttpWait, where the request gets
    // polled.
    if (m_engine.status() != CKadrell::Frozen) {
        m_engine.forceStatus(CKadrell::HttpWait);
        m_engine.services().text->resetClickWaitGlyph();
    }
    m_engine.variables().SetInt("s.http.cancel", 0);
    return true;
}

void CKadrellHttp::runTag(CScriptBlock& block) {
    if (enterWait()) Start(block);
}

void CKadrellHttp::runUnisonTag(CScriptBlock& block) {
    // When a request is already running, the engine still enters HttpWait and this tag waits with
    // the running one.
    if (!enterWait() || busy()) return;
    m_block = block;
    CRemoteSaveRequest request;
    request.file = block.get("file");
    request.server = block.get("server");
    request.appname = block.get("appname");
    request.id = block.get("id");
    request.pass = block.get("pass");
    request.saveFolder = CDynamicVariables::instance().getString("SaveDataPath");
    m_unison = std::make_unique<CRemoteSave>(std::move(request));
}

void CKadrellHttp::Start(const CScriptBlock& block) {
    // One request at a time: a second tag waits with the first, whose block completes.
    if (busy()) return;
    m_block = block;
    const CUrl url(block.get("url"));
    m_socket = std::make_unique<CHttpSocket>(url);
    m_socket->SetNonBlocking();
    m_socket->SetTimeout(m_timeout);

    std::map<std::string, std::string> headers;
    // Headers are read as header_key0/header_value0, header_key1/header_value1 and so on, up to
    // the first index missing either half; a repeated name keeps its last value.
    for (int i = 0;; ++i) {
        const std::string* name = block.find(indexed("header_key", i));
        const std::string* value = block.find(indexed("header_value", i));
        if (!name || !value) break;
        headers[*name] = *value;
    }
    // With filename set, the body goes to that file, whose name is converted from the engine
    // encoding to UTF-8.
    if (const std::string* file = block.find("filename")) m_socket->SetOutputFile(toUtf8(*file, engineEncoding()));

    bool failed;
    if (block.name() == "httppost") {
        failed = startPost(block, std::move(headers));
    } else {
        m_socket->SetHeaders(std::move(headers));
        failed = m_socket->Request(url.target(), std::nullopt);
    }
    // Request answers true when it could not start, which is reported as a bad URL with code -1.
    if (failed) fail(-1, kBadUrl);
}

bool CKadrellHttp::startPost(const CScriptBlock& block, std::map<std::string, std::string> headers) {
    std::string form;
    std::vector<CMimeMultiPart> parts;
    bool hasFile = false;
    // Pairs are numbered from 0 and read until the first missing keyN; key0=a, value0=1, key1=b,
    // value1=2 give the form "a=1&b=2".
    for (int i = 0;; ++i) {
        const std::string keyName = indexed("key", i);
        const std::string* key = block.find(keyName);
        if (!key) break;
        const std::string disposition = "Content-Disposition: form-data; name=\"" + *key + "\"";
        if (const std::string* value = block.find(indexed("value", i))) {
            if (!form.empty()) form += '&';
            form += *key + "=" + *value;
            parts.emplace_back(disposition, *value);
        } else if (const std::string* file = block.find(indexed("file", i))) {
            CKadrellPackFile input;
            if (input.Open(*file)) {
                m_engine.logBlockError(1, block, indexed("file", i) + kAttributeFileNotFound);
                continue;
            }
            parts.emplace_back(disposition + "; filename=\"" + lastComponent(*file) + "\"", CMemory(input.ReadAll()));
            hasFile = true;
        } else {
            // A key with neither a value nor a file is logged and skipped; later keys are still
            // read.
            m_engine.logBlockError(1, block,
                                   keyName + "パラメータに対応する " + indexed("value", i) + "パラメータまたは " +
                                       indexed("file", i) + "パラメータがありません。");
        }
    }
    // Without a file the values go as a URL-encoded form; with one, every value and file goes as
    // multipart, and BuildMultipart returns the boundary the header needs.
    if (!hasFile) {
        headers["Content-Type"] = "application/x-www-form-urlencoded";
        m_socket->SetHeaders(std::move(headers));
        return m_socket->Request(CUrl(block.get("url")).target(), form);
    }
    std::string body;
    headers["Content-Type"] = "multipart/form-data; boundary=" + BuildMultipart(parts, body);
    m_socket->SetHeaders(std::move(headers));
    return m_socket->Request(CUrl(block.get("url")).target(), body);
}

bool CKadrellHttp::Poll() {
    // A running remote save is polled instead of the socket and ends through endUnison; Poll
    // answers false until neither is left.
    if (m_unison) {
        if (m_unison->Poll()) endUnison();
        return false;
    }
    if (!m_socket) return true;
    // While request bytes remain unsent, the frame only pumps them; a failure while resolving maps
    // to -1, any other send failure to -2.
    if (m_socket->PendingBytes() > 0) {
        // Names are resolved in the background, so an unknown host shows up here rather than
        // in the tag; it is still the bad-URL failure.
        if (m_socket->Pump())
            fail(m_socket->errorLocation() == CClientSocket::LocationResolve ? -1 : -2,
                 m_socket->errorLocation() == CClientSocket::LocationResolve ? kBadUrl : kSendFailed);
        return false;
    }
    std::string body;
    int64_t length = 0;
    bool complete = false;
    // ReceiveResponse answers true on failure (-3); on completion the status code and body go to
    // Complete.
    if (m_socket->ReceiveResponse(body, length, complete)) {
        fail(-3, kReceiveFailed);
    } else if (complete) {
        // A body for a variable ends at its first NUL, as text does.
        if (const std::size_t end = body.find('\0'); end != std::string::npos) body.resize(end);
        Complete(m_socket->statusCode(), body);
    }
    // Even a request completed now answers false for this frame; the next Poll, finding no socket,
    // answers true unless the handler started another request.
    return false;
}

void CKadrellHttp::Cancel() {
    m_socket.reset();
    m_unison.reset();
}

void CKadrellHttp::fail(int code, const char* utf8Message) {
    // A failed secure connection has a code of its own, whichever step met it, and the log
    // says which server and why.
    if (m_socket->tlsFailed()) {
        // A TLS failure replaces the step's code with -4 and its message with the
        // secure-connection one.
        code = kSecureConnectionCode;
        utf8Message = kSecureConnectionFailed;
        m_engine.logBlockError(1, m_block, "https: " + toUtf8(m_socket->tlsFailureText(), engineEncoding()));
    }
#ifdef __EMSCRIPTEN__
    m_engine.logBlockError(1, m_block, "http: a game in a browser cannot reach servers yet");
#endif
    // The text carries the socket's error location and system error as "(location,error)" after
    // the message.
    const std::string text = engineText(utf8Message) + " (" + std::to_string(m_socket->errorLocation()) + "," +
                             std::to_string(m_socket->systemError()) + ")";
    Complete(code, text);
}

void CKadrellHttp::endUnison() {
    // The exchange and block are moved out first, so the service is free again before anything is
    // logged or stored.
    const std::unique_ptr<CRemoteSave> exchange = std::move(m_unison);
    const CScriptBlock block = std::move(m_block);
    m_block = CScriptBlock();
    if (!exchange->tlsFailure().empty())
        m_engine.logBlockError(1, block, "https: " + toUtf8(exchange->tlsFailure(), engineEncoding()));
    // An exchange with no result leaves s.result untouched.
    if (exchange->result().empty()) return;
    m_engine.logBlockError(1, block, toUtf8(exchange->result(), engineEncoding()));
    m_engine.variables().SetString("s.result", exchange->result());
}

void CKadrellHttp::Complete(int code, const std::string& text) {
    // Dropped first: the handler may start the next request at once.
    m_socket.reset();
    // m_block is reset after the move so a request started by the handler gets a block of its own.
    const CScriptBlock block = std::move(m_block);
    m_block = CScriptBlock();
    CKadrellVariables& variables = m_engine.variables();
    // Each variable is written only when the tag names it.
    if (const std::string& name = block.get("varname_code"); !name.empty()) variables.SetInt(name, code);
    if (const std::string& name = block.get("varname_data"); !name.empty()) variables.SetString(name, text);
    m_engine.runHandler(block);
}

} // namespace kadrell
