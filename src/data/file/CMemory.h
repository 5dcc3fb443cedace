#pragma once
// A shared block of bytes: an owned vector, a start offset into it and a length.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kadrell {

class CMemory {
public:
    CMemory() = default;
    explicit CMemory(std::vector<uint8_t> bytes)
        : m_bytes(std::make_shared<std::vector<uint8_t>>(std::move(bytes))),
          m_length(m_bytes->size()) {}
    CMemory(const CMemory& whole, std::size_t offset, std::size_t length)
        : m_bytes(whole.m_bytes), m_offset(whole.m_offset + offset), m_length(length) {}

    const uint8_t* data() const { return m_bytes ? m_bytes->data() + m_offset : nullptr; }
    uint8_t* data() { return m_bytes ? m_bytes->data() + m_offset : nullptr; }
    std::size_t size() const { return m_length; }
    bool empty() const { return m_length == 0; }

private:
    std::shared_ptr<std::vector<uint8_t>> m_bytes;
    std::size_t m_offset = 0;
    std::size_t m_length = 0;
};

} // namespace kadrell
