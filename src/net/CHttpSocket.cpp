/*
 * Speaks HTTP/1.1 over CClientSocket. requestText builds the request bytes and Request queues
 * them. Each ReceiveResponse call then parses what one receive brought, moving a state machine
 * from Headers through LengthBody or ChunkSize/ChunkData/ChunkEnd to Done. Body bytes pass through
 * sink into m_body or a ".download" file, and finish hands the body over or renames that file into
 * place. Every failure goes through failResponse, and a redirect resets the parser and sends a new
 * GET on the same object.
 */
#include "net/CHttpSocket.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "core/IntegerReading.h"
#include "net/CUrl.h"

namespace kadrell {

namespace {

// ASCII-only lowering, so header names and the Connection value compare alike whatever case the
// server sent; other bytes pass unchanged.
std::string lowerCase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// A decimal length; -1 when it holds a sign or no digits. Values past int64 clamp.
int64_t readLength(std::string_view text) {
    // Leading blanks are skipped and reading stops at the first non-digit: "  42;x" gives 42,
    // while "-5" and "" give -1.
    std::size_t i = text.find_first_not_of(" \t");
    if (i == std::string_view::npos || text[i] < '0' || text[i] > '9') return -1;
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Tested before multiplying so value * 10 + 9 cannot pass int64's maximum; a longer number
        // answers the maximum, which an in-memory body then refuses as too large.
        if (value > (std::numeric_limits<int64_t>::max() - 9) / 10) return std::numeric_limits<int64_t>::max();
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// A chunk size: hexadecimal up to the first other character (so extensions are ignored).
int64_t readChunkSize(std::string_view text) {
    // An empty or non-hex line gives 0, which the caller takes as the last chunk. Example:
    // "1a;x=y\r\n" reads 1 then a, giving 26, and stops at ';'.
    int64_t value = 0;
    for (const char c : text) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else break;
        // One more hex digit would overflow, so the maximum is answered instead.
        if (value > (std::numeric_limits<int64_t>::max() >> 4)) return std::numeric_limits<int64_t>::max();
        value = value * 16 + digit;
    }
    return value;
}

// The port when a URL names none.
uint16_t defaultPort(bool secure) { return secure ? 443 : 80; }

} // namespace

// Port 0 is replaced before the base class stores it, so the socket never holds 0.
CHttpSocket::CHttpSocket(std::string host, uint16_t port, bool secure)
    : CClientSocket(std::move(host), port == 0 ? defaultPort(secure) : port, secure) {}

CHttpSocket::CHttpSocket(const CUrl& url) : CHttpSocket(url.host(), url.portNumber(), url.secure()) {}

// Only an unfinished download's part file is deleted here; finish has already released the handle
// of a finished one.
CHttpSocket::~CHttpSocket() { discardOutput(); }

// Example: target "index.html" without a body gives "GET /index.html HTTP/1.1", and an empty
// target gives "GET /". Headers from SetHeaders follow the built-in ones, so a same-named one is
// sent twice.
std::string CHttpSocket::requestText(const std::string& target, std::optional<std::string_view> body) const {
    std::string text = body ? "POST " : "GET ";
    if (target.empty() || target[0] != '/') text += '/';
    text += target;
    text += " HTTP/1.1\r\nHost: " + host() + "\r\nUser-Agent: " + kUserAgent +
            "\r\nConnection: Keep-Alive\r\nCache-Control: no-cache\r\n";
    if (body) text += "Content-Length: " + std::to_string(body->size()) + "\r\n";
    for (const auto& [name, value] : m_headers) text += name + ": " + value + "\r\n";
    text += "\r\n";
    if (body) text += *body;
    return text;
}

bool CHttpSocket::Request(const std::string& target, std::optional<std::string_view> body) {
    // followRedirect always sends a GET, so a POST is never redirected and its body is never
    // dropped on the way.
    m_redirectsDisabled = body.has_value();
    // m_redirects survives resetParser so a chain of redirects is counted; it starts over only
    // here.
    m_redirects = 0;
    resetParser();
    queue(requestText(target, body));
    return Pump();
}

// Leaves m_statusCode, m_redirects and any open output file alone; callers that must drop a
// partial file call discardOutput too.
void CHttpSocket::resetParser() {
    m_state = Fresh;
    m_received.clear();
    m_offset = 0;
    m_headerBlock.clear();
    m_responseHeaders.clear();
    m_contentLength = m_consumed = m_chunkSize = 0;
    m_chunkLine.clear();
    m_lastChunk = false;
    m_body.clear();
    m_written = 0;
}

void CHttpSocket::discardOutput() {
    if (!m_output) return;
    m_output.reset();
    RemoveFile(m_partName, TextEncoding::Utf8);
}

// Always true, so each step can end with "return failResponse(...)" under the true-on-failure
// convention.
bool CHttpSocket::failResponse(int location, int error) {
    recordError(location, error);
    resetParser();
    discardOutput();
    Close();
    return true;
}

bool CHttpSocket::ReceiveResponse(std::string& body, int64_t& length, bool& complete) {
    complete = false;
    // Fresh comes from resetParser (a new Request, a redirect or a finished answer), so each
    // answer starts from an empty parser.
    if (m_state == Fresh) {
        resetParser();
        m_state = Headers;
    }
    // A receive happens only once every byte of the previous one is consumed, so bytes left over
    // after a state change are parsed first.
    if (m_offset >= m_received.size()) {
        // The buffer of the last receive is taken again: a fast download does not map and
        // unmap a megabyte of fresh memory every frame.
        m_offset = 0;
        if (Receive(m_received)) return failResponse(errorLocation(), systemError());
        if (m_received.empty()) {
            // A close before the body's announced end is a failure too: a cut-short body
            // taken as whole would be written over a good file.
            if (state() == Closed) return failResponse(LocationClosedEarly);
            // Nothing arrived yet on an open socket: not a failure, just no progress on this call.
            return false;
        }
    }
    // Each case consumes from m_offset and may change m_state, so one receive can carry the end of
    // the headers and the start of the body.
    while (m_offset < m_received.size() && m_state != Done) {
        const std::string_view available = std::string_view(m_received).substr(m_offset);
        switch (m_state) {
        case Headers: {
            bool redirected = false;
            if (readHeaders(redirected)) return true;
            // followRedirect cleared the buffer and the state, so this call has nothing more to
            // parse.
            if (redirected) return false;
            break;
        }
        case LengthBody: {
            const auto take = static_cast<std::size_t>(
                std::min<int64_t>(m_contentLength - m_consumed, static_cast<int64_t>(available.size())));
            if (sink(available.substr(0, take), LocationWriteLengthBody)) return true;
            m_offset += take;
            m_consumed += static_cast<int64_t>(take);
            if (m_consumed == m_contentLength) m_state = Done;
            break;
        }
        case ChunkSize: {
            bool lineDone = false;
            if (readChunkLine(lineDone)) return true;
            if (!lineDone) break;
            // m_chunkLine still ends in "\r\n", where readChunkSize stops.
            m_chunkSize = readChunkSize(m_chunkLine);
            m_chunkLine.clear();
            m_consumed = 0;
            m_lastChunk = m_chunkSize == 0;
            // Written as a subtraction from the limit so a clamped size cannot overflow a sum.
            // With 60 MiB held, an 8 MiB chunk is refused before its data arrives.
            if (m_outputName.empty() && m_chunkSize > kMaxBodyInMemory - static_cast<int64_t>(m_body.size()))
                return failResponse(LocationBodyTooLarge);
            // A size-0 chunk skips ChunkData; ChunkEnd then reads the one line after it and the
            // answer ends.
            m_state = m_lastChunk ? ChunkEnd : ChunkData;
            break;
        }
        case ChunkData: {
            const auto take = static_cast<std::size_t>(
                std::min<int64_t>(m_chunkSize - m_consumed, static_cast<int64_t>(available.size())));
            if (sink(available.substr(0, take), LocationWriteChunk)) return true;
            m_offset += take;
            m_consumed += static_cast<int64_t>(take);
            if (m_consumed == m_chunkSize) m_state = ChunkEnd;
            break;
        }
        case ChunkEnd: {
            bool lineDone = false;
            // Whatever text the line holds is discarded; only its "\r\n" is looked for.
            if (readChunkLine(lineDone)) return true;
            if (!lineDone) break;
            m_chunkLine.clear();
            m_state = m_lastChunk ? Done : ChunkSize;
            break;
        }
        default: break;
        }
    }
    if (m_state != Done) return false;
    complete = true;
    return finish(body, length);
}

bool CHttpSocket::readHeaders(bool& redirected) {
    while (m_offset < m_received.size()) {
        // One byte at a time, so the loop stops exactly after "\r\n\r\n" and no body byte lands in
        // the header block.
        m_headerBlock += m_received[m_offset++];
        if (m_headerBlock.size() > kMaxHeaderBytes) return failResponse(LocationHeaderTooLong);
        if (m_headerBlock.size() >= 4 && m_headerBlock.compare(m_headerBlock.size() - 4, 4, "\r\n\r\n") == 0) break;
    }
    // The buffer ran out before the blank line; the next receive continues m_headerBlock.
    if (m_headerBlock.size() < 4 || m_headerBlock.compare(m_headerBlock.size() - 4, 4, "\r\n\r\n") != 0) return false;
    if (parseHeaderBlock()) return true;

    // Only these statuses follow Location. Any other status, or the eleventh redirect in a row, is
    // handed back as the answer itself.
    static constexpr int kRedirects[] = {301, 302, 303, 307};
    const auto location = m_responseHeaders.find("location");
    if (!m_redirectsDisabled && location != m_responseHeaders.end() && m_redirects < kMaxRedirects &&
        std::find(std::begin(kRedirects), std::end(kRedirects), m_statusCode) != std::end(kRedirects)) {
        redirected = true;
        return followRedirect();
    }
    // Content-Length is looked at before Transfer-Encoding, so an answer carrying both is read by
    // length.
    if (const auto length = m_responseHeaders.find("content-length"); length != m_responseHeaders.end()) {
        m_contentLength = readLength(length->second);
        if (m_contentLength < 0) return failResponse(LocationNoLength);
        // Refused before a byte of it arrives: a claim of gigabytes allocates nothing.
        if (m_outputName.empty() && m_contentLength > kMaxBodyInMemory) return failResponse(LocationBodyTooLarge);
        // Room for the whole body at once, rather than copies of it as it grows; pages are
        // only touched as the bytes come.
        if (m_outputName.empty()) m_body.reserve(static_cast<std::size_t>(m_contentLength));
        m_consumed = 0;
        // A zero length ends the answer at once, so finish runs in this same call.
        m_state = m_contentLength == 0 ? Done : LengthBody;
        return false;
    }
    if (const auto encoding = m_responseHeaders.find("transfer-encoding"); encoding != m_responseHeaders.end()) {
        // Only the exact value "chunked" is accepted; "gzip, chunked" fails.
        if (encoding->second != "chunked") return failResponse(LocationTransferEncoding);
        m_state = ChunkSize;
        return false;
    }
    // An answer with neither header is refused rather than read until the connection closes.
    return failResponse(LocationNoLength);
}

bool CHttpSocket::parseHeaderBlock() {
    const std::string_view block(m_headerBlock);
    const std::size_t firstEnd = block.find("\r\n");
    if (firstEnd == std::string_view::npos) return failResponse(LocationStatusLine);
    const std::string_view statusLine = block.substr(0, firstEnd);
    const std::size_t space = statusLine.find(' ');
    // The status is whatever readInteger makes of the text after the first space; with no space it
    // is 0, which matches no redirect status.
    m_statusCode = space == std::string_view::npos ? 0 : readInteger(statusLine.substr(space + 1));

    std::string* previous = nullptr;
    for (std::size_t start = firstEnd + 2; start < block.size();) {
        const std::size_t end = block.find("\r\n", start);
        if (end == std::string_view::npos) return failResponse(LocationHeaderLine);
        const std::string_view line = block.substr(start, end - start);
        start = end + 2;
        // The block's final "\r\n" yields an empty line, which ends the loop.
        if (line.empty()) break;
        if (line[0] == ' ' || line[0] == '\t') {
            const std::size_t text = line.find_first_not_of(" \t");
            // A folded line is appended to the previous value with no separator once its leading
            // blanks are dropped; before any named header it is ignored.
            if (previous && text != std::string_view::npos) *previous += line.substr(text);
            continue;
        }
        const std::size_t colon = line.find(':');
        // A line without a colon becomes a name with an empty value.
        const std::string_view name = line.substr(0, colon);
        if (name.empty()) return failResponse(LocationEmptyHeaderName);
        std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
        const std::size_t text = value.find_first_not_of(" \t");
        value = text == std::string_view::npos ? std::string_view() : value.substr(text);
        // A repeated name appends its value to the earlier one with nothing between, so "a" and
        // "b" give "ab".
        previous = &m_responseHeaders[lowerCase(std::string(name))];
        *previous += value;
    }
    return false;
}

bool CHttpSocket::followRedirect() {
    // readHeaders checked that a location header exists before calling.
    const CUrl url(m_responseHeaders["location"]);
    std::string newHost = url.host();
    uint16_t newPort = url.portNumber();
    // Either way between http and https, as browsers and curl go.
    bool newSecure = url.secure();
    // A URL that gives no host is taken as a relative reference.
    if (newHost.empty()) {
        // A relative reference ("/next") stays on the server that gave it.
        newHost = host();
        newSecure = secure();
        if (newPort == 0) newPort = port();
    }
    ++m_redirects;
    resetParser();
    // The port comes from the Location, or the old port for a relative reference, or else the
    // default for the new scheme.
    retarget(newHost, newPort == 0 ? defaultPort(newSecure) : newPort, newSecure);
    queue(requestText(url.target(), std::nullopt));
    // The owner goes on pumping while bytes are queued: a redirect never blocks the caller.
    if (Pump()) {
        discardOutput();
        return true;
    }
    return false;
}

bool CHttpSocket::readChunkLine(bool& lineDone) {
    while (m_offset < m_received.size()) {
        m_chunkLine += m_received[m_offset++];
        // The line keeps its "\r\n"; the caller clears it after use.
        if (m_chunkLine.size() >= 2 && m_chunkLine.compare(m_chunkLine.size() - 2, 2, "\r\n") == 0) {
            lineDone = true;
            return false;
        }
        if (m_chunkLine.size() > kMaxChunkLineBytes) return failResponse(LocationChunkLine);
    }
    return false;
}

bool CHttpSocket::sink(std::string_view piece, int location) {
    // A zero take returns here, so it never opens the output file.
    if (piece.empty()) return false;
    if (m_outputName.empty()) {
        if (static_cast<int64_t>(m_body.size() + piece.size()) > kMaxBodyInMemory)
            return failResponse(LocationBodyTooLarge);
        m_body += piece;
        return false;
    }
    // The part file opens on the first body byte, so a failure before the body leaves no file
    // behind.
    if (!m_output) {
        m_partName = m_outputName + ".download";
        if (CreateFileForWrite(m_partName, TextEncoding::Utf8, &m_output)) {
            m_output.reset();
            return failResponse(location, errno);
        }
    }
    if (std::fwrite(piece.data(), 1, piece.size(), m_output.get()) != piece.size())
        return failResponse(location + 15, errno);
    m_written += static_cast<int64_t>(piece.size());
    return false;
}

bool CHttpSocket::finish(std::string& body, int64_t& length) {
    body.clear();
    if (!m_outputName.empty()) {
        if (!m_output) return failResponse(LocationNothingWritten);
        // Flushed before closing so a buffered write error is caught and the rename is skipped.
        const bool flushed = std::fflush(m_output.get()) == 0;
        m_output.reset();
        // The target is replaced only once the whole body is on disk; on failure the part file is
        // removed and the earlier file stays.
        if (!flushed || std::rename(hostPath(m_partName, TextEncoding::Utf8).c_str(),
                                    hostPath(m_outputName, TextEncoding::Utf8).c_str()) != 0) {
            RemoveFile(m_partName, TextEncoding::Utf8);
            return failResponse(LocationWriteLengthBody + 15, errno);
        }
        length = m_written;
    } else {
        body = std::move(m_body);
        length = static_cast<int64_t>(body.size());
    }
    const auto connection = m_responseHeaders.find("connection");
    // m_statusCode needs no saving below, because resetParser leaves it as it is.
    if (connection != m_responseHeaders.end() && lowerCase(connection->second) == "close") Close();
    // Ready for a further answer; the status and headers stay readable until it starts.
    auto headers = std::move(m_responseHeaders);
    resetParser();
    m_responseHeaders = std::move(headers);
    return false;
}

} // namespace kadrell
