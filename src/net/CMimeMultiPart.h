#pragma once
// One part of a multipart/form-data body, and the writer that joins parts into a body.
#include <ctime>
#include <string>
#include <vector>

#include "data/file/CMemory.h"

namespace kadrell {

class CMimeMultiPart {
public:
    CMimeMultiPart(std::string header, std::string text) : m_header(std::move(header)), m_text(std::move(text)) {}
    CMimeMultiPart(std::string header, CMemory bytes) : m_header(std::move(header)), m_bytes(std::move(bytes)) {}

    const std::string& header() const { return m_header; } // without the blank line after it
    std::string_view data() const;                         // the bytes when given, else the text

private:
    std::string m_header;
    std::string m_text;
    CMemory m_bytes;
};

// Joins the parts into `body` and returns the boundary for the Content-Type header. The
// boundary is the time in seconds, counted up while the delimiter occurs inside a part, so
// an uploaded file that happens to hold it cannot cut its own body short.
std::string BuildMultipart(const std::vector<CMimeMultiPart>& parts, std::string& body,
                           std::time_t now = std::time(nullptr));

} // namespace kadrell
