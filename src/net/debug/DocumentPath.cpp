/*
 * Maps a request path to a backslash-separated engine path under the document root, then checks on
 * the host file system that the resolved file stays inside the root. documentPath decodes first
 * and validates afterwards, so escaped spellings such as "%2e%2e" or "%5c" are refused just like
 * their plain forms. underRoot prefixes the root, and liesInside is the last check once symbolic
 * links are followed.
 */
#include "net/debug/DocumentPath.h"

#include <algorithm>
#include <cstdlib>

namespace kadrell {

namespace {

// The value of one hex digit in either case, or -1 for any other character.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::string urlDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::optional<std::string> documentPath(const std::string& requestPath) {
    // Everything from the first '?' or '#' is cut before decoding, so "/img/a.png?v=1" becomes
    // "/img/a.png"; a decoded "%2F" also splits segments below.
    std::string path = urlDecode(requestPath.substr(0, requestPath.find_first_of("?#")));
    if (path.empty() || path.back() == '/') path += "index.html";

    std::string relative;
    std::size_t start = 0;
    // The bound is inclusive so the text after the last '/' forms a final segment; "/a//b/./c"
    // yields a\b\c.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string segment = path.substr(start, end - start);
        start = end + 1;
        if (segment.empty() || segment == ".") continue;
        if (segment == "..") return std::nullopt;
        for (const char c : segment)
            if (c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
        if (!relative.empty()) relative.push_back('\\');
        relative += segment;
    }
    if (relative.empty()) return std::nullopt;
    return relative;
}

// Trailing separators of the root are stripped so exactly one backslash joins the two: "docs/" and
// "x.html" give docs\x.html.
std::string underRoot(const std::string& root, const std::string& relative) {
    std::string file = root;
    while (!file.empty() && (file.back() == '/' || file.back() == '\\')) file.pop_back();
    return file.empty() ? relative : file + '\\' + relative;
}

bool liesInside(const std::string& hostRoot, const std::string& hostFile) {
    // realpath fails for a path that does not exist, and the empty text it then gives answers
    // false below.
    const auto real = [](const std::string& path) {
        char* resolved = ::realpath(path.empty() ? "." : path.c_str(), nullptr);
        std::string text = resolved ? resolved : "";
        std::free(resolved);
        return text;
    };
    const std::string root = real(hostRoot);
    const std::string file = real(hostFile);
    if (root.empty() || file.empty()) return false;
    if (root == "/") return true;
    // The character after the prefix must be '/', so "/game2/a" is not inside "/game"; the root
    // itself does not count as inside.
    return file.size() > root.size() && file.compare(0, root.size(), root) == 0 && file[root.size()] == '/';
}

} // namespace kadrell
