/*
 * Writes and reads tagged binary records, where values are stored under field numbers inside
 * nested blocks. Each block's table maps field numbers to offsets, so a reader finds fields by
 * number and gets false for missing ones. Raw mode has no tables and ignores field numbers; values
 * are read in order. Inline mode builds each block in its own buffer in m_blockBytes and, on
 * close, splices length, table and bytes into the parent. Trailer mode streams values straight to
 * m_stream, collects tables in m_closed and writes them after the data. m_open is the stack of
 * open blocks, with the root at the bottom until finish.
 */
#include "data/serial/CSerializer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace kadrell {

namespace {

void appendU32(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t bytes[4];
    storeU32(bytes, value);
    out.insert(out.end(), bytes, bytes + 4);
}

} // namespace

CSerializer::CSerializer(CSerializer&&) noexcept = default;
CSerializer& CSerializer::operator=(CSerializer&&) noexcept = default;
CSerializer::~CSerializer() = default;

// chunkSize only reserves the stream's first chunk. Inline needs a root buffer, while trailer and
// raw modes write into m_stream directly.
CSerializer CSerializer::writer(bool raw, std::size_t chunkSize, Placement placement) {
    CSerializer serializer;
    serializer.m_writing = true;
    serializer.m_raw = raw;
    serializer.m_placement = placement;
    serializer.m_stream.reserveFirstChunk(chunkSize);
    serializer.m_open.push_back(Table{}); // the root block, key 0
    if (!raw && placement == Placement::Inline) serializer.m_blockBytes.emplace_back();
    return serializer;
}

// In trailer mode the tables at the end are read before any value. The inline root has no length
// word, so its table starts at 0 and its end is the whole size.
CSerializer CSerializer::reader(CMemory data, bool raw, Placement placement) {
    CSerializer serializer;
    serializer.m_raw = raw;
    serializer.m_placement = placement;
    serializer.m_stream = CBinaryStream(data);
    if (raw) {
        serializer.m_open.push_back(Table{});
    } else if (placement == Placement::Trailer) {
        serializer.readTrailer(data);
    } else {
        Table root;
        // Even on failure a root is pushed, so m_open is never empty while reading.
        if (!serializer.readInlineTable(root, 0, false)) serializer.fail();
        root.end = serializer.m_stream.size();
        serializer.m_open.push_back(std::move(root));
    }
    return serializer;
}

// ---- writing ----

std::size_t CSerializer::writeOffset() const {
    // Inline offsets are relative to the current block's buffer; the other modes use absolute
    // stream positions. That is why inline closing adds the header size.
    return m_blockBytes.empty() ? m_stream.written() : m_blockBytes.back().size();
}

void CSerializer::writeRaw(const void* source, std::size_t n) {
    if (m_blockBytes.empty()) {
        m_stream.write(source, n);
        return;
    }
    const auto* bytes = static_cast<const uint8_t*>(source);
    m_blockBytes.back().insert(m_blockBytes.back().end(), bytes, bytes + n);
}

// Field 0 records nothing, so list and map elements follow their count without table entries. The
// offset is taken before the value's bytes are written.
void CSerializer::mark(uint32_t field) {
    if (!m_writing || m_raw || field == 0) return;
    m_open.back().fields.emplace_back(field, static_cast<uint32_t>(writeOffset()));
}

void CSerializer::putByte(uint32_t field, uint8_t value) {
    mark(field);
    writeRaw(&value, 1);
}

void CSerializer::putU32(uint32_t field, uint32_t value) {
    mark(field);
    uint8_t bytes[4];
    storeU32(bytes, value);
    writeRaw(bytes, 4);
}

void CSerializer::putInt(uint32_t field, int32_t value) { putU32(field, static_cast<uint32_t>(value)); }

void CSerializer::putFloat(uint32_t field, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    putU32(field, bits);
}

// The length goes under the field and the bytes follow unmarked. For example, "abc" is a four-byte
// length of 3 and then three bytes.
void CSerializer::putString(uint32_t field, const std::string& value) {
    putU32(field, static_cast<uint32_t>(value.size()));
    writeRaw(value.data(), value.size());
}

void CSerializer::putBytes(uint32_t field, const std::string& bytes) { putString(field, bytes); }

void CSerializer::putStrings(uint32_t field, const std::vector<std::string>& values) {
    putU32(field, static_cast<uint32_t>(values.size()));
    for (const std::string& value : values) putString(0, value);
}

void CSerializer::putStringMap(uint32_t field, const std::map<std::string, std::string>& values) {
    putU32(field, static_cast<uint32_t>(values.size()));
    for (const auto& [key, value] : values) {
        putString(0, key);
        putString(0, value);
    }
}

// The start is stored for trailer tables. A fresh inline buffer makes the block's offsets begin at
// 0.
bool CSerializer::openBlock() {
    if (m_writing) {
        Table table;
        table.start = static_cast<uint32_t>(writeOffset());
        m_open.push_back(std::move(table));
        if (!m_raw && m_placement == Placement::Inline) m_blockBytes.emplace_back();
        return true;
    }
    // The nesting limit applies only to reading.
    if (m_open.size() > kMaxDepth) {
        fail();
        return false;
    }
    Table table;
    const std::size_t position = m_stream.position();
    table.furthest = position;
    if (m_raw) {
        // No tables: the block's values simply follow.
    } else if (m_placement == Placement::Inline) {
        if (!readInlineTable(table, position, true)) {
            fail();
            return false;
        }
    } else {
        // The table of the block that starts here; after a reader skipped part of the data the
        // next block in the file is the best guess.
        auto it = m_byStart.lower_bound(static_cast<uint32_t>(position));
        if (it != m_byStart.end()) {
            if (it->first != position) m_stream.seek(it->first);
            // Copied rather than moved, so the stored table stays available.
            table = m_closed[it->second];
            table.furthest = m_stream.position();
        }
    }
    m_open.push_back(std::move(table));
    return true;
}

void CSerializer::closeBlock() {
    if (m_open.size() <= 1) return; // the root stays open
    Table table = std::move(m_open.back());
    m_open.pop_back();
    if (m_writing) {
        if (m_raw) return;
        if (m_placement == Placement::Trailer) {
            m_closed.push_back(std::move(table));
            return;
        }
        // Inline: length, table (offsets after the length field), then the block's bytes.
        std::vector<uint8_t> bytes = std::move(m_blockBytes.back());
        m_blockBytes.pop_back();
        // The header is a 4-byte count plus 8 bytes per field, with offsets counted from just
        // after the length word. For example, two fields at 0 and 4 in 8 bytes give header 20,
        // length 28 and stored offsets 20 and 24.
        const auto header = static_cast<uint32_t>(4 + 8 * table.fields.size());
        std::vector<uint8_t>& parent = m_blockBytes.back();
        appendU32(parent, static_cast<uint32_t>(header + bytes.size()));
        appendU32(parent, static_cast<uint32_t>(table.fields.size()));
        for (const auto& [number, offset] : table.fields) {
            appendU32(parent, number);
            appendU32(parent, header + offset);
        }
        parent.insert(parent.end(), bytes.begin(), bytes.end());
        return;
    }
    // Reading: leave the block behind its furthest value, so the next element starts there.
    const std::size_t leave = m_placement == Placement::Inline && !m_raw
                                  ? table.end
                                  : std::max(table.furthest, m_stream.position());
    m_stream.seek(std::min(leave, m_stream.size()));
    touch();
}

// Any blocks still open are closed first.
CMemory CSerializer::finish() {
    while (m_open.size() > 1) closeBlock();
    if (m_raw) return m_stream.take();
    // The inline root has no length word, so its offsets count from the start of the output,
    // header included.
    if (m_placement == Placement::Inline) {
        const Table& root = m_open.front();
        std::vector<uint8_t> out;
        const auto header = static_cast<uint32_t>(4 + 8 * root.fields.size());
        out.reserve(header + m_blockBytes.front().size());
        appendU32(out, static_cast<uint32_t>(root.fields.size()));
        for (const auto& [number, offset] : root.fields) {
            appendU32(out, number);
            appendU32(out, header + offset);
        }
        out.insert(out.end(), m_blockBytes.front().begin(), m_blockBytes.front().end());
        m_blockBytes.clear();
        return CMemory(std::move(out));
    }
    // Trailer: tables in closing order, the root last, then where the section starts.
    const auto section = static_cast<uint32_t>(m_stream.written());
    m_closed.push_back(std::move(m_open.front()));
    m_open.clear();
    m_stream.writeU32(static_cast<uint32_t>(m_closed.size()));
    for (const Table& table : m_closed) {
        m_stream.writeU32(table.start);
        m_stream.writeU32(static_cast<uint32_t>(table.fields.size()));
        for (const auto& [number, offset] : table.fields) {
            m_stream.writeU32(number);
            m_stream.writeU32(offset);
        }
    }
    m_stream.writeU32(section);
    m_closed.clear();
    return m_stream.take();
}

// ---- reading ----

void CSerializer::readTrailer(const CMemory& data) {
    Table empty;
    const std::size_t size = m_stream.size();
    uint32_t section = 0;
    // The last four bytes must hold a section offset that lies before them; otherwise an empty
    // root is pushed so reading can continue.
    if (size < 4 || !m_stream.seek(size - 4) || !m_stream.readU32(section) || section > size - 4) {
        fail();
        m_open.push_back(std::move(empty));
        return;
    }
    m_stream.seek(section);
    uint32_t count = 0;
    const std::size_t tableBytes = size - 4 - section;
    // Every table takes at least 8 bytes, so the count cannot be more than that allows.
    if (!m_stream.readU32(count) || count > tableBytes / 8) {
        fail();
        count = 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
        Table table;
        uint32_t fields = 0;
        // The pairs must fit before the last four bytes, which hold the section's offset.
        const auto left = [&] { return size - 4 > m_stream.position() ? size - 4 - m_stream.position() : 0; };
        if (!m_stream.readU32(table.start) || !m_stream.readU32(fields) || fields > left() / 8) {
            fail();
            break;
        }
        table.fields.reserve(fields);
        for (uint32_t f = 0; f < fields; ++f) {
            uint32_t number = 0, offset = 0;
            m_stream.readU32(number);
            m_stream.readU32(offset);
            // Field offsets past the section are dropped because values only live before it.
            if (offset <= section) table.fields.emplace_back(number, offset);
        }
        if (table.start > section) continue;
        // On equal starts the first table read wins.
        if (m_byStart.emplace(table.start, m_closed.size()).second) m_closed.push_back(std::move(table));
    }
    // Values live before the section only: reads may not run into the tables.
    m_stream = CBinaryStream(CMemory(data, 0, section));
    if (m_byStart.empty()) {
        m_open.push_back(std::move(empty));
    } else {
        // The table with the lowest start becomes the root. Erasing it from m_byStart keeps
        // openBlock from reopening it as a child.
        Table root = m_closed[m_byStart.begin()->second];
        m_byStart.erase(m_byStart.begin());
        m_open.push_back(std::move(root));
    }
}

// Offsets are stored as absolute positions. With a length word, base 40 and offset 20 give 64, and
// entries beyond the block's end are dropped. The field count is bounded by the remaining bytes
// divided by 8.
bool CSerializer::readInlineTable(Table& table, std::size_t base, bool withLength) {
    if (!m_stream.seek(base)) return false;
    std::size_t offsetBase = base;
    if (withLength) {
        uint32_t length = 0;
        if (!m_stream.readU32(length) || length > m_stream.remaining()) return false;
        offsetBase = base + 4;
        table.end = offsetBase + length;
    }
    uint32_t fields = 0;
    if (!m_stream.readU32(fields) || fields > m_stream.remaining() / 8) return false;
    const std::size_t limit = withLength ? table.end : m_stream.size();
    table.start = static_cast<uint32_t>(base);
    table.fields.reserve(fields);
    for (uint32_t f = 0; f < fields; ++f) {
        uint32_t number = 0, offset = 0;
        m_stream.readU32(number);
        m_stream.readU32(offset);
        const std::size_t absolute = offsetBase + offset;
        if (absolute <= limit) table.fields.emplace_back(number, static_cast<uint32_t>(absolute));
    }
    table.furthest = m_stream.position();
    return true;
}

// Raw mode and field 0 read at the current position. Otherwise the field is found by a linear
// search, and the first duplicate wins.
bool CSerializer::seekField(uint32_t field) {
    if (m_raw || field == 0) return true;
    const auto& fields = m_open.back().fields;
    auto it = std::find_if(fields.begin(), fields.end(),
                           [field](const auto& entry) { return entry.first == field; });
    if (it == fields.end()) return false;
    return m_stream.seek(it->second);
}

// Keeps the open block's high-water mark, which closeBlock uses to leave the block.
void CSerializer::touch() {
    if (m_open.empty()) return;
    Table& table = m_open.back();
    table.furthest = std::max(table.furthest, m_stream.position());
}

bool CSerializer::readRaw(uint32_t field, void* target, std::size_t n) {
    if (m_writing || !seekField(field)) return false;
    const bool read = m_stream.read(target, n);
    touch();
    return read;
}

bool CSerializer::getByte(uint32_t field, uint8_t& value) { return readRaw(field, &value, 1); }

bool CSerializer::getBool(uint32_t field, bool& value) {
    uint8_t byte = 0;
    if (!getByte(field, byte)) return false;
    value = byte != 0;
    return true;
}

bool CSerializer::getU32(uint32_t field, uint32_t& value) {
    uint8_t bytes[4];
    if (!readRaw(field, bytes, 4)) return false;
    value = loadU32(bytes);
    return true;
}

bool CSerializer::getInt(uint32_t field, int32_t& value) {
    uint32_t raw = 0;
    if (!getU32(field, raw)) return false;
    value = static_cast<int32_t>(raw);
    return true;
}

bool CSerializer::getFloat(uint32_t field, float& value) {
    uint32_t bits = 0;
    if (!getU32(field, bits)) return false;
    std::memcpy(&value, &bits, 4);
    return true;
}

bool CSerializer::getString(uint32_t field, std::string& value) {
    if (m_writing || !seekField(field)) return false;
    const bool read = m_stream.readString(value);
    touch();
    return read;
}

bool CSerializer::getBytes(uint32_t field, std::string& bytes) { return getString(field, bytes); }

// A count larger than the bytes remaining cannot be real, since each element takes at least one
// byte. It is treated as corrupt input before any loop runs on it.
bool CSerializer::getCount(uint32_t field, uint32_t& count) {
    uint32_t value = 0;
    if (!getU32(field, value)) return false;
    if (value > m_stream.remaining()) {
        fail();
        count = 0;
        return false;
    }
    count = value;
    return true;
}

// Stops at the first element that fails but still returns true with the elements read so far.
bool CSerializer::getStrings(uint32_t field, std::vector<std::string>& values) {
    uint32_t count = 0;
    if (!getCount(field, count)) return false;
    values.clear();
    for (uint32_t i = 0; i < count; ++i) {
        std::string value;
        if (!getString(0, value)) break;
        values.push_back(std::move(value));
    }
    return true;
}

// A repeated key keeps the later value.
bool CSerializer::getStringMap(uint32_t field, std::map<std::string, std::string>& values) {
    uint32_t count = 0;
    if (!getCount(field, count)) return false;
    values.clear();
    for (uint32_t i = 0; i < count; ++i) {
        std::string key, value;
        if (!getString(0, key) || !getString(0, value)) break;
        values.insert_or_assign(std::move(key), std::move(value));
    }
    return true;
}

// ---- extensions ----

void CSerializer::registerExtension(std::type_index type,
                                    std::shared_ptr<const ISerializerExtension> extension) {
    m_extensions[type] = std::move(extension);
}

// Throws when no extension is registered for the type or the registered one is null.
const ISerializerExtension& CSerializer::extension(std::type_index type) const {
    auto it = m_extensions.find(type);
    if (it == m_extensions.end() || !it->second)
        throw std::logic_error("no serializer extension registered for this value type");
    return *it->second;
}

} // namespace kadrell
