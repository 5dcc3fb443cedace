/*
 * Answers the debug server's HTTP requests. Admit checks the Host and Origin headers, the access
 * token for POSTs and /font_cache, and Sec-Fetch-Site for /token, and answers 403 itself on
 * refusal. OnGet and OnPost pick a handler by the path's first segment and read from or act on the
 * IDebugTarget. A GET that names no handler is served as a file of the document root. The factory
 * hands each new connection the same target, root and access rules.
 */
#include "net/debug/CDebugActor.h"

#include <cctype>
#include <vector>

#include "net/debug/DocumentPath.h"

namespace kadrell {

namespace {

// The path after its leading '/', split at every '/'.
std::vector<std::string> segmentsOf(const std::string& path) {
    // Always returns at least one segment, which is why callers read [0] unchecked: "" gives {""},
    // "/var" gives {"var"} and "/var/" gives {"var", ""}.
    std::vector<std::string> segments;
    const std::string rest = path.empty() ? path : path.substr(1);
    std::size_t start = 0;
    while (true) {
        const std::size_t end = rest.find('/', start);
        segments.push_back(rest.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return segments;
        start = end + 1;
    }
}

std::string lowerExtension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    const std::size_t separator = name.find_last_of("\\/");
    // A dot before the last separator belongs to a folder, not the file: "a.b/c" has no extension,
    // while "Pic.JPG" gives "jpg".
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) return {};
    std::string extension = name.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

std::string pictureLine(const std::vector<std::pair<std::string, int64_t>>& pictures) {
    std::string line;
    int64_t total = 0;
    for (const auto& [name, bytes] : pictures) {
        line += name + "," + std::to_string(bytes) + ",";
        total += bytes;
    }
    // Name and size pairs, then their total: ("a", 10) and ("b", 5) give "a,10,b,5,15".
    return line + std::to_string(total) + "\n";
}

} // namespace

std::string variableListText(const std::map<std::string, std::string>& variables) {
    std::size_t size = 4;
    // The reserve is only an estimate: four bytes for the braces and line feeds, about eight per
    // entry for quotes and separators, and an eighth more for escapes.
    for (const auto& [name, value] : variables) size += name.size() + value.size() + 8;
    std::string text;
    text.reserve(size + size / 8);
    text += "{";
    bool first = true;
    for (const auto& [name, value] : variables) {
        text += first ? "\n\t\"" : ",\n\t\"";
        first = false;
        text += name;
        text += "\": \"";
        // Runs without a backslash or line feed go in whole.
        for (std::size_t start = 0; start < value.size();) {
            // Each pass copies up to the next backslash or line feed and writes its escape. At the
            // end of the value special is its size, so start passes it and the loop ends. A value
            // a\b, line feed, c comes out as a\\b\nc.
            const std::size_t special = std::min(value.find_first_of("\\\n", start), value.size());
            text.append(value, start, special - start);
            if (special < value.size()) text += value[special] == '\\' ? "\\\\" : "\\n";
            start = special + 1;
        }
        text += "\"";
    }
    return text + "\n}\n";
}

CDebugActor::CDebugActor(int socket, std::string peerAddress, IDebugTarget& target, std::string documentRoot,
                         DebugAccess access)
    : CHttpActor(socket, std::move(peerAddress)),
      m_target(target),
      m_documentRoot(std::move(documentRoot)),
      m_access(std::move(access)) {}

bool CDebugActor::Admit(const std::string& path, bool isPost) {
    const std::string port = std::to_string(m_access.port());
    if (!m_access.hostAllowed(header("host").value_or(""))) {
        // Another name for this machine is what a page rebinding its own name to 127.0.0.1 sends.
        refuse("403 Forbidden", "This debug server answers only to http://127.0.0.1:" + port + "/, http://localhost:" +
                                    port + "/ and http://[::1]:" + port + "/.\n");
        return false;
    }
    if (!m_access.originAllowed(header("origin"))) {
        refuse("403 Forbidden", "Requests from pages of other sites are refused.\n");
        return false;
    }
    const std::string first = segmentsOf(path)[0];
    // Running Lua and writing the glyph cache into the game folder change the game.
    if ((isPost || first == "font_cache") && !m_access.tokenMatches(header(DebugAccess::kTokenHeader))) {
        refuse("403 Forbidden", std::string("This request needs the debug server's token in the ") +
                                    DebugAccess::kTokenHeader +
                                    " header: the game's log shows it when the server starts, and the "
                                    "server's own pages read it from /token.\n");
        return false;
    }
    // The token goes only to this server's own pages; a browser that says where a request
    // comes from must say it comes from here.
    if (!isPost && first == "token" && !DebugAccess::fetchSiteAllowed(header("sec-fetch-site"))) {
        refuse("403 Forbidden", "The token is given only to this server's own pages.\n");
        return false;
    }
    return true;
}

void CDebugActor::OnGet(const std::string& path) {
    const std::vector<std::string> segments = segmentsOf(path);
    const std::string& first = segments[0];
    if (first == "var") {
        // /var lists every variable; /var/name gives one, or "undefined" when the target has none
        // by that name.
        if (segments.size() == 1) return answer(variableListText(m_target.variables()));
        // Decoded so a browser can ask for names outside ASCII.
        return answer(m_target.variable(urlDecode(segments[1])).value_or("undefined"));
    }
    if (first == "trace") {
        std::string text;
        for (const IDebugTarget::TracePosition& position : m_target.trace())
            text += position.file + "(" + std::to_string(position.line) + "): \n";
        return answer(text);
    }
    if (first == "memory_layer") {
        const IDebugTarget::PictureMemory memory = m_target.pictureMemory();
        // Three lines: pictures in use, cached pictures, then the glyph atlas size in bytes.
        return answer(pictureLine(memory.inUse) + pictureLine(memory.cached) +
                      std::to_string(memory.glyphAtlasBytes) + "\n");
    }
    if (first == "token") {
        // no-store keeps the token out of caches; nosniff keeps a browser from taking it as
        // another type.
        const Headers headers = {{"Content-Type", "text/plain"},
                                 {"Cache-Control", "no-store"},
                                 {"X-Content-Type-Options", "nosniff"}};
        const std::string& token = m_access.token();
        return RespondWithHeaders("200", token.data(), token.size(), false, headers);
    }
    if (first == "font_cache") {
        m_target.dumpGlyphCache("_font_cache/");
        return answer("");
    }
    // Any other first segment, including the empty one of "/", is a file request.
    serveFile(path);
}

void CDebugActor::serveFile(const std::string& path) {
    static const std::string kNotFound = "404 Not Found";
    std::string bytes;
    const std::optional<std::string> file = documentPath(path);
    // A path documentPath refuses and a file the target cannot read both get the same 404.
    if (!file || !m_target.readDocument(m_documentRoot, *file, bytes))
        return Respond("404", kNotFound.data(), kNotFound.size(), false);
    Headers headers;
    const std::string extension = lowerExtension(*file);
    // This map sets no Content-Type for any other extension.
    if (extension == "css") headers["Content-Type"] = "text/css";
    else if (extension == "jpg" || extension == "jpeg") headers["Content-Type"] = "image/jpeg";
    else if (extension == "png") headers["Content-Type"] = "image/png";
    else if (extension == "js") headers["Content-Type"] = "text/javascript";
    RespondWithHeaders("200", bytes.data(), bytes.size(), false, headers);
}

void CDebugActor::OnPost(const std::string& path, const std::string& body) {
    const std::vector<std::string> segments = segmentsOf(path);
    // Posts to anything but /lua get an empty 200. /lua/x passes "x" as runLua's second argument,
    // and plain /lua an empty string.
    if (segments[0] != "lua") return answer("");
    answer(m_target.runLua(body, segments.size() > 1 ? segments[1] : std::string()));
}

std::unique_ptr<CActor> CDebugActorFactory::Create(int socket, const std::string& peerAddress) {
    return std::make_unique<CDebugActor>(socket, peerAddress, m_target, m_documentRoot, m_access);
}

} // namespace kadrell
