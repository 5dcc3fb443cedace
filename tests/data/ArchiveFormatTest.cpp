/*
 * Round-trips archives built in memory by buildArchive through readArchiveIndex for every format
 * version. An archive starts with 'p', 'f' and a version character, a 32-bit index length at
 * offset 3 and the index from offset 7; scrambled versions XOR the index with an index table and
 * entry data with a key digested from the unscrambled index. Headers the reader cannot use make it
 * fail, while a damaged index still loads with its valid entries.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "data/file/ArchiveFormat.h"
#include "data/file/CBinaryStream.h"

using namespace kadrell;

namespace {

// Captures the vector by reference, so it must outlive every read; comparing n with size - offset
// keeps a huge offset or length from overflowing, and an out-of-range read copies nothing and
// returns false.
ArchiveSource memorySource(const std::vector<uint8_t>& bytes) {
    ArchiveSource source;
    source.size = bytes.size();
    source.read = [&bytes](uint64_t offset, void* target, std::size_t n) {
        if (offset > bytes.size() || n > bytes.size() - offset) return false;
        std::memcpy(target, bytes.data() + offset, n);
        return true;
    };
    return source;
}

// The empty file checks that zero-length entries read back too.
std::vector<ArchiveFileToPack> sampleFiles() {
    return {{"a.txt", {'A', 'B', 'C'}}, {"dir\\b.bin", std::vector<uint8_t>(45, 0x5A)}, {"empty", {}}};
}

// For scrambled archives the stored bytes are XORed with the data key from phase 0; being a plain
// XOR, the same call undoes what buildArchive scrambled.
std::vector<uint8_t> entryBytes(const std::vector<uint8_t>& archive, const ArchiveIndex& index,
                                const std::string& name) {
    const ArchiveEntry& entry = index.entries.at(name);
    std::vector<uint8_t> data(archive.begin() + entry.offset,
                              archive.begin() + entry.offset + entry.size);
    if (index.encrypted) scrambleArchiveData(data.data(), data.size(), index.dataKey, 0);
    return data;
}

} // namespace

TEST(ArchiveFormat, EveryVersionReadsBackWhatWasPacked) {
    for (int version = 0; version < kArchiveVersionCount; ++version) {
        SCOPED_TRACE("version " + std::to_string(version));
        const auto archive = buildArchive(version, sampleFiles(), kDefaultArchiveIndexTable);
        const auto index = readArchiveIndex(memorySource(archive), kDefaultArchiveIndexTable);
        ASSERT_TRUE(index);
        EXPECT_EQ(index->version, version);
        EXPECT_EQ(index->encrypted, archiveDataScrambled(version));
        ASSERT_EQ(index->entries.size(), 3u);
        for (const auto& file : sampleFiles()) EXPECT_EQ(entryBytes(archive, *index, file.name), file.data);
    }
}

TEST(ArchiveFormat, ScrambledVersionsHideNamesAndData) {
    const auto v2 = buildArchive(2, sampleFiles(), kDefaultArchiveIndexTable);
    const auto v9 = buildArchive(9, sampleFiles(), kDefaultArchiveIndexTable);
    auto contains = [](const std::vector<uint8_t>& bytes, const std::string& text) {
        return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
    };
    EXPECT_TRUE(contains(v2, "dir\\b.bin"));
    EXPECT_FALSE(contains(v9, "dir\\b.bin"));
    EXPECT_FALSE(contains(v9, "ABC"));
}

TEST(ArchiveFormat, DataKeyIsTheDigestOfTheUnscrambledIndex) {
    const uint8_t abc[] = {'a', 'b', 'c'};
    // The SHA-1 of "abc" pins sha1Digest before the data key is derived with it.
    const ArchiveKey expected = {0xa9, 0x99, 0x3e, 0x36, 0x47, 0x06, 0x81, 0x6a, 0xba, 0x3e,
                                 0x25, 0x71, 0x78, 0x50, 0xc2, 0x6c, 0x9c, 0xd0, 0xd8, 0x9d};
    EXPECT_EQ(sha1Digest(abc, 3), expected);

    const auto archive = buildArchive(9, sampleFiles(), kDefaultArchiveIndexTable);
    // The index is unscrambled by hand with the index table at phase 0, so the key the reader
    // reports must be the digest of exactly these bytes.
    const uint32_t length = loadU32(archive.data() + 3);
    std::vector<uint8_t> index(archive.begin() + 7, archive.begin() + 7 + length);
    scrambleArchiveData(index.data(), index.size(), kDefaultArchiveIndexTable, 0);
    const auto read = readArchiveIndex(memorySource(archive), kDefaultArchiveIndexTable);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->dataKey, sha1Digest(index.data(), index.size()));
}

TEST(ArchiveFormat, AnotherIndexTableDoesNotReadTheIndex) {
    ArchiveKey other = kDefaultArchiveIndexTable;
    // One flipped bit leaves the header readable, so the default table still gives an index, but
    // none of the packed names come out of it.
    other[0] ^= 1;
    const auto archive = buildArchive(7, sampleFiles(), other);
    const auto withDefault = readArchiveIndex(memorySource(archive), kDefaultArchiveIndexTable);
    ASSERT_TRUE(withDefault);
    EXPECT_FALSE(withDefault->entries.count("a.txt"));
    EXPECT_EQ(readArchiveIndex(memorySource(archive), other)->entries.size(), 3u);
    EXPECT_EQ(parseArchiveKey("4B6164726C6C9E3779B97F4A7C15D320A65BE100"),
              (ArchiveKey{0x4B, 0x61, 0x64, 0x72, 0x6C, 0x6C, 0x9E, 0x37, 0x79, 0xB9,
                          0x7F, 0x4A, 0x7C, 0x15, 0xD3, 0x20, 0xA6, 0x5B, 0xE1, 0x00}));
    // Only 40 hexadecimal digits parse; shorter text or non-hex characters give no key.
    EXPECT_FALSE(parseArchiveKey("4B61"));
    EXPECT_FALSE(parseArchiveKey(std::string(40, 'g')));
}

TEST(ArchiveFormat, DescramblingFollowsTheKeyPhase) {
    ArchiveKey key;
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 37 + 1);
    std::vector<uint8_t> data(1000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
    // Any split must give what a byte-at-a-time XOR gives.
    for (std::size_t start : {0u, 1u, 19u, 20u, 77u, 160u, 999u}) {
        std::vector<uint8_t> fast(data.begin() + start, data.end());
        // With phase start, byte i is XORed with key[(start + i) % 20], so a block taken from the
        // middle of an entry unscrambles like the whole; 20 and 160 sit on multiples of the
        // 20-byte key and 19 just before one.
        scrambleArchiveData(fast.data(), fast.size(), key, start);
        for (std::size_t i = 0; i < fast.size(); ++i)
            ASSERT_EQ(fast[i], data[start + i] ^ key[(start + i) % 20]) << start << " " << i;
    }
}

TEST(ArchiveFormat, ExecutableHostFindsItsBase) {
    for (bool baseInHeader : {true, false}) {
        // A file starting with "MZ" carries the archive after a stub of base bytes; the base is
        // stored at header offset 28, in the last four bytes, or both, and must be found either
        // way.
        SCOPED_TRACE(baseInHeader ? "base at offset 28" : "base in the last four bytes");
        const uint32_t base = 64;
        std::vector<uint8_t> file(base, 0);
        file[0] = 'M';
        file[1] = 'Z';
        if (baseInHeader) storeU32(file.data() + 28, base);
        for (int version : {0, 9}) {
            std::vector<uint8_t> whole = file;
            const auto archive = buildArchive(version, sampleFiles(), kDefaultArchiveIndexTable, base);
            whole.insert(whole.end(), archive.begin(), archive.end());
            whole.resize(whole.size() + 4);
            storeU32(whole.data() + whole.size() - 4, base);
            const auto index = readArchiveIndex(memorySource(whole), kDefaultArchiveIndexTable);
            ASSERT_TRUE(index) << version;
            // Entry offsets come out relative to the whole file, since entryBytes indexes the
            // combined bytes directly.
            EXPECT_EQ(entryBytes(whole, *index, "a.txt"), (std::vector<uint8_t>{'A', 'B', 'C'}));
        }
    }
}

// Each case fails outright rather than giving an empty index: wrong signature or version letter,
// an MZ file with no usable base, a cut version-0 record, or a version-0 count the file cannot
// hold.
TEST(ArchiveFormat, UnloadableArchives) {
    const auto good0 = buildArchive(0, sampleFiles(), kDefaultArchiveIndexTable);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {
        {"empty file", {}},
        {"bad signature", {'p', 'k', '1', 0, 0, 0, 0}},
        {"version letter", {'p', 'f', 'x', 0, 0, 0, 0}},
        {"M without Z", {'M', 'X', 'p', 'f', '1'}},
        {"MZ with a base past the end", [] {
             std::vector<uint8_t> f(32, 0);
             f[0] = 'M', f[1] = 'Z';
             storeU32(f.data() + 28, 0xFFFFFF00u);
             return f;
         }()},
        {"short version-0 record", std::vector<uint8_t>(good0.begin(), good0.begin() + 7 + 268 + 100)},
        {"huge version-0 count", {'p', 'f', '0', 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& [what, bytes] : cases)
        EXPECT_FALSE(readArchiveIndex(memorySource(bytes), kDefaultArchiveIndexTable)) << what;
}

TEST(ArchiveFormat, DamagedIndexesLoadWhatIsValid) {
    for (int version = 1; version < kArchiveVersionCount; ++version) {
        SCOPED_TRACE("version " + std::to_string(version));
        const auto good = buildArchive(version, sampleFiles(), kDefaultArchiveIndexTable);
        const uint32_t length = loadU32(good.data() + 3);

        auto withLength = good; // index length beyond the file: nothing to read
        storeU32(withLength.data() + 3, 0xFFFFFFF0u);
        auto index = readArchiveIndex(memorySource(withLength), kDefaultArchiveIndexTable);
        ASSERT_TRUE(index);
        EXPECT_TRUE(index->entries.empty());

        auto cut = good; // the file ends inside the index
        cut.resize(7 + length / 2);
        index = readArchiveIndex(memorySource(cut), kDefaultArchiveIndexTable);
        ASSERT_TRUE(index);
        EXPECT_TRUE(index->entries.empty());

        // Dropping the final byte breaks only the entry whose data reached the end of the file;
        // "a.txt" lies wholly before it and stays.
        auto truncatedData = good; // the last entry's bytes are missing: only it is dropped
        truncatedData.resize(truncatedData.size() - 1);
        index = readArchiveIndex(memorySource(truncatedData), kDefaultArchiveIndexTable);
        ASSERT_TRUE(index);
        EXPECT_TRUE(index->entries.count("a.txt"));
        EXPECT_FALSE(index->entries.count("dir\\b.bin"));
    }
}

TEST(ArchiveFormat, CountsLargerThanTheIndexStopAtItsEnd) {
    // A plain list claiming a million entries but holding one.
    CBinaryStream out;
    out.writeU32(0);
    out.writeU32(1000000);
    out.writeString("x");
    out.writeU32(0);
    out.writeU32(0);
    CMemory block = out.take();
    std::vector<uint8_t> archive(7 + block.size());
    archive[0] = 'p', archive[1] = 'f', archive[2] = '1';
    storeU32(archive.data() + 3, static_cast<uint32_t>(block.size()));
    std::copy(block.data(), block.data() + block.size(), archive.begin() + 7);
    const auto index = readArchiveIndex(memorySource(archive), kDefaultArchiveIndexTable);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->entries.size(), 1u);
}

TEST(ArchiveFormat, TrailerTableOffsetOutsideTheIndex) {
    auto archive = buildArchive(6, sampleFiles(), kDefaultArchiveIndexTable);
    const uint32_t length = loadU32(archive.data() + 3);
    // Version 6 keeps a table offset in the last four bytes of the index; pointing it past the
    // index length gives an empty entry list instead of a failure.
    storeU32(archive.data() + 7 + length - 4, length + 100);
    const auto index = readArchiveIndex(memorySource(archive), kDefaultArchiveIndexTable);
    ASSERT_TRUE(index);
    EXPECT_TRUE(index->entries.empty());
}
