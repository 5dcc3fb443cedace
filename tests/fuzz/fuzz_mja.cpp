// .mja movies from hostile bytes: the index is built, every frame decoded as the clock runs
// past it, and a looping movie wraps at least once.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "graphics/CSurface.h"
#include "graphics/image/MemoryFile.h"
#include "media/video/CMja.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const bool loop : {false, true}) {
        auto surface = std::make_shared<kadrell::CSurface>();
        kadrell::CMja movie;
        if (movie.open(surface, std::make_shared<kadrell::test::MemoryFile>(data, size), loop)) continue;
        // The clock jumps by a whole second at a time: every frame rate reaches its end.
        for (uint32_t now = 0, step = 0; step < 64 && movie.isPlaying(); ++step, now += 1000)
            movie.update(now);
    }
    return 0;
}
