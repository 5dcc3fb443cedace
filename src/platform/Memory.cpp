#include "Memory.h"

#include <cstdlib> // defines __GLIBC__ on glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kadrell {

void keepLargeBlocksInOwnMappings() {
#if defined(__GLIBC__)
    // glibc raises its mapping threshold each time a mapped block is freed. After the first
    // picture is released, later pictures come from the heap instead, and a long session that
    // loads and drops pictures fragments it: resident memory climbs by a third over an hour and
    // falls back only by chance. A fixed threshold keeps each large block in its own mapping.
    constexpr int kThreshold = 128 * 1024;
    mallopt(M_MMAP_THRESHOLD, kThreshold);
#endif
}

} // namespace kadrell
