/*
 * Runs a save-file exchange as a chain of HTTP requests, each on a fresh socket. An "info" request
 * fetches the service's time for the file, and afterInfo then downloads the file, uploads the
 * local copy as a multipart POST, or ends when both times match. Poll advances the current socket
 * one step per call and dispatches on m_step once an answer is complete. end records the result
 * and drops the socket, after which Poll only reports the end.
 */
#include "net/CRemoteSave.h"

#include <sys/stat.h>

#include <vector>

#include "core/Encoding.h"
#include "core/EngineMessages.h"
#include "core/IntegerReading.h"
#include "data/file/CFileName.h"
#include "data/file/CPackFile.h"
#include "data/file/HostFileSystem.h"
#include "net/CHttpSocket.h"
#include "net/CMimeMultiPart.h"
#include "net/CUrl.h"

namespace kadrell {

using namespace messages;

namespace {


// Parameters are URL-encoded but the server base is used as given; appname "my game" becomes
// "my%20game".
std::string query(const CRemoteSaveRequest& request, const char* mode, const std::string& fileName) {
    return request.server + "?mode=" + mode + "&appname=" + urlEncode(request.appname) +
           "&id=" + urlEncode(request.id) + "&pass=" + urlEncode(request.pass) + "&filename=" + urlEncode(fileName);
}

std::string localPath(const CRemoteSaveRequest& request) {
    const std::string& file = request.file;
    // A leading slash or backslash marks the path as absolute; otherwise save folder "save" and
    // file "a.dat" give "save\a.dat".
    if (!file.empty() && (file[0] == '/' || file[0] == '\\')) return file;
    std::string path = request.saveFolder;
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '\\';
    return path + file;
}

std::string disposition(const char* name) {
    return std::string("Content-Disposition: form-data; name=\"") + name + "\"";
}

} // namespace

std::string urlEncode(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            byte == '-' || byte == '.' || byte == '_' || byte == '~') {
            out.push_back(c);
        } else {
            out.push_back('%');
            // High nibble first, so a space (0x20) becomes "%20".
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 15]);
        }
    }
    return out;
}

std::time_t localSaveTime(const std::string& enginePath) {
    if (!openForReading(enginePath, engineEncoding())) return 0;
    struct stat status {};
    // resolveHostPathCase finds the file's spelling on disk before its modification time is read.
    if (::stat(resolveHostPathCase(hostPath(enginePath, engineEncoding())).c_str(), &status) != 0) return 0;
    std::tm calendar{};
    if (!::gmtime_r(&status.st_mtime, &calendar)) return 0;
    // mktime reads the UTC fields as local time. A missing file gives 0, which is older than any
    // positive server time, so the file is downloaded.
    calendar.tm_isdst = 0;
    return std::mktime(&calendar);
}

CRemoteSave::CRemoteSave(CRemoteSaveRequest request) : m_request(std::move(request)) {
    // The part after the last backslash is the name sent to the service.
    m_fileName = splitText(m_request.file, '\\', engineEncoding()).back();
    // Named against the save folder rather than by entering it: the picture loader thread
    // opens game files by relative names meanwhile.
    m_path = localPath(m_request);
    startRequest(Step::Info, CUrl(query(m_request, "info", m_fileName)).target(), std::nullopt, {}, {});
}

CRemoteSave::~CRemoteSave() = default;

void CRemoteSave::startRequest(Step step, const std::string& target, std::optional<std::string_view> body,
                               std::map<std::string, std::string> headers, const std::string& outputFile) {
    m_step = step;
    m_answer.clear();
    // A fresh socket per request, so each step starts with a new connection and parser.
    m_socket = std::make_unique<CHttpSocket>(CUrl(m_request.server));
    m_socket->SetNonBlocking();
    m_socket->SetTimeout(m_request.silence);
    m_socket->SetHeaders(std::move(headers));
    if (!outputFile.empty()) m_socket->SetOutputFile(outputFile);
    // m_deadline bounds the whole request, while SetTimeout bounds silence.
    m_deadline = std::chrono::steady_clock::now() + m_request.limit;
    if (m_socket->Request(target, body)) end(failureText());
}

bool CRemoteSave::Poll() {
    if (m_step == Step::Ended) return true;
    int64_t length = 0;
    bool complete = false;
    // Queued request bytes are sent before any answer is read, so an upload body goes out in full
    // first.
    const bool failed = m_socket->PendingBytes() > 0 ? m_socket->Pump()
                                                     : m_socket->ReceiveResponse(m_answer, length, complete);
    if (failed) {
        end(failureText());
    } else if (complete) {
        switch (m_step) {
        case Step::Info: afterInfo(); break;
        case Step::Upload: afterUpload(); break;
        // A completed download ends the exchange, with its file already renamed in place.
        default: end({}); break;
        }
    } else if (std::chrono::steady_clock::now() > m_deadline) {
        end(engineText(kExchangeFailed));
    }
    return m_step == Step::Ended;
}

void CRemoteSave::afterInfo() {
    const std::vector<std::string> fields = splitText(m_answer, ',', engineEncoding());
    // Answers are "OK,<time>" or "NG,<message>"; the service's message becomes the result as it
    // stands.
    if (fields[0] == "NG" && fields.size() >= 2) return end(fields[1]);
    if (fields[0] != "OK" || fields.size() < 2) return end(engineText(kBadInfo));
    const std::time_t serverTime = readInteger(fields[1]);
    const std::time_t localTime = localSaveTime(m_path);
    // Example: server 500 and local 400 start a download; equal times end with no more traffic;
    // local 600 uploads.
    if (localTime < serverTime) {
        const std::string output = resolveHostPathCase(hostPath(m_path, engineEncoding()));
        return startRequest(Step::Download, CUrl(query(m_request, "down", m_fileName)).target(), std::nullopt, {},
                            output);
    }
    if (localTime == serverTime) return end({});
    CKadrellPackFile input;
    if (input.Open(m_path)) return end(engineText(kCannotOpen));
    const std::vector<CMimeMultiPart> parts = {
        {disposition("mode"), std::string("up")},
        {disposition("appname"), m_request.appname},
        {disposition("id"), m_request.id},
        {disposition("pass"), m_request.pass},
        {disposition("filename"), m_fileName},
        {disposition("filetime"), std::to_string(localTime)},
        {disposition("file") + "; filename=\"" + m_request.file + "\"\r\nContent-Type: application/octet-stream",
         CMemory(input.ReadAll())},
    };
    std::string body;
    // The returned boundary is the one the Content-Type header must name.
    const std::string boundary = BuildMultipart(parts, body);
    startRequest(Step::Upload, CUrl(m_request.server).target(), body,
                 {{"Content-Type", "multipart/form-data; boundary=" + boundary}}, {});
}

void CRemoteSave::afterUpload() {
    const std::vector<std::string> fields = splitText(m_answer, ',', engineEncoding());
    if (fields[0] == "NG" && fields.size() >= 2) return end(fields[1]);
    end(fields[0] == "OK" ? std::string() : engineText(kBadUpload));
}

void CRemoteSave::end(std::string result) {
    m_step = Step::Ended;
    m_result = std::move(result);
    // Read before the socket is dropped, since the text comes from it.
    m_tlsFailure = m_socket->tlsFailureText();
    // Dropped now: a download cut short leaves no partial file behind.
    m_socket.reset();
}

std::string CRemoteSave::failureText() const {
    // A TLS failure is reported first, whatever location it stopped at.
    if (m_socket->tlsFailed()) return engineText(kSecureConnectionFailed);
    // Failures before the connection stands mean the service could not be reached.
    switch (m_socket->errorLocation()) {
    case CClientSocket::LocationResolve:
    case CClientSocket::LocationSocket:
    case CClientSocket::LocationConnect:
    case CClientSocket::LocationAsyncConnect: return engineText(kConnectFailed);
    default: return engineText(kExchangeFailed);
    }
}

} // namespace kadrell
