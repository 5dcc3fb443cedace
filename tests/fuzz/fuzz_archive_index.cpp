// Feeds arbitrary bytes to the archive index reader as a whole archive file.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "data/file/ArchiveFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    kadrell::ArchiveSource source;
    source.size = size;
    source.read = [&](uint64_t offset, void* target, std::size_t n) {
        // Checking offset against size first keeps size - offset from wrapping, so offset + n
        // never overflows: with size 12, offset 10 and n 5, 5 > 2 refuses the read.
        if (offset > size || n > size - offset) return false;
        std::memcpy(target, data + offset, n);
        return true;
    };
    auto index = kadrell::readArchiveIndex(source, kadrell::kDefaultArchiveIndexTable);
    if (index)
        for (const auto& [name, entry] : index->entries)
            if (uint64_t{entry.offset} + entry.size > size) __builtin_trap();
    return 0;
}
