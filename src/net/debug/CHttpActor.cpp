/*
 * Parses HTTP requests one byte at a time from a buffer of received bytes and queues answers that
 * carry a status line, date, connection mode and length. OnReceive and OnSent both drain m_held
 * through readHeld, which calls consume until the bytes run out or reading must stop. consume
 * walks the states Method, Path, Version, HeaderLines and Body; endHeaders turns the raw header
 * lines into a lower-cased map, asks Admit, then hands a GET to OnGet or reads a Content-Length
 * body for OnPost. Per-request fields are reset only when the next request begins, so header()
 * still sees the current request while its answer is built.
 */
#include "net/debug/CHttpActor.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace kadrell {

namespace {

// Goes through unsigned char so bytes above 127 reach tolower as valid values. Header names are
// stored and looked up through this, so matching ignores case.
std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Applied only to the method, so "get" and "Post" are accepted too.
std::string upperCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A folded header line's text after its leading blanks.
std::string continuation(const std::string& line) {
    // A line of blanks alone yields an empty string, so folding it appends nothing.
    const std::size_t start = line.find_first_not_of(" \t");
    return start == std::string::npos ? std::string() : line.substr(start);
}

} // namespace

CHttpActor::CHttpActor(int socket, std::string peerAddress) : CActor(socket, std::move(peerAddress)) {}

bool CHttpActor::OnReceive(const char* data, std::size_t length) {
    // Bytes count up to the first NUL of the receive.
    m_held.append(data, ::strnlen(data, length));
    // True only when the request was abandoned, which tells the server to close at once.
    return readHeld();
}

// Sending may have freed room that outputFull was waiting for, so held requests are read again.
bool CHttpActor::OnSent() { return readHeld(); }

bool CHttpActor::readHeld() {
    std::size_t offset = 0;
    // Each consume call takes at least one byte, because the Body state always has bytes missing,
    // so the loop always advances. After abandon or refuse, no later request on this connection is
    // read.
    while (offset < m_held.size() && !m_abandoned && !m_closeWhenSent) {
        // A new request waits until the peer has taken enough of the answers before it.
        if (m_state == Start && outputFull()) break;
        offset += consume(m_held.data() + offset, m_held.size() - offset);
    }
    // After a stop the rest is dropped. Otherwise only the consumed prefix goes, keeping bytes
    // held back while output is full.
    if (m_abandoned || m_closeWhenSent) m_held.clear();
    else m_held.erase(0, offset);
    // A refusal returns false so its answer can still be sent; IsFinished ends the connection
    // afterwards.
    return m_abandoned;
}

std::optional<CActor::Clock::time_point> CHttpActor::BusySince() const {
    const std::optional<Clock::time_point> output = CActor::BusySince();
    if (!m_requestStart) return output;
    // The earlier of the two times: output waiting since t=5 and a request begun at t=3 give 3.
    // The request start is cleared on dispatch, so between requests only output counts.
    return output ? std::min(*output, *m_requestStart) : m_requestStart;
}

std::optional<std::string> CHttpActor::header(const std::string& name) const {
    // Lowered so the lookup matches the keys endHeaders stored.
    const auto found = m_headers.find(lowerCase(name));
    if (found == m_headers.end()) return std::nullopt;
    return found->second;
}

std::size_t CHttpActor::consume(const char* data, std::size_t length) {
    if (m_state == Start) {
        m_isPost = false;
        m_method.clear();
        m_path.clear();
        m_version.clear();
        m_line.clear();
        m_pendingCr = false;
        m_rawHeaders.clear();
        m_headerBytes = 0;
        m_headers.clear();
        m_contentLength = 0;
        m_body.clear();
        // The clock starts at the first byte of the new request.
        m_requestStart = Clock::now();
        m_state = Method;
    }
    if (m_state == Body) {
        // Takes only the bytes still missing. With a length of 10, 4 bytes held and 20 available,
        // it takes 6 and leaves 14 for the next request.
        const std::size_t taken = std::min(length, m_contentLength - m_body.size());
        m_body.append(data, taken);
        if (m_body.size() == m_contentLength) dispatchPost();
        return taken;
    }
    // Every state but Body consumes exactly one byte.
    const char c = data[0];
    switch (m_state) {
    case Method:
        if (c != ' ') {
            if (m_method.size() >= kMaxMethod) abandon();
            else m_method.push_back(c);
            break;
        }
        // A space ends the method.
        m_method = upperCase(m_method);
        if (m_method == "POST") m_isPost = true;
        else if (m_method != "GET") abandon();
        m_state = Path;
        break;
    case Path:
        // The path is kept raw, with no decoding; a space ends it.
        if (c == ' ') m_state = Version;
        else if (m_path.size() >= kMaxPath) refuse("414 URI Too Long");
        else m_path.push_back(c);
        break;
    case Version:
        // The version line must end in CR LF; a CR followed by anything else is abandoned.
        if (m_pendingCr) {
            if (c != '\n') abandon();
            m_pendingCr = false;
            m_state = HeaderLines;
        } else if (c == '\r') {
            m_pendingCr = true;
        } else if (m_version.size() >= kMaxVersion) {
            abandon();
        } else {
            m_version.push_back(c);
        }
        break;
    case HeaderLines:
        // A CR LF ends a line. An empty line ends the headers; a line starting with a blank joins
        // the previous header without its blanks; other lines count toward kMaxHeaderLines.
        if (m_pendingCr) {
            m_pendingCr = false;
            if (c != '\n') abandon();
            else if (m_line.empty()) endHeaders();
            else if ((m_line[0] == ' ' || m_line[0] == '\t') && !m_rawHeaders.empty())
                m_rawHeaders.back() += continuation(m_line);
            else if (m_rawHeaders.size() >= kMaxHeaderLines) refuse("431 Request Header Fields Too Large");
            else m_rawHeaders.push_back(m_line);
            m_line.clear();
        } else if (c == '\r') {
            m_pendingCr = true;
        } else if (++m_headerBytes > kMaxHeaderBytes) {
            refuse("431 Request Header Fields Too Large");
        } else {
            m_line.push_back(c);
        }
        break;
    case Start:
    case Body: break;
    }
    return 1;
}

void CHttpActor::endHeaders() {
    // Lines without a colon are skipped, a repeated name keeps its last value, and only the
    // value's leading blanks are removed.
    for (const std::string& line : m_rawHeaders) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::size_t value = line.find_first_not_of(" \t", colon + 1);
        m_headers[lowerCase(line.substr(0, colon))] = value == std::string::npos ? "" : line.substr(value);
    }
    // A refused request keeps its state; reading stops through the close flag that refuse sets.
    if (!Admit(m_path, m_isPost)) return;
    if (!m_isPost) {
        // The state is reset before OnGet, so bytes after this request start a new one.
        m_state = Start;
        m_requestStart.reset();
        OnGet(m_path);
        return;
    }
    const auto length = m_headers.find("content-length");
    if (length == m_headers.end()) {
        refuse("411 Length Required");
        return;
    }
    const std::string& text = length->second;
    // Trailing blanks are trimmed because from_chars stops at them: "12 " parses as 12 with end
    // just after the 2.
    const std::size_t last = text.find_last_not_of(" \t");
    const char* end = text.data() + (last == std::string::npos ? 0 : last + 1);
    std::size_t value = 0;
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // A value too big for size_t, or above kMaxBody such as 5000000, gets 413.
    if (error == std::errc::result_out_of_range || (error == std::errc() && value > kMaxBody)) {
        refuse("413 Payload Too Large");
        return;
    }
    // An empty value, a sign, or trailing text as in "12a" gets 400.
    if (error != std::errc() || stop != end) {
        refuse("400 Bad Request");
        return;
    }
    m_contentLength = value;
    m_state = Body;
    // With zero length, the Body state would take no bytes and never dispatch.
    if (m_contentLength == 0) dispatchPost();
}

void CHttpActor::dispatchPost() {
    m_state = Start;
    m_requestStart.reset();
    OnPost(m_path, m_body);
}

void CHttpActor::refuse(const std::string& status, const std::string& body) {
    // An empty body makes the status line serve as the text too.
    const std::string& text = body.empty() ? status : body;
    Respond(status, text.data(), text.size(), false);
    m_closeWhenSent = true;
}

void CHttpActor::RespondWithHeaders(const std::string& status, const char* body, std::size_t length,
                                    bool keepAlive, const Headers& headers) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::string headerText;
    bool hasType = false;
    for (const auto& [name, value] : headers) {
        headerText += name + ": " + value + "\r\n";
        // Caller headers go out in map order; a Content-Type in any case suppresses the text/html
        // default.
        if (lowerCase(name) == "content-type") hasType = true;
    }
    if (!hasType) headerText += "Content-Type: text/html\r\n";

    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char date[64];
    std::snprintf(date, sizeof date, "%s, %02d %s %d %d:%02d:%02d GMT", kDays[utc.tm_wday % 7], utc.tm_mday,
                  kMonths[utc.tm_mon % 12], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    // Content-Length comes from `length`, so a body may hold NUL bytes.
    std::string response = "HTTP/1.1 " + status + "\r\nDate: " + date + "\r\nConnection: " +
                           (keepAlive ? "Keep-Alive" : "close") + "\r\nContent-Length: " + std::to_string(length) +
                           "\r\n" + headerText + "\r\n";
    response.append(body, length);
    queue(std::move(response));
}

void CHttpActor::Respond(const std::string& status, const char* body, std::size_t length, bool keepAlive) {
    RespondWithHeaders(status, body, length, keepAlive, {});
}

// A successful answer keeps the connection open for further requests.
void CHttpActor::Respond200(const char* body, std::size_t length) { Respond("200 OK", body, length, true); }

} // namespace kadrell
