/*
 * A reader over one CMemory block and a writer that appends to a list of chunks, joined only by
 * take(). Reads check the remaining length before copying, so a failed read moves nothing; writes
 * never fail.
 */
#include "data/file/CBinaryStream.h"

#include <algorithm>
#include <cstring>

namespace kadrell {

// A zero-length read succeeds without touching target.
bool CBinaryStream::read(void* target, std::size_t n) {
    if (n > remaining()) return false;
    if (n) std::memcpy(target, m_input.data() + m_position, n);
    m_position += n;
    return true;
}

bool CBinaryStream::readU32(uint32_t& value) {
    uint8_t bytes[4];
    if (!read(bytes, 4)) return false;
    value = loadU32(bytes);
    return true;
}

bool CBinaryStream::readI32(int32_t& value) {
    uint32_t raw;
    if (!readU32(raw)) return false;
    value = static_cast<int32_t>(raw);
    return true;
}

bool CBinaryStream::readString(std::string& value) {
    const std::size_t start = m_position;
    uint32_t length;
    // On a length larger than what remains, the position goes back before the length field and
    // value is left unchanged.
    if (!readU32(length) || length > remaining()) {
        m_position = start;
        return false;
    }
    value.assign(reinterpret_cast<const char*>(m_input.data() + m_position), length);
    m_position += length;
    return true;
}

bool CBinaryStream::seek(std::size_t position) {
    if (position > m_input.size()) return false;
    m_position = position;
    return true;
}

void CBinaryStream::write(const void* source, std::size_t n) {
    const auto* bytes = static_cast<const uint8_t*>(source);
    while (n) {
        // A new chunk opens when the last one is full. It reserves double the previous capacity,
        // but never less than the write, the first-chunk hint or 1024; a 5000-byte first write
        // reserves 5000.
        if (m_chunks.empty() || m_chunks.back().size() == m_chunks.back().capacity()) {
            const std::size_t previous = m_chunks.empty() ? 0 : m_chunks.back().capacity();
            std::vector<uint8_t> chunk;
            chunk.reserve(std::max({2 * previous, n, m_firstChunk, std::size_t{1024}}));
            m_chunks.push_back(std::move(chunk));
        }
        std::vector<uint8_t>& chunk = m_chunks.back();
        const std::size_t part = std::min(n, chunk.capacity() - chunk.size());
        // Inserting within the reserved capacity does not reallocate, so capacity stays a valid
        // fullness test.
        chunk.insert(chunk.end(), bytes, bytes + part);
        bytes += part;
        n -= part;
        m_written += part;
    }
}

void CBinaryStream::writeU32(uint32_t value) {
    uint8_t bytes[4];
    storeU32(bytes, value);
    write(bytes, 4);
}

void CBinaryStream::writeString(const std::string& value) {
    writeU32(static_cast<uint32_t>(value.size()));
    write(value.data(), value.size());
}

// Resets the writer, so a second take() returns an empty block.
CMemory CBinaryStream::take() {
    std::vector<uint8_t> all;
    all.reserve(m_written);
    for (const auto& chunk : m_chunks) all.insert(all.end(), chunk.begin(), chunk.end());
    m_chunks.clear();
    m_written = 0;
    if (all.empty()) return CMemory();
    return CMemory(std::move(all));
}

} // namespace kadrell
