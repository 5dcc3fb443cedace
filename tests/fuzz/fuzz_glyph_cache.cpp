// Restoring a glyph-cache dump whose index ("index.dat") is hostile, over one sound page.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "graphics/CSurface.h"
#include "graphics/image/CPng.h"
#include "graphics/image/MemoryFile.h"
#include "graphics/soft/CGdiRenderer.h"
#include "text/CGlyphCache.h"

namespace {

// Encodes an empty 16 x 8 BGRA surface as PNG into a memory stream; the buffer and size are final
// only after fclose, then copied out and freed.
std::vector<uint8_t> pagePng() {
    kadrell::CSurface page;
    page.create(16, 8, kadrell::ISurface::kFormatBGRA);
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* file = open_memstream(&buffer, &size);
    kadrell::CPng().save(page, file);
    std::fclose(file);
    std::vector<uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

// "d/0.png" is the page, "d/index.dat" the input; nothing else exists.
class DumpFiles : public kadrell::CFileFactory {
  public:
    DumpFiles(const uint8_t* data, size_t size) : m_index(data, data + size) {}
    std::shared_ptr<kadrell::CFile> Create() const override {
        return std::make_shared<File>(*this);
    }

  private:
    class File : public kadrell::CFile {
      public:
        explicit File(const DumpFiles& owner) : m_owner(owner) {}
        bool Open(const std::string& name) override {
            // Static, so the page is encoded once and shared by every input.
            static const std::vector<uint8_t> page = pagePng();
            if (name == "d/0.png") m_bytes = std::make_unique<kadrell::test::MemoryFile>(page);
            if (name == "d/index.dat")
                m_bytes = std::make_unique<kadrell::test::MemoryFile>(m_owner.m_index);
            // True only when the name matched neither file, leaving m_bytes null.
            return !m_bytes;
        }
        // With no bytes open, reads give nothing and Seek, Tell and Size give -1.
        std::size_t Read(void* buffer, std::size_t n) override {
            return m_bytes ? m_bytes->Read(buffer, n) : 0;
        }
        int Seek(int64_t offset, int whence) override {
            return m_bytes ? m_bytes->Seek(offset, whence) : -1;
        }
        int64_t Tell() const override { return m_bytes ? m_bytes->Tell() : -1; }
        int64_t Size() const override { return m_bytes ? m_bytes->Size() : -1; }

      private:
        // Held by reference: the DumpFiles must outlive every File it creates, as it does within
        // one fuzzer call.
        const DumpFiles& m_owner;
        std::unique_ptr<kadrell::test::MemoryFile> m_bytes;
    };
    std::vector<uint8_t> m_index;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DumpFiles files(data, size);
    kadrell::CPng png;
    kadrell::CGdiRenderer renderer;
    kadrell::CGlyphCache cache;
    // The "d/" prefix matches the two names DumpFiles answers, so the restore sees the fixed page
    // and the hostile index.
    cache.restore("d/", files, png, renderer);
    return 0;
}
