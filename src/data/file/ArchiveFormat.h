#pragma once
// The pack archive format ("pf0" to "pf9"): reading an archive's index and writing archives.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kadrell {

constexpr int kArchiveVersionCount = 10;
constexpr std::size_t kArchiveKeySize = 20;
using ArchiveKey = std::array<uint8_t, kArchiveKeySize>;

// The table the index of versions 3, 5, 7 and 9 is XORed with. Archives only open with the
// table they were packed with, so games that used another one set it through the `packkey`
// command-line option (and the pack tool's --key).
constexpr ArchiveKey kDefaultArchiveIndexTable = {0x4B, 0x61, 0x64, 0x72, 0x65, 0x6C, 0x6C,
                                                  0x9E, 0x37, 0x79, 0xB9, 0x7F, 0x4A, 0x7C,
                                                  0x15, 0xD3, 0x20, 0xA6, 0x5B, 0xE1};

// Parses 40 hexadecimal digits; nullopt for anything else.
std::optional<ArchiveKey> parseArchiveKey(const std::string& hex);

inline bool archiveIndexScrambled(int version) { return version % 2 == 1 && version >= 3; }
inline bool archiveDataScrambled(int version) {
    return version == 4 || version == 5 || version == 8 || version == 9;
}

struct ArchiveEntry {
    uint32_t offset = 0; // absolute position in the archive file
    uint32_t size = 0;
};

struct ArchiveIndex {
    int version = 0;
    bool encrypted = false;
    ArchiveKey dataKey{};
    std::unordered_map<std::string, ArchiveEntry> entries;
};

// Random access to the bytes of an archive file: reads exactly n bytes at offset or fails.
struct ArchiveSource {
    uint64_t size = 0;
    std::function<bool(uint64_t offset, void* target, std::size_t n)> read;
};

// Reads the signature (also behind an executable host) and the index. Entries whose data lies
// outside the file are left out. nullopt when the archive cannot be loaded at all.
std::optional<ArchiveIndex> readArchiveIndex(const ArchiveSource& source,
                                             const ArchiveKey& indexTable);

// SHA-1 digest in its standard byte order; archives of versions 4, 5, 8 and 9 scramble their
// data with the digest of their (unscrambled) index.
ArchiveKey sha1Digest(const uint8_t* bytes, std::size_t n);

// XORs `n` bytes with the key, the first byte with key[keyPosition % 20].
void scrambleArchiveData(uint8_t* bytes, std::size_t n, const ArchiveKey& key,
                         uint64_t keyPosition);

struct ArchiveFileToPack {
    std::string name; // path inside the archive, `\` as separator
    std::vector<uint8_t> data;
};

// Builds a complete archive of the given version. `base` is where the archive will start in
// the final file (non-zero only when it is appended to an executable).
std::vector<uint8_t> buildArchive(int version, const std::vector<ArchiveFileToPack>& files,
                                  const ArchiveKey& indexTable, uint32_t base = 0);

} // namespace kadrell
