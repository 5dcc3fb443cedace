/*
 * Joins form parts into one multipart body, choosing a delimiter that occurs in no part's header
 * or data.
 */
#include "net/CMimeMultiPart.h"

namespace kadrell {

std::string_view CMimeMultiPart::data() const {
    // A CMemory with no data pointer counts as absent, so the text is used.
    if (m_bytes.data()) return {reinterpret_cast<const char*>(m_bytes.data()), m_bytes.size()};
    return m_text;
}

std::string BuildMultipart(const std::vector<CMimeMultiPart>& parts, std::string& body, std::time_t now) {
    long long stamp = static_cast<long long>(now);
    const auto clashes = [&parts](const std::string& delimiter) {
        for (const CMimeMultiPart& part : parts)
            if (part.data().find(delimiter) != std::string_view::npos ||
                part.header().find(delimiter) != std::string::npos)
                return true;
        return false;
    };
    std::string delimiter = "--" + std::to_string(stamp);
    while (clashes(delimiter)) delimiter = "--" + std::to_string(++stamp);

    body.clear();
    for (const CMimeMultiPart& part : parts) {
        body += delimiter;
        body += "\r\n";
        body += part.header();
        body += "\r\n\r\n";
        body += part.data();
        body += "\r\n";
    }
    body += delimiter;
    body += "--\r\n";
    // The same delimiter without its two leading dashes.
    return delimiter.substr(2);
}

} // namespace kadrell
