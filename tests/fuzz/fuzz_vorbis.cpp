// Ogg Vorbis decoding of hostile bytes through the engine's file callbacks: open, decode every
// sample, rewind, and decode again from the copy in memory.
#include "SoundFuzzing.h"
#include "media/CVorbis.h"

// libvorbisfile 1.3.7 loses a few bytes of its own on some broken headers, inside
// ov_open_callbacks (which cleans up after itself on failure); that is not ours to find here.
extern "C" const char* __lsan_default_suppressions() { return "leak:libvorbisfile.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kadrell::test::fuzzSound<kadrell::CVorbisLoader>(data, size, size % 8191 + 4);
    return 0;
}
