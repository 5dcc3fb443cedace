/*
 * Cuts URL text into its parts once, in the constructor: the scheme up to and including "://",
 * then the authority up to the first '/', '?' or '#', then path, query and fragment. The path is
 * passed through normalisePath. secure() and portNumber() only read the stored parts afterwards.
 */
#include "net/CUrl.h"

#include <cctype>
#include <string_view>
#include <vector>

#include "core/IntegerReading.h"

namespace kadrell {

std::string normalisePath(const std::string& path, TextEncoding encoding) {
    std::vector<std::string> segments = splitText(path, '/', encoding);
    // A last empty segment means the path ended in '/'. It is set aside so '.' and '..' see only
    // real segments, and the slash is put back after the join.
    const bool trailingSlash = segments.size() > 1 && segments.back().empty();
    if (trailingSlash) segments.pop_back();
    std::vector<std::string> kept;
    for (std::string& segment : segments) {
        if (segment == ".") continue;
        if (segment == "..") {
            // A '..' with nothing kept before it is dropped, so the result never climbs above
            // where the path began.
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(std::move(segment));
    }
    std::string joined;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) joined += '/';
        joined += kept[i];
    }
    if (trailingSlash) joined += '/';
    return joined;
}

CUrl::CUrl(const std::string& text, TextEncoding encoding) {
    std::size_t start = 0;
    // Without "://" the authority starts at 0, so "h:80/x" gives host "h" and port "80".
    if (const std::size_t scheme = text.find("://"); scheme != std::string::npos) {
        start = scheme + 3;
        m_scheme = text.substr(0, start);
    }
    // The authority also ends at a query or fragment, so "http://h?x=1" names host "h".
    std::size_t end = text.find_first_of("/?#", start);
    if (end == std::string::npos) end = text.size();
    const std::string authority = text.substr(start, end - start);
    // A bracketed IPv6 literal keeps its colons out of the port split: "[::1]:8080" gives host
    // "::1" and port "8080". With no ']' the whole authority, brackets and all, becomes the host.
    if (!authority.empty() && authority[0] == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos) {
            m_host = authority;
        } else {
            m_host = authority.substr(1, close - 1);
            if (close + 1 < authority.size() && authority[close + 1] == ':') m_port = authority.substr(close + 2);
        }
    } else if (const std::size_t colon = authority.find(':'); colon != std::string::npos) {
        m_host = authority.substr(0, colon);
        m_port = authority.substr(colon + 1);
    } else {
        m_host = authority;
    }
    // With nothing after the authority, path, query and fragment stay empty; no '/' is supplied.
    if (end == text.size()) return;

    const std::size_t question = text.find('?', end);
    const std::size_t hash = text.rfind('#');
    if (question != std::string::npos) {
        m_path = text.substr(end, question - end);
        if (hash != std::string::npos && hash > question) {
            m_query = text.substr(question, hash - question);
            m_fragment = text.substr(hash);
        } else {
            m_query = text.substr(question);
        }
    } else if (const std::size_t firstHash = text.find('#', end); firstHash != std::string::npos) {
        m_path = text.substr(end, firstHash - end);
        m_fragment = text.substr(firstHash);
    } else {
        m_path = text.substr(end);
    }
    m_path = normalisePath(m_path, encoding);
}

bool CUrl::secure() const {
    static constexpr std::string_view kHttps = "https://";
    if (m_scheme.size() != kHttps.size()) return false;
    for (std::size_t i = 0; i < kHttps.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(m_scheme[i])) != kHttps[i]) return false;
    return true;
}

uint16_t CUrl::portNumber() const {
    const int32_t value = readInteger(m_port);
    // Any value outside 1..65535 reads as 0, the same as empty text.
    return value > 0 && value <= 65535 ? static_cast<uint16_t>(value) : 0;
}

} // namespace kadrell
