// What the fontconfig and the font-folder catalogs share: the family list they read, looked up
// by the names games use, with the Windows names' substitutes, each match asked for once.
#include "text/CSystemFontCatalog.h"

#include "text/FontSubstitution.h"

namespace kadrell {

void CSystemFontCatalog::index(std::map<std::string, CFamily>&& byName) {
    for (auto& [name, family] : byName) {
        m_byNormalizedName.emplace(normalizeFamilyName(name), m_families.size());
        m_families.push_back(std::move(family));
    }
}

const std::vector<CSystemFontCatalog::CFamily>& CSystemFontCatalog::families() {
    load();
    return m_families;
}

std::vector<std::string> CSystemFontCatalog::familyNames(TextEncoding encoding,
                                                         bool monospaceOnly) {
    std::vector<std::string> names;
    for (const CFamily& family : families()) {
        if (monospaceOnly && !family.monospace) continue;
        std::string converted = fromUtf8(family.name, encoding);
        // A name the encoding cannot hold would select nothing.
        if (toUtf8(converted, encoding) == family.name) names.push_back(std::move(converted));
    }
    return names;
}

bool CSystemFontCatalog::hasFamily(const std::string& utf8Name) {
    load();
    return m_byNormalizedName.count(normalizeFamilyName(utf8Name)) != 0;
}

bool CSystemFontCatalog::find(const std::string& utf8Face, bool bold, bool italic, CMatch& match) {
    if (load() || utf8Face.empty()) return true;
    const std::string key = utf8Face + (bold ? "\x01" : "\x02") + (italic ? "\x01" : "\x02");
    if (auto known = m_matches.find(key); known != m_matches.end()) {
        match = known->second;
        return false;
    }
    // The face itself first (a player may have the Windows fonts installed), then its substitutes.
    bool failed = !hasFamily(utf8Face) || matchFamily(utf8Face, bold, italic, match);
    for (const char* substitute : familySubstitutes(utf8Face)) {
        if (!failed) break;
        failed = !hasFamily(substitute) || matchFamily(substitute, bold, italic, match);
    }
    if (!failed) m_matches.emplace(key, match);
    return failed;
}

} // namespace kadrell
