/*
 * Splits engine paths at their last separator, stepping through whole characters so that a
 * multibyte trail byte equal to the separator is never taken for one. The name and extension parts
 * then cut the file name at its last dot.
 */
#include "data/file/CFileName.h"

namespace kadrell {

std::size_t CFileName::lastSeparator() const {
    std::size_t found = std::string::npos;
    // Stepping by characterLengthAt passes over each multibyte character as a whole, so a trail
    // byte of 0x5C is never seen as a backslash.
    for (std::size_t i = 0; i < m_path.size(); i += characterLengthAt(m_encoding, m_path, i))
        if (m_path[i] == m_separator) found = i;
    return found;
}

std::string CFileName::directory() const {
    const std::size_t sep = lastSeparator();
    return sep == std::string::npos ? std::string() : m_path.substr(0, sep);
}

std::string CFileName::directoryWithSeparator() const {
    std::string dir = directory();
    if (!dir.empty()) dir.push_back(m_separator);
    return dir;
}

std::string CFileName::fileName() const {
    const std::size_t sep = lastSeparator();
    return sep == std::string::npos ? m_path : m_path.substr(sep + 1);
}

std::string CFileName::nameWithoutExtension() const {
    const std::string name = fileName();
    // The dot is searched for only in the file name, so a dot in a directory is ignored; a.b\c has
    // no extension.
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string CFileName::extension() const {
    const std::string name = fileName();
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// A path without a separator gives just the name without its extension, with no leading separator.
std::string CFileName::pathWithoutExtension() const {
    return directoryWithSeparator() + nameWithoutExtension();
}

std::vector<std::string> splitPath(const std::string& path, TextEncoding encoding) {
    return splitText(path, '\\', encoding);
}

} // namespace kadrell
