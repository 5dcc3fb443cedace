/*
 * Reads and writes pack archives. readArchiveIndex finds the signature, which may sit behind an
 * executable host, and then parses the index in one of four layouts chosen by the version digit.
 * Versions 3, 5, 7 and 9 XOR the index with a caller-supplied table before parsing. Versions 4, 5,
 * 8 and 9 also mark the archive encrypted and keep the SHA-1 of the unscrambled index as its data
 * key. buildArchive writes the same layouts: it builds the index, hashes it, then scrambles the
 * index and each file's data. All index parsing goes through CBinaryStream, whose failed reads
 * leave fields at their zero start values.
 */
#include "data/file/ArchiveFormat.h"

#include <algorithm>
#include <boost/uuid/detail/sha1.hpp>
#include <cstring>

#include "data/file/CBinaryStream.h"

namespace kadrell {

namespace {

// A version-0 record is a fixed 260-byte name field followed by two u32 values, offset and size,
// 268 bytes in all.
constexpr std::size_t kVersion0NameSize = 260;
constexpr std::size_t kVersion0RecordSize = kVersion0NameSize + 8;
// The three signature bytes plus one u32, which holds the record count for version 0 and the index
// length in bytes for later versions.
constexpr uint32_t kHeaderSize = 7; // signature + index length or count

} // namespace

ArchiveKey sha1Digest(const uint8_t* bytes, std::size_t n) {
    boost::uuids::detail::sha1 hash;
    hash.process_bytes(bytes, n);
    boost::uuids::detail::sha1::digest_type digest;
    hash.get_digest(digest);
    ArchiveKey key;
    // Boost gives five 32-bit words; each is split high byte first, so a word 0x11223344 fills
    // four key bytes as 11 22 33 44.
    for (std::size_t i = 0; i < 5; ++i)
        for (std::size_t b = 0; b < 4; ++b)
            key[4 * i + b] = static_cast<uint8_t>(digest[i] >> (24 - 8 * b));
    return key;
}

namespace {

// XOR is its own inverse, so the same call scrambles an index when packing and unscrambles it when
// loading; position 0 means byte 0 meets table[0].
void xorWithTable(std::vector<uint8_t>& bytes, const ArchiveKey& table) {
    scrambleArchiveData(bytes.data(), bytes.size(), table, 0);
}

// Skips a count of u32 pairs the index carries but the engine does not use.
bool skipFieldPairs(CBinaryStream& in) {
    // The count is checked against remaining()/8 before it is multiplied, so a huge count fails
    // instead of overflowing or seeking past the end; for example, 12 remaining bytes allow a
    // count of at most 1.
    uint32_t count = 0;
    if (!in.readU32(count)) return false;
    return count <= in.remaining() / 8 && in.seek(in.position() + std::size_t{count} * 8);
}

// Fails as soon as any part is short, and leaves the fields not yet read unchanged.
bool readRecord(CBinaryStream& in, ArchiveEntry& entry) {
    std::string storedPath; // the writer's own archive path; the loader uses its own name
    return in.readString(storedPath) && in.readU32(entry.offset) && in.readU32(entry.size);
}

// Version-1 layout: a skipped root field list, a count, then name, offset and size per entry. A
// short read stops the loop but keeps the entries already read, and a repeated name keeps its last
// record.
void readPlainList(CBinaryStream& in, ArchiveIndex& index) {
    uint32_t count = 0;
    if (!skipFieldPairs(in) || !in.readU32(count)) return;
    for (uint32_t i = 0; i < count; ++i) {
        std::string name;
        ArchiveEntry entry;
        if (!in.readString(name) || !in.readU32(entry.offset) || !in.readU32(entry.size)) return;
        index.entries[name] = entry;
    }
}

// Versions 2 to 5 follow each name with a length-prefixed block that holds a field list and a
// record. After the record the stream jumps to blockStart + 4 + blockLength, so extra bytes inside
// a block are skipped; a block whose length field is at 40 with length 16 continues at 60.
void readInlineTableMap(CBinaryStream& in, ArchiveIndex& index) {
    uint32_t count = 0;
    if (!skipFieldPairs(in) || !in.readU32(count)) return;
    for (uint32_t i = 0; i < count; ++i) {
        std::string name;
        uint32_t blockLength = 0;
        if (!in.readString(name)) return;
        const std::size_t blockStart = in.position();
        if (!in.readU32(blockLength) || blockLength > in.remaining()) return;
        ArchiveEntry entry;
        if (!skipFieldPairs(in) || !readRecord(in, entry)) return;
        index.entries[name] = entry;
        if (!in.seek(blockStart + 4 + blockLength)) return;
    }
}

// Versions 6 and later: the index's last u32 points to a table section listing table starts, each
// with field pairs. The lowest start is the root, which holds the count and the first name; table
// i+1 holds the record of the i-th name. Each name after the first is read from wherever the
// previous record ended, so it must directly follow that record, as buildArchive writes it.
void readTrailerTableMap(CBinaryStream& in, ArchiveIndex& index) {
    if (in.size() < 4) return;
    uint32_t tableSection = 0, tableCount = 0;
    // size() is at least 4 here, so this seek cannot fail.
    in.seek(in.size() - 4);
    in.readU32(tableSection);
    if (!in.seek(tableSection) || !in.readU32(tableCount)) return;
    std::vector<uint32_t> starts;
    for (uint32_t t = 0; t < tableCount; ++t) {
        uint32_t start = 0;
        if (!in.readU32(start) || !skipFieldPairs(in)) break;
        starts.push_back(start);
    }
    // Sorted by start; a repeated start keeps its first table only.
    std::stable_sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    if (starts.empty() || !in.seek(starts[0])) return;

    uint32_t count = 0;
    if (!in.readU32(count)) return;
    std::size_t table = 1;
    // When fewer distinct starts than count + 1 survive, the loop ends at the last table and the
    // remaining names are dropped.
    for (uint32_t i = 0; i < count && table < starts.size(); ++i, ++table) {
        std::string name;
        ArchiveEntry entry;
        if (!in.readString(name) || !in.seek(starts[table]) || !readRecord(in, entry)) return;
        index.entries[name] = entry;
    }
}

// Version 0 is never scrambled and keeps a fixed-size record table right after the header. Stored
// offsets are relative to the archive start, so base is added back. A name ends at its first zero
// byte or at the end of its 260-byte field.
bool readVersion0(const ArchiveSource& source, uint64_t base, ArchiveIndex& index) {
    uint8_t countBytes[4];
    if (!source.read(base + 3, countBytes, 4)) return false;
    const uint64_t count = loadU32(countBytes);
    const uint64_t tableStart = base + kHeaderSize;
    // Dividing instead of multiplying keeps count * 268 from overflowing; a 1000-byte file with
    // base 0 leaves 993 bytes, which admits at most 3 records.
    if (count > (source.size - std::min(source.size, tableStart)) / kVersion0RecordSize)
        return false; // a record that cannot be read in full rejects the archive
    std::vector<uint8_t> table(count * kVersion0RecordSize);
    if (count && !source.read(tableStart, table.data(), table.size())) return false;
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* record = table.data() + i * kVersion0RecordSize;
        const auto* name = reinterpret_cast<const char*>(record);
        ArchiveEntry entry;
        entry.offset = static_cast<uint32_t>(loadU32(record + kVersion0NameSize) + base);
        entry.size = loadU32(record + kVersion0NameSize + 4);
        index.entries[std::string(name, strnlen(name, kVersion0NameSize))] = entry;
    }
    return true;
}

} // namespace

// Two hex digits per byte, high nibble first, in either case; "a7" gives 0xA7.
std::optional<ArchiveKey> parseArchiveKey(const std::string& hex) {
    if (hex.size() != 2 * kArchiveKeySize) return std::nullopt;
    ArchiveKey key;
    for (std::size_t i = 0; i < kArchiveKeySize; ++i) {
        unsigned value = 0;
        for (char c : hex.substr(2 * i, 2)) {
            value <<= 4;
            if (c >= '0' && c <= '9') value |= c - '0';
            else if (c >= 'a' && c <= 'f') value |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') value |= c - 'A' + 10;
            else return std::nullopt;
        }
        key[i] = static_cast<uint8_t>(value);
    }
    return key;
}

std::optional<ArchiveIndex> readArchiveIndex(const ArchiveSource& source,
                                             const ArchiveKey& indexTable) {
    uint8_t head[2];
    if (!source.read(0, head, 2)) return std::nullopt;
    uint64_t base = 0;
    // A host executable starts with "MZ". The u32 at offset 28 gives the archive start, or, when
    // that is zero, the file's last four bytes give it. "M" followed by anything else is rejected;
    // any other first byte means the archive starts at 0.
    if (head[0] == 'M') {
        if (head[1] != 'Z') return std::nullopt;
        uint8_t field[4];
        if (!source.read(28, field, 4)) return std::nullopt;
        base = loadU32(field);
        if (base == 0) {
            if (source.size < 4 || !source.read(source.size - 4, field, 4)) return std::nullopt;
            base = loadU32(field);
        }
    }
    // Any digit passes, and digits 6 to 9 all share the trailer-table layout below.
    uint8_t signature[3];
    if (!source.read(base, signature, 3) || signature[0] != 'p' || signature[1] != 'f' ||
        signature[2] < '0' || signature[2] > '9')
        return std::nullopt;

    ArchiveIndex index;
    index.version = signature[2] - '0';
    if (index.version == 0) {
        if (!readVersion0(source, base, index)) return std::nullopt;
    } else {
        uint8_t lengthBytes[4];
        if (!source.read(base + 3, lengthBytes, 4)) return std::nullopt;
        const uint64_t length = loadU32(lengthBytes);
        const uint64_t indexStart = base + kHeaderSize;
        // A length beyond the file reads as an empty index rather than a huge allocation.
        std::vector<uint8_t> bytes;
        if (indexStart <= source.size && length <= source.size - indexStart) {
            bytes.resize(length);
            // A failed read empties the buffer instead of leaving it partly filled, so the parser
            // below finds no entries.
            if (length && !source.read(indexStart, bytes.data(), length)) bytes.clear();
        }
        if (archiveIndexScrambled(index.version)) xorWithTable(bytes, indexTable);
        if (archiveDataScrambled(index.version)) {
            index.encrypted = true;
            // The hash is taken after the index is unscrambled, which matches buildArchive hashing
            // before it scrambles.
            index.dataKey = sha1Digest(bytes.data(), bytes.size());
        }
        CBinaryStream in{CMemory(std::move(bytes))};
        if (index.version == 1) readPlainList(in, index);
        else if (index.version <= 5) readInlineTableMap(in, index);
        else readTrailerTableMap(in, index);
    }
    // The sum is formed in 64 bits so it cannot wrap; offset 0xFFFFFFF0 with size 0x20 ends past
    // any file shorter than 0x100000010 bytes and is dropped.
    std::erase_if(index.entries, [&](const auto& item) {
        return uint64_t{item.second.offset} + item.second.size > source.size;
    });
    return index;
}

void scrambleArchiveData(uint8_t* bytes, std::size_t n, const ArchiveKey& key,
                         uint64_t keyPosition) {
    // 80 bytes hold the key four times and five 16-byte vectors, so the XOR runs a vector at a
    // time while the key phase stays put from block to block.
    using Vector = uint8_t __attribute__((vector_size(16)));
    constexpr std::size_t kVectors = 5, kBlock = kVectors * sizeof(Vector);
    uint8_t pattern[kBlock];
    // keyPosition 25 gives phase 5, so byte 0 is XORed with key[5] and byte 15 with key[0].
    const std::size_t phase = keyPosition % kArchiveKeySize;
    for (std::size_t i = 0; i < kBlock; ++i) pattern[i] = key[(phase + i) % kArchiveKeySize];
    Vector keyVectors[kVectors];
    std::memcpy(keyVectors, pattern, kBlock);

    std::size_t done = 0;
    // Only whole 80-byte blocks take the vector path; memcpy moves bytes in and out of the vectors
    // whatever the buffer's alignment.
    for (; done + kBlock <= n; done += kBlock) {
        for (std::size_t v = 0; v < kVectors; ++v) {
            Vector data;
            std::memcpy(&data, bytes + done + v * sizeof(Vector), sizeof data);
            data ^= keyVectors[v];
            std::memcpy(bytes + done + v * sizeof(Vector), &data, sizeof data);
        }
    }
    // Because 80 is a multiple of 20, every block starts at the same key phase, so the tail can
    // reuse the pattern from its start; n = 100 leaves 20 bytes XORed with pattern[0..19].
    for (std::size_t i = 0; done + i < n; ++i) bytes[done + i] ^= pattern[i];
}

std::vector<uint8_t> buildArchive(int version, const std::vector<ArchiveFileToPack>& files,
                                  const ArchiveKey& indexTable, uint32_t base) {
    // Offsets depend on the index length, which does not depend on their values: write the
    // index once with the data placed right after it.
    auto writeIndex = [&](uint32_t dataStart) {
        CBinaryStream out;
        uint32_t offset = dataStart;
        std::vector<uint32_t> recordStarts;
        // Version-0 records hold offsets relative to base. Names are cut to 259 bytes, so a zero
        // byte always ends them.
        if (version == 0) {
            for (const auto& file : files) {
                uint8_t record[kVersion0RecordSize] = {};
                std::memcpy(record, file.name.data(),
                            std::min(file.name.size(), kVersion0NameSize - 1));
                storeU32(record + kVersion0NameSize, offset - base);
                storeU32(record + kVersion0NameSize + 4, static_cast<uint32_t>(file.data.size()));
                out.write(record, sizeof record);
                offset += static_cast<uint32_t>(file.data.size());
            }
            return out.take();
        }
        if (version <= 5) out.writeU32(0); // no root fields
        out.writeU32(static_cast<uint32_t>(files.size()));
        for (const auto& file : files) {
            out.writeString(file.name);
            if (version >= 2 && version <= 5) {
                out.writeU32(4 + 4 + 8); // field count, empty path, offset and size
                out.writeU32(0);
            }
            // These positions feed the version-6 table section; each points at the record that
            // follows the name.
            recordStarts.push_back(static_cast<uint32_t>(out.written()));
            if (version >= 2) out.writeString(std::string());
            out.writeU32(offset);
            out.writeU32(static_cast<uint32_t>(file.data.size()));
            offset += static_cast<uint32_t>(file.data.size());
        }
        // The section lists files + 1 tables: the root at 0, then each record, each with an empty
        // field list. The index's final u32 points back at the section.
        if (version >= 6) {
            const auto tableSection = static_cast<uint32_t>(out.written());
            out.writeU32(static_cast<uint32_t>(files.size() + 1));
            out.writeU32(0); // the root table starts the index
            out.writeU32(0);
            for (uint32_t start : recordStarts) {
                out.writeU32(start);
                out.writeU32(0);
            }
            out.writeU32(tableSection);
        }
        return out.take();
    };

    // This first pass only measures the index. With base 0 and a 50-byte index, the second pass
    // places the first file's data at 57.
    const std::size_t indexLength = writeIndex(0).size();
    CMemory indexBlock = writeIndex(base + kHeaderSize + static_cast<uint32_t>(indexLength));
    std::vector<uint8_t> index(indexBlock.data(), indexBlock.data() + indexBlock.size());
    ArchiveKey dataKey{};
    // The hash is taken before the index is scrambled, so a reader recomputes it after
    // unscrambling.
    if (archiveDataScrambled(version)) dataKey = sha1Digest(index.data(), index.size());
    if (archiveIndexScrambled(version)) xorWithTable(index, indexTable);

    std::size_t total = kHeaderSize + index.size();
    for (const auto& file : files) total += file.data.size();
    std::vector<uint8_t> archive(kHeaderSize);
    archive.reserve(total);
    archive[0] = 'p';
    archive[1] = 'f';
    archive[2] = static_cast<uint8_t>('0' + version);
    storeU32(archive.data() + 3,
             static_cast<uint32_t>(version == 0 ? files.size() : index.size()));
    archive.insert(archive.end(), index.begin(), index.end());
    for (const auto& file : files) {
        const std::size_t start = archive.size();
        archive.insert(archive.end(), file.data.begin(), file.data.end());
        if (archiveDataScrambled(version))
            scrambleArchiveData(archive.data() + start, file.data.size(), dataKey, 0);
    }
    return archive;
}

} // namespace kadrell
