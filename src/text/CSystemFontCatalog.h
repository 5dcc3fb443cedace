#pragma once
// The font families installed on the system, through fontconfig (in a browser, the font files
// the page carries): listed once, looked up by the names games use (with the Windows-name
// substitutes), and resolved to a font file.
// Names are UTF-8 here; callers convert from and to the engine encoding.
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Encoding.h"

struct _FcConfig;

namespace kadrell {

class CSystemFontCatalog {
  public:
    struct CFamily {
        std::string name;
        bool monospace = false; // fixed pitch (also dual-width CJK faces)
    };
    // A font file that draws a face.
    struct CMatch {
        std::string family; // the installed family that was chosen
        std::string path;   // host path of the font file
        int index = 0;      // face inside the file
    };

    CSystemFontCatalog() = default;
    ~CSystemFontCatalog();
    CSystemFontCatalog(const CSystemFontCatalog&) = delete;
    CSystemFontCatalog& operator=(const CSystemFontCatalog&) = delete;

    // Every installed family name (each localised name of a family counts), sorted.
    const std::vector<CFamily>& families();
    // The names converted to `encoding`; names it cannot hold are left out.
    std::vector<std::string> familyNames(TextEncoding encoding, bool monospaceOnly);
    bool hasFamily(const std::string& utf8Name);
    // The file for `utf8Face`: the family itself when installed, else the first installed
    // substitute. True means failed: nothing installed draws that face.
    bool find(const std::string& utf8Face, bool bold, bool italic, CMatch& match);
    // The file fontconfig offers to draw `character` (UTF-16 unit) in place of `utf8Face`,
    // which lacks it: Japanese for DejaVu Sans. True means failed: nothing installed has it.
    bool findForCharacter(const std::string& utf8Face, uint16_t character, bool bold, bool italic,
                          CMatch& match);

  private:
    // Each backend lists the installed families once and hands them to index().
    bool load();
    void index(std::map<std::string, CFamily>&& byName);
    // The backend's file for an installed family, in the style nearest to the one asked.
    bool matchFamily(const std::string& family, bool bold, bool italic, CMatch& match);

    _FcConfig* m_config = nullptr;
    bool m_loaded = false;
    std::vector<CFamily> m_families;
    std::unordered_map<std::string, size_t> m_byNormalizedName;
    std::map<std::string, CMatch> m_matches; // by face and style, so fontconfig is asked once
    std::map<std::string, CMatch> m_characterMatches; // by face, style and character; empty path: none
};

} // namespace kadrell
