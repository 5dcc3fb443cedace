/*
 * Serves a byte vector through the CFile interface, so loaders can be fed from memory. Read copies
 * from the position that Seek and Tell share and stops at the end. It also counts its calls in
 * reads.
 */
#pragma once
// A read-only CFile over bytes in memory, so loaders can be fed without touching the disk.
#include <algorithm>
#include <cstring>
#include <vector>

#include "data/file/CFile.h"

namespace kadrell::test {

class MemoryFile : public CFile {
  public:
    explicit MemoryFile(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    MemoryFile(const uint8_t* data, size_t size) : m_bytes(data, data + size) {}

    std::size_t Read(void* buffer, std::size_t n) override {
        // The inner min matters because Seek may leave the position past the end. Without it the
        // subtraction would wrap; with it count is simply 0.
        const size_t count = std::min(n, m_bytes.size() - std::min(m_pos, m_bytes.size()));
        if (count)
            std::memcpy(buffer, m_bytes.data() + m_pos, count);
        m_pos += count;
        ++reads;
        return count;
    }
    int Seek(int64_t offset, int whence) override {
        // whence 0 counts from the start, 1 from the current position and 2 from the size; any
        // other value is refused just below.
        const int64_t base = whence == 0 ? 0 : whence == 1 ? static_cast<int64_t>(m_pos)
                                                           : static_cast<int64_t>(m_bytes.size());
        if (whence < 0 || whence > 2 || base + offset < 0)
            return -1;
        m_pos = static_cast<size_t>(base + offset);
        return 0;
    }
    int64_t Tell() const override { return static_cast<int64_t>(m_pos); }
    int64_t Size() const override { return static_cast<int64_t>(m_bytes.size()); }

    int reads = 0;

  private:
    std::vector<uint8_t> m_bytes;
    size_t m_pos = 0;
};

} // namespace kadrell::test
