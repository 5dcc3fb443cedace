#pragma once
// A decoded PCM source: interleaved little-endian samples read from its start, rewound for
// loops. 8-bit samples are unsigned, 16-bit ones signed.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace kadrell {

class CFile;

class ISound {
public:
    virtual ~ISound() = default;
    // Takes the opened file (a sound inside a pack archive streams from it); true on failure.
    virtual bool open(std::shared_ptr<CFile> file) = 0;
    // Reads the rest of the file into memory and streams from there; true on failure.
    virtual bool loadIntoMemory() = 0;
    // Up to `bytes` bytes of whole sample frames; 0 at the end, -1 on a decoding error.
    virtual int64_t read(void* buffer, std::size_t bytes) = 0;
    virtual void rewind() = 0;
    virtual int sampleRate() const = 0;
    virtual int bitsPerSample() const = 0;
    virtual int channels() const = 0;
    virtual uint64_t dataLength() const = 0;         // bytes of the first part
    virtual uint64_t continuationLength() const = 0; // bytes of the "_b" part, 0 without one

    int blockAlign() const { return channels() * bitsPerSample() / 8; }
    uint32_t bytesPerSecond() const { return static_cast<uint32_t>(blockAlign() * sampleRate()); }
};

} // namespace kadrell
