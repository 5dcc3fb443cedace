#pragma once
// Reader of ini documents (system.ini, tag.ini, rendered-font descriptions).
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/Encoding.h"

namespace kadrell {

class CIni {
public:
    using Section = std::map<std::string, std::string>;

    CIni() : m_encoding(engineEncoding()) {}
    explicit CIni(TextEncoding encoding) : m_encoding(encoding) {}

    // Adds the document's sections; a section seen again replaces the earlier one whole.
    void parse(std::string_view text);

    std::string getString(const std::string& section, const std::string& key) const;
    std::string getString(const std::string& section, const std::string& key,
                          const std::string& fallback) const; // fallback when absent or empty
    int32_t getInt(const std::string& section, const std::string& key, int32_t fallback) const;
    bool getBool(const std::string& section, const std::string& key, bool fallback) const;

    const Section* section(const std::string& name) const;
    const std::map<std::string, Section>& sections() const { return m_sections; }

private:
    TextEncoding m_encoding;
    std::map<std::string, Section> m_sections;
};

} // namespace kadrell
