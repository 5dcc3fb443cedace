// PNG text comments read from hostile bytes.
#include <cstddef>
#include <cstdint>

#include "graphics/image/CPng.h"
#include "graphics/image/MemoryFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kadrell::test::MemoryFile file(data, size);
    kadrell::CPng::Comments comments;
    kadrell::CPng().readTextComments(file, comments);
    return 0;
}
