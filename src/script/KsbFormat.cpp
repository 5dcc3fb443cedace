/*
 * Converts between a CScript's blocks and labels and the KSB byte form. Reading walks a
 * bounds-checked Cursor over the bytes, building blocks in place and recording each label as the
 * index of the next block to be added. Writing sorts labels by index and puts each one right
 * before the block it points at, so a label read back points at that same block. Each length and
 * count taken from the data is checked against the bytes left before anything is sized from it.
 */
#include "script/KsbFormat.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <tuple>
#include <utility>

#include "data/file/CBinaryStream.h"

namespace kadrell {

namespace {

// The three magic bytes, the two bytes after them, and the four-byte entry count.
constexpr std::size_t kHeaderSize = 9;
constexpr int32_t kBlockEntry = 0;
constexpr int32_t kLabelEntry = 1;
// Type, name length and the name's zero byte: the least room any entry takes.
constexpr std::size_t kSmallestEntry = 9;
// Each string is a four-byte length plus its zero byte, so an empty key and an empty value take 10
// bytes. Dividing what is left by this bounds how many attributes the data could hold: 35 bytes
// allow at most 3.
constexpr std::size_t kSmallestAttribute = 10; // two empty strings

// Bounds-checked reading in place. Loading a precompiled script is meant to be several times
// faster than parsing its text, and CBinaryStream's out-of-line call per field and copy per
// string cost more than the rest of the loop together.
class Cursor {
public:
    Cursor(const uint8_t* data, std::size_t size) : m_p(data), m_end(data + size) {}

    std::size_t remaining() const { return static_cast<std::size_t>(m_end - m_p); }
    bool readI32(int32_t& value) {
        if (remaining() < 4) return false;
        value = static_cast<int32_t>(loadU32(m_p));
        m_p += 4;
        return true;
    }
    // A length, that many bytes and a zero byte.
    bool readString(std::string_view& value) {
        int32_t length;
        // Rejecting length >= remaining leaves room for the zero byte after the text: with 5 bytes
        // left, a length of 4 fits and a length of 5 does not.
        if (!readI32(length) || length < 0 || static_cast<std::size_t>(length) >= remaining()) {
            return false;
        }
        // The view points into the caller's buffer and is copied into owned strings before that
        // buffer can go.
        value = std::string_view(reinterpret_cast<const char*>(m_p), static_cast<std::size_t>(length));
        m_p += static_cast<std::size_t>(length) + 1;
        return true;
    }

private:
    const uint8_t* m_p;
    const uint8_t* m_end;
};

void writeString(CBinaryStream& out, const std::string& value) {
    out.writeI32(static_cast<int32_t>(value.size()));
    out.write(value.data(), value.size());
    const char zero = 0;
    out.write(&zero, 1);
}

} // namespace

bool isKsb(std::string_view bytes) { return bytes.starts_with("KSB"); }

KsbStatus readKsb(std::string_view bytes, CScript& script) {
    return readKsb(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), script);
}

KsbStatus readKsb(const CMemory& bytes, CScript& script) {
    return readKsb(bytes.data(), bytes.size(), script);
}

KsbStatus readKsb(const uint8_t* data, std::size_t size, CScript& script) {
    if (size < 3 || std::memcmp(data, "KSB", 3) != 0) return KsbStatus::NotKsb;
    if (size < kHeaderSize) return KsbStatus::Truncated;
    // The cursor starts after the five header bytes. Since size is at least 9, the count's four
    // bytes are present and this read cannot fail.
    Cursor in(data + 5, size - 5);
    int32_t count = 0;
    in.readI32(count);
    // A zero or negative count is read as an empty script, not an error.
    if (count <= 0) return KsbStatus::Complete;

    // The count is only trusted as far as the data could hold that many entries.
    script.blocks.reserve(script.blocks.size() +
                          std::min<std::size_t>(static_cast<std::size_t>(count),
                                                in.remaining() / kSmallestEntry));
    std::string_view name, key, value;
    for (int32_t entry = 0; entry < count; ++entry) {
        int32_t type;
        if (!in.readI32(type) || !in.readString(name)) return KsbStatus::Truncated;
        if (type == kLabelEntry) {
            // A label takes the index the next block will get, so it counts from any blocks
            // already in `script`; a repeated name keeps the later index.
            script.labels[std::string(name)] = static_cast<int32_t>(script.blocks.size());
        } else if (type == kBlockEntry) {
            int32_t line, attributes;
            if (!in.readI32(line) || !in.readI32(attributes) || attributes < 0 ||
                static_cast<std::size_t>(attributes) > in.remaining() / kSmallestAttribute) {
                return KsbStatus::Truncated;
            }
            // Built in place, strings straight from the data: a block or string moved after
            // it was made costs as much again as reading it.
            CScriptBlock& block = script.blocks.emplace_back();
            block.setName(name);
            block.setLine(line);
            if (attributes == 0) continue;
            CScriptBlock::Attributes pairs;
            pairs.reserve(static_cast<std::size_t>(attributes));
            for (int32_t i = 0; i < attributes; ++i) {
                if (!in.readString(key) || !in.readString(value)) {
                    script.blocks.pop_back();
                    return KsbStatus::Truncated;
                }
                pairs.emplace_back(std::piecewise_construct,
                                   std::forward_as_tuple(key.data(), key.size()),
                                   std::forward_as_tuple(value.data(), value.size()));
            }
            block.setAttributes(std::move(pairs));
        }
    }
    return KsbStatus::Complete;
}

std::string writeKsb(const CScript& script) {
    CBinaryStream out;
    out.write("KSB\0\0", 5);
    const std::size_t entries = script.blocks.size() + script.labels.size();
    // The entry count is clamped to what an int32 can hold.
    out.writeI32(static_cast<int32_t>(std::min<std::size_t>(entries, std::numeric_limits<int32_t>::max())));

    std::vector<std::pair<int32_t, const std::string*>> labels;
    labels.reserve(script.labels.size());
    for (const auto& [name, index] : script.labels) labels.emplace_back(index, &name);
    // The stable sort keeps labels that share an index in the map's iteration order.
    std::stable_sort(labels.begin(), labels.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    auto label = labels.begin();
    auto writeLabelsUpTo = [&](int64_t index) {
        // Writes every remaining label whose index is at most `index`. The final call with the
        // largest int64 flushes the labels at or past the block count after the last block.
        for (; label != labels.end() && label->first <= index; ++label) {
            out.writeI32(kLabelEntry);
            writeString(out, *label->second);
        }
    };
    for (std::size_t i = 0; i < script.blocks.size(); ++i) {
        writeLabelsUpTo(static_cast<int64_t>(i));
        const CScriptBlock& block = script.blocks[i];
        out.writeI32(kBlockEntry);
        writeString(out, block.name());
        out.writeI32(block.line());
        out.writeI32(static_cast<int32_t>(block.attributes().size()));
        for (const auto& [key, value] : block.attributes()) {
            writeString(out, key);
            writeString(out, value);
        }
    }
    writeLabelsUpTo(std::numeric_limits<int64_t>::max());

    const CMemory memory = out.take();
    return std::string(reinterpret_cast<const char*>(memory.data()), memory.size());
}

} // namespace kadrell
