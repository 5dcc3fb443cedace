// PNG decoding of hostile bytes, from a file and from the in-memory copy.
#include <cstddef>
#include <cstdint>

#include "graphics/CSurface.h"
#include "graphics/image/CPng.h"
#include "graphics/image/MemoryFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kadrell::test::MemoryFile file(data, size);
    kadrell::CPng png;
    png.setReadWholeFile(size % 2 == 0);
    kadrell::CSurface surface;
    if (!png.load(surface, file)) {
        // A decoded picture has every row it claims.
        for (int y = 0; y < surface.getHeight(); ++y)
            if (!surface.getRow(y))
                __builtin_trap();
    }
    return 0;
}
