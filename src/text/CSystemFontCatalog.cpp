/*
 * Backs the catalog with fontconfig. load creates a configuration once and lists every family name
 * with its spacing for index. matchFamily resolves a family and style to a file and face index,
 * accepting fontconfig's answer only when it names that family. findForCharacter returns the
 * best-sorted scalable font that holds one character and caches each answer, failures included, by
 * face, style and character. m_config is owned here and destroyed with the catalog.
 */
#include "text/CSystemFontCatalog.h"

#include <algorithm>

#include <fontconfig/fontconfig.h>

#include "text/FontSubstitution.h"

namespace kadrell {

namespace {

// FC_FAMILY can hold several names, such as localised ones; `index` picks one. A missing value
// gives an empty string, which callers treat as the end of the list.
std::string stringOf(FcPattern* pattern, const char* object, int index) {
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, object, index, &value) != FcResultMatch || !value) return {};
    return reinterpret_cast<const char*>(value);
}

// A value that is not there leaves `fallback`.
int integerOf(FcPattern* pattern, const char* object, int fallback) {
    int value = fallback;
    FcPatternGetInteger(pattern, object, 0, &value);
    return value;
}

// A scalable face of `family` in the style asked for, before fontconfig's substitutions.
FcPattern* stylePattern(const std::string& family, bool bold, bool italic) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Only outline fonts are asked for.
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    return pattern;
}

} // namespace

CSystemFontCatalog::~CSystemFontCatalog() {
    if (m_config) FcConfigDestroy(m_config);
}

bool CSystemFontCatalog::load() {
    // Later calls repeat the first result; a failed configuration is never retried.
    if (m_loaded) return m_config == nullptr;
    m_loaded = true;
    m_config = FcInitLoadConfigAndFonts();
    if (!m_config) return true;

    // An empty pattern lists every font, fetching only family and spacing.
    FcPattern* all = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_SPACING, nullptr);
    FcFontSet* fonts = FcFontList(m_config, all, objects);
    std::map<std::string, CFamily> byName;
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcPattern* font = fonts->fonts[i];
        // A missing spacing counts as proportional. Dual-width, mono and charcell spacings all
        // count as monospace.
        const bool monospace = integerOf(font, FC_SPACING, FC_PROPORTIONAL) >= FC_DUAL;
        for (int n = 0;; ++n) {
            std::string name = stringOf(font, FC_FAMILY, n);
            if (name.empty()) break;
            // Fonts sharing a family name merge into one entry, which is monospace if any of them
            // is.
            CFamily& family = byName[name];
            family.name = name;
            family.monospace = family.monospace || monospace;
        }
    }
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(all);
    index(std::move(byName));
    return false;
}

bool CSystemFontCatalog::matchFamily(const std::string& family, bool bold, bool italic,
                                     CMatch& match) {
    FcPattern* pattern = stylePattern(family, bold, italic);
    // Configuration substitutions and defaults are applied before matching, the order fontconfig
    // expects.
    FcConfigSubstitute(m_config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* found = FcFontMatch(m_config, pattern, &result);
    FcPatternDestroy(pattern);
    if (!found) return true;

    // fontconfig always answers with something; only the family asked for will do.
    bool sameFamily = false;
    const std::string wanted = normalizeFamilyName(family);
    // Every family name of the matched font is compared after normalizeFamilyName.
    for (int n = 0; !sameFamily; ++n) {
        const std::string name = stringOf(found, FC_FAMILY, n);
        if (name.empty()) break;
        sameFamily = normalizeFamilyName(name) == wanted;
    }
    const std::string path = stringOf(found, FC_FILE, 0);
    if (sameFamily && !path.empty()) {
        match.family = family;
        match.path = path;
        match.index = integerOf(found, FC_INDEX, 0);
    }
    FcPatternDestroy(found);
    // On failure `match` is left unchanged.
    return !sameFamily || path.empty();
}

bool CSystemFontCatalog::findForCharacter(const std::string& utf8Face, uint16_t character,
                                          bool bold, bool italic, CMatch& match) {
    if (load()) return true;
    // \x01 and \x02 stand for yes and no. Example: face "Foo", bold, not italic, character 0x41
    // gives "Foo\x01\x02" followed by "65".
    const std::string key = utf8Face + (bold ? "\x01" : "\x02") + (italic ? "\x01" : "\x02") +
                            std::to_string(character);
    if (auto known = m_characterMatches.find(key); known != m_characterMatches.end()) {
        match = known->second;
        // A cached empty path is a known failure.
        return match.path.empty();
    }
    FcPattern* pattern = stylePattern(utf8Face, bold, italic);
    FcCharSet* wanted = FcCharSetCreate();
    FcCharSetAddChar(wanted, character);
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    FcConfigSubstitute(m_config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // Sorted by how well each font fits the face and the character; the first that really
    // holds the character is the one fontconfig's own fallback would take.
    FcFontSet* sorted = FcFontSort(m_config, pattern, FcFalse, nullptr, &result);
    CMatch found;
    for (int i = 0; sorted && i < sorted->nfont && found.path.empty(); ++i) {
        FcPattern* font = sorted->fonts[i];
        FcCharSet* characters = nullptr;
        FcBool scalable = FcFalse;
        // Fonts without a charset, or whose charset lacks the character, are skipped.
        if (FcPatternGetCharSet(font, FC_CHARSET, 0, &characters) != FcResultMatch ||
            !FcCharSetHasChar(characters, character))
            continue;
        // Only fonts that declare themselves non-scalable are skipped; a missing FC_SCALABLE is
        // accepted.
        if (FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) == FcResultMatch && !scalable) continue;
        found.family = stringOf(font, FC_FAMILY, 0);
        found.path = stringOf(font, FC_FILE, 0);
        found.index = integerOf(font, FC_INDEX, 0);
    }
    if (sorted) FcFontSetDestroy(sorted);
    FcCharSetDestroy(wanted);
    FcPatternDestroy(pattern);
    // Failures are cached too, as an empty path, so the same character is not sorted for again.
    m_characterMatches.emplace(key, found);
    match = found;
    return found.path.empty();
}

} // namespace kadrell
