#pragma once
// What the sound fuzzers do with each decoder: read every sample of the hostile bytes, rewind,
// and read again from the copy in memory.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/image/MemoryFile.h"
#include "media/ISound.h"

namespace kadrell::test {

inline void drainSound(ISound& sound, std::size_t chunk) {
    std::vector<uint8_t> buffer(chunk);
    std::size_t total = 0;
    while (total < (64u << 20)) {
        const int64_t n = sound.read(buffer.data(), buffer.size());
        if (n <= 0) return;
        total += static_cast<std::size_t>(n);
    }
}

// Reads in chunks of `chunk` bytes, which the caller derives from the input so that every
// reading size gets tried.
template <class Loader>
void fuzzSound(const uint8_t* data, std::size_t size, std::size_t chunk) {
    auto sound = Loader().load(std::make_shared<MemoryFile>(data, size));
    if (!sound) return;
    drainSound(*sound, chunk);
    sound->rewind();
    if (!sound->loadIntoMemory()) drainSound(*sound, chunk);
}

} // namespace kadrell::test
