#pragma once
// A URL cut into scheme, host, port, path, query and fragment. The path is normalised ("."
// and ".." segments resolved) the way the request writer sends it.
#include <string>

#include "core/Encoding.h"

namespace kadrell {

class CUrl {
public:
    explicit CUrl(const std::string& text, TextEncoding encoding = engineEncoding());

    const std::string& scheme() const { return m_scheme; }     // with its "://", or empty
    const std::string& host() const { return m_host; }         // without brackets or port
    const std::string& port() const { return m_port; }         // the port text, or empty
    const std::string& path() const { return m_path; }
    const std::string& query() const { return m_query; }       // with its '?'
    const std::string& fragment() const { return m_fragment; } // with its '#'
    // What the request line names: path, query and fragment.
    std::string target() const { return m_path + m_query + m_fragment; }
    // The port as a number: 0 when the text is empty or not a port.
    uint16_t portNumber() const;
    // Whether the scheme asks for TLS ("https://", in any case). Every other scheme, or
    // none, is plain HTTP.
    bool secure() const;

private:
    std::string m_scheme, m_host, m_port, m_path, m_query, m_fragment;
};

// Resolves "." and ".." segments; a trailing '/' stays.
std::string normalisePath(const std::string& path, TextEncoding encoding);

} // namespace kadrell
