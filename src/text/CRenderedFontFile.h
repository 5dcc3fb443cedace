#pragma once
// A window onto one glyph record of a pre-rendered font file (".rft"), read like a whole file
// so that the image loaders can decode the record in place.
#include <map>
#include <memory>
#include <string>

#include "data/file/CFile.h"
#include "text/RftFormat.h"

namespace kadrell {

class CRenderedFontFile : public CFile {
  public:
    // Which version-3 files use the UTF-8 table, by file name: their header is read once per
    // process, not per glyph.
    class CCharsetMemory {
      public:
        // True when known; `utf8` then holds the answer.
        bool recall(const std::string& name, bool& utf8) const;
        void remember(const std::string& name, bool utf8) { m_utf8[name] = utf8; }

      private:
        std::map<std::string, bool> m_utf8;
    };

    // Header texts longer than this are no font description.
    static constexpr int64_t kMaxHeaderBytes = 1 << 20;

    CRenderedFontFile(std::shared_ptr<CFileFactory> files,
                      std::shared_ptr<CCharsetMemory> charsets);

    std::shared_ptr<CFile> Clone(bool copyState) const override;
    // A font file is only ever opened at a glyph: see openGlyph.
    bool Open(const std::string& name) override;
    std::size_t Read(void* buffer, std::size_t n) override;
    int Seek(int64_t offset, int whence) override;
    int64_t Tell() const override;
    int64_t Size() const override;
    int Close() override;

    // Opens `name` (or `name` + ".rft") and sets the window to the record of `code`. True means
    // failed: no such file, an unknown magic, a code the file's table lacks, an empty record or
    // one that lies outside the file.
    virtual bool openGlyph(const std::string& name, uint16_t code);
    // 0, 1 or 3 (version 2 is version 1 with colour glyphs).
    virtual int getFormatVersion() const { return m_version; }
    virtual bool getColorFlag() const { return m_color; }

  private:
    bool openUnderlying(const std::string& name);
    bool readRecordEntry(rft::Table table, uint16_t code, uint32_t& offset, uint32_t& size);
    bool headerSaysUtf8(const std::string& name);

    std::shared_ptr<CFileFactory> m_files;
    std::shared_ptr<CCharsetMemory> m_charsets;
    std::shared_ptr<CFile> m_file;
    std::string m_fileName; // the name m_file was opened under
    int64_t m_fileSize = 0;
    int64_t m_offset = 0;
    int64_t m_size = 0;
    int64_t m_position = 0;
    int m_version = 0;
    bool m_color = false;
};

} // namespace kadrell
