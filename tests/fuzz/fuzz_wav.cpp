// WAV reading of hostile bytes: the header checks, then every sample read, a rewind and a
// read from the copy in memory.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/image/MemoryFile.h"
#include "media/CWave.h"

namespace {

void drain(kadrell::ISound& sound, std::size_t chunk) {
    std::vector<uint8_t> buffer(chunk);
    std::size_t total = 0;
    while (total < (64u << 20)) {
        const int64_t n = sound.read(buffer.data(), buffer.size());
        if (n <= 0) return;
        total += static_cast<std::size_t>(n);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto sound = kadrell::CWaveLoader().load(std::make_shared<kadrell::test::MemoryFile>(data, size));
    if (!sound) return 0;
    const std::size_t chunk = size % 4093 + 1;
    drain(*sound, chunk);
    sound->rewind();
    if (!sound->loadIntoMemory()) drain(*sound, chunk);
    return 0;
}
