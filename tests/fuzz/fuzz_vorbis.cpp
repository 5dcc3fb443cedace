// Ogg Vorbis decoding of hostile bytes through the engine's file callbacks: open, decode every
// sample, rewind, and decode again from the copy in memory.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/image/MemoryFile.h"
#include "media/CVorbis.h"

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

// libvorbisfile 1.3.7 loses a few bytes of its own on some broken headers, inside
// ov_open_callbacks (which cleans up after itself on failure); that is not ours to find here.
extern "C" const char* __lsan_default_suppressions() { return "leak:libvorbisfile.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto sound = kadrell::CVorbisLoader().load(std::make_shared<kadrell::test::MemoryFile>(data, size));
    if (!sound) return 0;
    const std::size_t chunk = size % 8191 + 4;
    drain(*sound, chunk);
    sound->rewind();
    if (!sound->loadIntoMemory()) drain(*sound, chunk);
    return 0;
}
