#pragma once
// Outline fonts from font files of the game (TrueType, OpenType), opened through the file
// factory so that fonts inside pack archives work. The face name is the file's path. Each path
// is read and opened once and shared by every font that selects it.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "text/CFont.h"
#include "text/CFreeTypeFace.h"
#include "text/CharCode.h"

namespace kadrell {

class CFileFactory;

class CFreeTypeFont : public CFont {
  public:
    // A font file in memory with its face and use count.
    class COneFont {
      public:
        std::vector<uint8_t> bytes;
        CFreeTypeFace face;
        int appliedSize = -1; // the size the face is scaled to now
        int useCount = 1;
    };

    // The faces loaded so far, by path; shared by all FreeType fonts of a process.
    class CFaceRegistry {
      public:
        // The face of `path`, loaded through `files` unless it is registered already (then its
        // use count goes up). Null when the file cannot be opened or is no font.
        std::shared_ptr<COneFont> acquire(const std::string& path, const CFileFactory& files);
        // Lowers the use count; the face is dropped at 0.
        void release(const std::string& path);
        bool contains(const std::string& path) const { return m_faces.count(path) != 0; }
        int useCount(const std::string& path) const;
        // How many times a font file was read (the cost that sharing saves).
        int loads() const { return m_loads; }

      private:
        std::map<std::string, std::shared_ptr<COneFont>> m_faces;
        int m_loads = 0;
    };

    CFreeTypeFont(std::shared_ptr<CFileFactory> files, std::shared_ptr<CFaceRegistry> faces);
    ~CFreeTypeFont() override;

    // Bold, italic and monochrome are the font file's business: a game names the file it wants.
    bool selectFace(const std::string& face, int charset, int size, bool bold, bool italic,
                    bool monochrome) override;
    void setEncodingMode(TextEncoding mode) override;
    bool getGlyph(uint16_t code, CGlyph& glyph) override;

    int getBaseline() const { return m_baseline; }

  private:
    bool applySize();

    std::shared_ptr<CFileFactory> m_files;
    std::shared_ptr<CFaceRegistry> m_faces;
    std::shared_ptr<COneFont> m_font;
    std::string m_path;
    int m_baseline = 0;
    CCharCodeConverter m_codes;
};

} // namespace kadrell
