#pragma once
// The layout of pre-rendered font files (".rft"): a 4-byte magic, an index of (offset, size)
// pairs, one per code of the version's code ranges, then one picture per glyph. Shared by the
// reader and by the tool that writes them.
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace kadrell::rft {

struct CodeRange {
    uint16_t first;
    uint16_t last;
    uint32_t count() const { return uint32_t{last} - first + 1; }
};

enum class Table { Rft0, Rft1, Rft3ShiftJis, Rft3Utf8 };

std::span<const CodeRange> codeRanges(Table table);
// Position of `code` in the index of `table`; -1 when the table has no entry for it.
int64_t entryIndex(Table table, uint16_t code);
uint32_t entryCount(Table table);

inline constexpr uint32_t kIndexStart = 4;
inline constexpr uint32_t kEntryBytes = 8;
// The code whose record holds a version-3 file's header text.
inline constexpr uint16_t kHeaderCode = 0x0000;

// Builds a whole file: `magic` ("rft0" ... "rft3"), the table's index and the records given by
// code (codes the table lacks are left out; codes without a record get an empty entry). For
// version 3 `records` should hold the header text under kHeaderCode.
std::vector<uint8_t> buildFile(const std::string& magic, Table table,
                               const std::map<uint16_t, std::vector<uint8_t>>& records);

} // namespace kadrell::rft
