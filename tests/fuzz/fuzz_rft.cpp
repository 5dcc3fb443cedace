// Pre-rendered fonts (.rft) from hostile bytes: the magic and index, the version-3 ini header
// with its line metrics, and glyph records decoded and drawn with every effect.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "graphics/image/CImageLoaders.h"
#include "graphics/image/CJpg.h"
#include "graphics/image/CPng.h"
#include "graphics/image/CPsdLoader.h"
#include "graphics/image/MemoryFile.h"
#include "graphics/soft/CGdiRenderer.h"
#include "text/CFontRenderer.h"
#include "text/CRenderedFont.h"

namespace {

// Every open of "fuzz_8.rft" gives the input; nothing else exists.
class FuzzFiles : public kadrell::CFileFactory {
  public:
    // Holds only a pointer to the fuzz input and its size; every Create returns a new File over
    // those same bytes.
    FuzzFiles(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    std::shared_ptr<kadrell::CFile> Create() const override {
        return std::make_shared<File>(m_data, m_size);
    }

  private:
    class File : public kadrell::test::MemoryFile {
      public:
        using MemoryFile::MemoryFile;
        bool Open(const std::string& name) override { return name != "fuzz_8.rft"; }
    };
    const uint8_t* m_data;
    size_t m_size;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kadrell;
    auto files = std::make_shared<FuzzFiles>(data, size);
    // The image loaders share this file factory, and PNG, JPEG and PSD decoders are registered for
    // whatever pictures the font reads through them.
    auto loaders = std::make_shared<CImageLoaders>(files);
    loaders->addLoader(std::make_shared<CPng>());
    loaders->addLoader(std::make_shared<CJpg>());
    loaders->addLoader(std::make_shared<CPsdLoader>());
    auto font = std::make_shared<CRenderedFont>(
        loaders, files, std::make_shared<CRenderedFontFile::CCharsetMemory>());
    CGlyphCache cache;
    CFontRenderer renderer({font}, std::make_shared<CGdiRenderer>(), cache);
    // Odd input sizes read glyph codes as Shift JIS, even ones as UTF-8.
    renderer.setEncodingMode(size % 2 ? TextEncoding::ShiftJis : TextEncoding::Utf8);
    // A true result ends the run before any glyph is drawn; the last two flags turn on when the
    // size divides by 3 and by 5, so inputs of different lengths cover each combination.
    if (renderer.setFont("fuzz", 8, false, false, size % 3 == 0, size % 5 == 0)) return 0;
    // Bytes 4 and 5 form one more code, low byte first: 0x42 then 0x81 give 0x8142; inputs shorter
    // than six bytes repeat 0x41.
    const uint16_t fromInput = size >= 6 ? static_cast<uint16_t>(data[4] | data[5] << 8) : 0x41;
    // Bit 0 of effects sets the shadow and bit 1 the outline, so the four passes cover none, each
    // alone and both.
    for (int effects = 0; effects < 4; ++effects) {
        renderer.setShadow(effects & 1);
        renderer.setOutline(effects & 2);
        // Five codes under four effect settings give twenty renders per input.
        for (uint16_t code :
             {uint16_t{0x41}, uint16_t{0x20}, uint16_t{0x8140}, uint16_t{0x3042}, fromInput})
            renderer.renderGlyph(code, 0xFFFFFF, 0x000000, 0x808080);
    }
    return 0;
}
