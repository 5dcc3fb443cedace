// The installed fonts of a browser build: a browser lets a page read no font files of its
// own, so the page carries them, written into the folder /fonts before the game starts. Each
// file is read once with FreeType for its family names (English and localised), style and
// pitch; the face names games use reach them through the same substitutes as on the desktop.
#include "text/CSystemFontCatalog.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "text/FontSubstitution.h"

namespace kadrell {

namespace {

constexpr const char* kFontFolder = "/fonts";

struct FontFace {
    std::vector<std::string> families; // every name of the family, English first
    std::string path;
    int index = 0;
    bool bold = false;
    bool italic = false;
    bool monospace = false;
};

// The family names a face's name table gives in Unicode (typographic family first), beside
// FreeType's English family name.
std::vector<std::string> familyNames(FT_Face face) {
    std::vector<std::string> names;
    if (face->family_name) names.emplace_back(face->family_name);
    for (const FT_UShort wantedId : {TT_NAME_ID_TYPOGRAPHIC_FAMILY, TT_NAME_ID_FONT_FAMILY}) {
        const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
        for (FT_UInt i = 0; i < count; ++i) {
            FT_SfntName name;
            if (FT_Get_Sfnt_Name(face, i, &name) != 0 || name.name_id != wantedId) continue;
            if (name.platform_id != TT_PLATFORM_MICROSOFT) continue;
            const std::string_view utf16(reinterpret_cast<const char*>(name.string), name.string_len);
            const auto utf8 = convertText(utf16, "UTF-16BE", "UTF-8");
            if (utf8 && !utf8->empty() && std::find(names.begin(), names.end(), *utf8) == names.end())
                names.push_back(*utf8);
        }
    }
    return names;
}

std::vector<FontFace> readFolder() {
    std::vector<FontFace> faces;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return faces;
    std::error_code error;
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(kFontFolder, error))
        if (entry.is_regular_file(error)) paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end()); // the same choice on every load
    for (const std::string& path : paths) {
        FT_Long count = 1;
        for (FT_Long index = 0; index < count; ++index) {
            FT_Face face = nullptr;
            if (FT_New_Face(library, path.c_str(), index, &face) != 0) break;
            count = face->num_faces;
            FontFace font;
            font.families = familyNames(face);
            font.path = path;
            font.index = static_cast<int>(index);
            font.bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
            font.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
            font.monospace = FT_IS_FIXED_WIDTH(face);
            const bool scalable = FT_IS_SCALABLE(face);
            FT_Done_Face(face);
            if (!font.families.empty() && scalable) faces.push_back(std::move(font));
        }
    }
    FT_Done_FreeType(library);
    return faces;
}

std::vector<FontFace>& folderFaces() {
    static std::vector<FontFace> faces = readFolder();
    return faces;
}

} // namespace

CSystemFontCatalog::~CSystemFontCatalog() = default;

bool CSystemFontCatalog::load() {
    if (m_loaded) return m_families.empty();
    m_loaded = true;
    std::map<std::string, CFamily> byName;
    for (const FontFace& face : folderFaces())
        for (const std::string& name : face.families) {
            CFamily& family = byName[name];
            family.name = name;
            family.monospace = family.monospace || face.monospace;
        }
    index(std::move(byName));
    return m_families.empty();
}

bool CSystemFontCatalog::matchFamily(const std::string& family, bool bold, bool italic,
                                     CMatch& match) {
    // The face of the family whose style is nearest: italic matters more than weight, since
    // a missing bold is drawn emboldened.
    const std::string wanted = normalizeFamilyName(family);
    const FontFace* best = nullptr;
    int bestScore = -1;
    for (const FontFace& face : folderFaces()) {
        const bool named = std::any_of(face.families.begin(), face.families.end(),
                                       [&](const std::string& name) { return normalizeFamilyName(name) == wanted; });
        if (!named) continue;
        const int score = (face.italic == italic ? 2 : 0) + (face.bold == bold ? 1 : 0);
        if (score > bestScore) {
            best = &face;
            bestScore = score;
        }
    }
    if (!best) return true;
    match.family = family;
    match.path = best->path;
    match.index = best->index;
    return false;
}

// The page's fonts are not searched for a character another face lacks: such a character
// draws as the face's own missing-glyph box, as it did before fallback existed.
bool CSystemFontCatalog::findForCharacter(const std::string&, uint16_t, bool, bool, CMatch&) {
    return true;
}

} // namespace kadrell
