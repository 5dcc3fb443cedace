// WAV reading of hostile bytes: the header checks, then every sample read, a rewind and a
// read from the copy in memory.
#include "SoundFuzzing.h"
#include "media/CWave.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kadrell::test::fuzzSound<kadrell::CWaveLoader>(data, size, size % 4093 + 1);
    return 0;
}
