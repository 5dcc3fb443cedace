// JPEG decoding of hostile bytes; the second half of the input doubles as an alpha plane.
#include <cstddef>
#include <cstdint>

#include "graphics/CSurface.h"
#include "graphics/image/CJpg.h"
#include "graphics/image/MemoryFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kadrell::CSurface surface;
    kadrell::CJpg jpg;
    if (size > 0 && data[0] == 'A') { // colour + alpha pair split at byte 1..2
        if (size < 4)
            return 0;
        const size_t split = 3 + (size_t{data[1]} << 8 | data[2]) % (size - 3);
        jpg.loadFromMemory(surface, data + 3, split - 3, data + split, size - split);
        return 0;
    }
    kadrell::test::MemoryFile file(data, size);
    jpg.load(surface, file);
    return 0;
}
