#pragma once
// Little-endian reading and writing over CMemory. A read that does not fit copies nothing and
// leaves the position where it was, so a short input reads as the zeros callers start with.
#include <cstdint>
#include <string>
#include <vector>

#include "data/file/CMemory.h"

namespace kadrell {

class CBinaryStream {
public:
    CBinaryStream() = default; // for writing
    explicit CBinaryStream(CMemory memory) : m_input(std::move(memory)) {}

    // Reading. Each returns false when the data was too short (nothing copied).
    bool read(void* target, std::size_t n);
    bool readU32(uint32_t& value);
    bool readI32(int32_t& value);
    bool readString(std::string& value); // u32 length, then the bytes
    std::size_t position() const { return m_position; }
    bool seek(std::size_t position);     // false past the end
    std::size_t size() const { return m_input.size(); }
    std::size_t remaining() const { return m_input.size() - m_position; }

    // Writing.
    // The first chunk gets at least this size, so a writer that knows its usual output size
    // needs no second chunk.
    void reserveFirstChunk(std::size_t size) { m_firstChunk = size; }
    void write(const void* source, std::size_t n);
    void writeU32(uint32_t value);
    void writeI32(int32_t value) { writeU32(static_cast<uint32_t>(value)); }
    void writeString(const std::string& value);
    std::size_t written() const { return m_written; }
    CMemory take(); // all chunks as one block; empty stream gives an empty block

private:
    CMemory m_input;
    std::size_t m_position = 0;

    std::vector<std::vector<uint8_t>> m_chunks; // each chunk's capacity is its full size
    std::size_t m_written = 0;
    std::size_t m_firstChunk = 0;
};

// Little-endian integers in plain byte buffers.
inline uint32_t loadU32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline void storeU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

} // namespace kadrell
