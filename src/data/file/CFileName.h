#pragma once
// Splitting of engine paths (separator `\`), aware of multibyte characters.
#include <string>
#include <vector>

#include "core/Encoding.h"

namespace kadrell {

class CFileName {
public:
    explicit CFileName(std::string path, char separator = '\\',
                       TextEncoding encoding = engineEncoding())
        : m_path(std::move(path)), m_separator(separator), m_encoding(encoding) {}

    std::string directory() const;              // before the last separator; empty if none
    std::string directoryWithSeparator() const; // with the separator, only when non-empty
    std::string fileName() const;               // after the last separator
    std::string nameWithoutExtension() const;   // file name cut at its last '.'
    std::string extension() const;              // after the file name's last '.'; may be empty
    std::string pathWithoutExtension() const;   // directory with separator + name w/o extension

private:
    std::size_t lastSeparator() const; // npos when none; never a trail byte

    std::string m_path;
    char m_separator;
    TextEncoding m_encoding;
};

// Splits an engine path at `\` into its components, never at a multibyte trail byte.
std::vector<std::string> splitPath(const std::string& path, TextEncoding encoding);

} // namespace kadrell
