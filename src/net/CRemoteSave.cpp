#include "net/CRemoteSave.h"

#include <sys/stat.h>

#include <optional>
#include <thread>
#include <vector>

#include "core/Encoding.h"
#include "core/IntegerReading.h"
#include "data/file/CFileName.h"
#include "data/file/CPackFile.h"
#include "data/file/HostFileSystem.h"
#include "net/CHttpSocket.h"
#include "net/CMimeMultiPart.h"
#include "net/CUrl.h"

namespace kadrell {

namespace {

constexpr const char* kConnectFailed = "サーバへの接続に失敗しました";
constexpr const char* kExchangeFailed = "サーバとの通信中に問題が発生しました";
constexpr const char* kBadInfo = "情報取得中にサーバが不正な応答を返しました";
constexpr const char* kBadUpload = "アップロード中にサーバが不正な応答を返しました";
constexpr const char* kCannotOpen = "指定されたファイルが開けません";

struct Exchange {
    std::string target;
    std::optional<std::string_view> body;
    std::map<std::string, std::string> headers;
    std::string outputFile; // UTF-8; empty keeps the answer in memory
};

// Runs one request to its end; empty on success with `answer` set, else the failure text.
std::string run(const CRemoteSaveRequest& request, const Exchange& exchange, std::string& answer) {
    const CUrl server(request.server);
    CHttpSocket socket(server.host(), server.portNumber());
    socket.SetNonBlocking();
    socket.SetTimeout(request.silence);
    socket.SetHeaders(exchange.headers);
    if (!exchange.outputFile.empty()) socket.SetOutputFile(exchange.outputFile);
    // Failures before the connection stands mean the service could not be reached.
    const auto failure = [&socket] {
        switch (socket.errorLocation()) {
        case CClientSocket::LocationResolve:
        case CClientSocket::LocationSocket:
        case CClientSocket::LocationConnect:
        case CClientSocket::LocationAsyncConnect: return engineText(kConnectFailed);
        default: return engineText(kExchangeFailed);
        }
    };
    if (socket.Request(exchange.target, exchange.body)) return failure();
    const auto end = std::chrono::steady_clock::now() + request.limit;
    for (;;) {
        int64_t length = 0;
        bool complete = false;
        const bool failed = socket.PendingBytes() > 0 ? socket.Pump() : socket.ReceiveResponse(answer, length, complete);
        if (failed) return failure();
        if (complete) return {};
        if (std::chrono::steady_clock::now() > end) return engineText(kExchangeFailed);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::string query(const CRemoteSaveRequest& request, const char* mode, const std::string& fileName) {
    return request.server + "?mode=" + mode + "&appname=" + urlEncode(request.appname) +
           "&id=" + urlEncode(request.id) + "&pass=" + urlEncode(request.pass) + "&filename=" + urlEncode(fileName);
}

std::string localPath(const CRemoteSaveRequest& request) {
    const std::string& file = request.file;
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
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 15]);
        }
    }
    return out;
}

std::time_t localSaveTime(const std::string& enginePath) {
    if (!openForReading(enginePath, engineEncoding())) return 0;
    struct stat status {};
    if (::stat(resolveHostPathCase(hostPath(enginePath, engineEncoding())).c_str(), &status) != 0) return 0;
    std::tm calendar{};
    if (!::gmtime_r(&status.st_mtime, &calendar)) return 0;
    calendar.tm_isdst = 0;
    return std::mktime(&calendar);
}

std::string Synchronise(const CRemoteSaveRequest& request) {
    const std::string fileName = splitText(request.file, '\\', engineEncoding()).back();
    std::string answer;
    if (std::string error = run(request, {CUrl(query(request, "info", fileName)).target(), {}, {}, {}}, answer);
        !error.empty())
        return error;
    std::vector<std::string> fields = splitText(answer, ',', engineEncoding());
    if (fields[0] == "NG" && fields.size() >= 2) return fields[1];
    if (fields[0] != "OK" || fields.size() < 2) return engineText(kBadInfo);
    const std::time_t serverTime = readInteger(fields[1]);

    // Named against the save folder rather than by entering it: the picture loader thread
    // opens game files by relative names meanwhile.
    const std::string path = localPath(request);
    const std::time_t localTime = localSaveTime(path);
    if (localTime < serverTime) {
        const std::string output = resolveHostPathCase(hostPath(path, engineEncoding()));
        return run(request, {CUrl(query(request, "down", fileName)).target(), {}, {}, output}, answer);
    }
    if (localTime > serverTime) {
        CKadrellPackFile input;
        if (input.Open(path)) return engineText(kCannotOpen);
        const std::vector<CMimeMultiPart> parts = {
            {disposition("mode"), std::string("up")},
            {disposition("appname"), request.appname},
            {disposition("id"), request.id},
            {disposition("pass"), request.pass},
            {disposition("filename"), fileName},
            {disposition("filetime"), std::to_string(localTime)},
            {disposition("file") + "; filename=\"" + request.file + "\"\r\nContent-Type: application/octet-stream",
             CMemory(input.ReadAll())},
        };
        std::string body;
        const std::string boundary = BuildMultipart(parts, body);
        if (std::string error = run(request,
                                    {CUrl(request.server).target(),
                                     body,
                                     {{"Content-Type", "multipart/form-data; boundary=" + boundary}},
                                     {}},
                                    answer);
            !error.empty())
            return error;
        fields = splitText(answer, ',', engineEncoding());
        if (fields[0] == "NG" && fields.size() >= 2) return fields[1];
        if (fields[0] != "OK") return engineText(kBadUpload);
    }
    return {};
}

} // namespace kadrell
