#pragma once
// An HTTP/1.1 client on a CClientSocket, plain or over TLS: writes GET and POST requests and
// reads the answer step by step (headers, a body of known length or in chunks), following
// redirects of a GET, between http and https too. The request bytes are the same either way.
// Answers are hostile input: header blocks, chunk lines and bodies kept in memory are bounded.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "data/file/HostFileSystem.h"
#include "net/CClientSocket.h"

namespace kadrell {

class CUrl;

class CHttpSocket : public CClientSocket {
public:
    // Location codes of the answer's steps, after those of the socket.
    enum ResponseLocation : int {
        LocationClosedEarly = 165,
        LocationStatusLine = 235,
        LocationHeaderTooLong = 241,   // the header block passed kMaxHeaderBytes
        LocationEmptyHeaderName = 255,
        LocationHeaderLine = 269,
        LocationTransferEncoding = 323,
        LocationNoLength = 333,
        LocationWriteLengthBody = 353,
        LocationChunkLine = 410,       // a chunk size line passed kMaxChunkLineBytes
        LocationWriteChunk = 426,
        LocationNothingWritten = 522,
        LocationBodyTooLarge = 545,    // a body for memory passed kMaxBodyInMemory
    };

    static constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
    static constexpr std::size_t kMaxChunkLineBytes = 1024;
    static constexpr int64_t kMaxBodyInMemory = 64 * 1024 * 1024;
    // A server redirecting in a circle would otherwise keep the request going for ever; past
    // this many the redirect answer itself is the result.
    static constexpr int kMaxRedirects = 10;

    static constexpr const char* kUserAgent = "CHttpSocket/1.0 (Windows) Kadrell Framework";

    // Port 0 means 80, or 443 when secure.
    CHttpSocket(std::string host, uint16_t port, bool secure = false);
    // For the server a URL names: its host, its port and whether it is https.
    explicit CHttpSocket(const CUrl& url);
    ~CHttpSocket() override;

    void SetHeaders(std::map<std::string, std::string> headers) { m_headers = std::move(headers); }
    // The body goes to this file (UTF-8 path; folders are created) instead of memory. It is
    // written beside the file and renamed over it once complete, so a failed download leaves
    // whatever was there before.
    void SetOutputFile(std::string name) { m_outputName = std::move(name); }

    // Queues a GET (no body) or a POST and pumps once. True on failure.
    bool Request(const std::string& target, std::optional<std::string_view> body);
    // One step of reading the answer; true on failure. Once `complete`, `body` holds the body
    // (empty with an output file) and `length` its size or the bytes written to the file.
    bool ReceiveResponse(std::string& body, int64_t& length, bool& complete);

    int statusCode() const { return m_statusCode; }
    // Lower-cased name → value, as the last answer gave them.
    const std::map<std::string, std::string>& responseHeaders() const { return m_responseHeaders; }
    int redirectsFollowed() const { return m_redirects; }

private:
    enum ParserState { Fresh = 0, Headers = 1, LengthBody = 2, ChunkSize = 3, ChunkData = 4, ChunkEnd = 5, Done = 6 };

    std::string requestText(const std::string& target, std::optional<std::string_view> body) const;
    void resetParser();
    bool failResponse(int location, int error = 0); // resets and returns true
    // Each returns true on failure; they consume from m_received at m_offset.
    bool readHeaders(bool& redirected);
    bool parseHeaderBlock();
    bool followRedirect();
    bool readChunkLine(bool& lineDone);
    bool sink(std::string_view piece, int location);
    bool finish(std::string& body, int64_t& length);
    void discardOutput();

    std::map<std::string, std::string> m_headers;
    bool m_redirectsDisabled = false;
    int m_redirects = 0;

    ParserState m_state = Fresh;
    std::string m_received;   // the latest receive
    std::size_t m_offset = 0; // of its bytes already consumed
    std::string m_headerBlock;
    std::map<std::string, std::string> m_responseHeaders;
    int m_statusCode = 0;
    int64_t m_contentLength = 0;
    int64_t m_consumed = 0;
    int64_t m_chunkSize = 0;
    std::string m_chunkLine;
    bool m_lastChunk = false;

    std::string m_outputName;
    std::string m_partName; // the file being written, renamed to m_outputName when complete
    FileHandle m_output;
    int64_t m_written = 0;
    std::string m_body;
};

} // namespace kadrell
