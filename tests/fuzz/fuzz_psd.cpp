// PSD decoding of hostile bytes, with and without the white-matte removal.
#include <cstddef>
#include <cstdint>

#include "graphics/CSurface.h"
#include "graphics/image/CPsdLoader.h"
#include "graphics/image/MemoryFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kadrell::test::MemoryFile file(data, size);
    kadrell::CPsdLoader psd;
    psd.setRemoveWhiteMatte(size % 2 == 0);
    kadrell::CSurface surface;
    psd.load(surface, file);
    return 0;
}
