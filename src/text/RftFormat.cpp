/*
 * Lays out RFT font files. Each table lists, in order, the code ranges that get a fixed-size index
 * entry, and a code's entry is its position across those ranges. buildFile writes the magic and a
 * zeroed index with one entry per listed code. It then appends each record's bytes and points that
 * record's entry at them.
 */
#include "text/RftFormat.h"

#include "data/file/CBinaryStream.h"

namespace kadrell::rft {

namespace {

// Every Shift_JIS cell of a block is listed, assigned or not.
constexpr CodeRange kRft0[] = {
    {0x0021, 0x007E}, {0x00A1, 0x00DF}, {0x8141, 0x9FFC}, {0xE040, 0xEAA4}, {0xF040, 0xF9FC}};
// From version 1 on the full-width space 0x8140 has an entry.
constexpr CodeRange kRft1[] = {
    {0x0021, 0x007E}, {0x00A1, 0x00DF}, {0x8140, 0x9FFC}, {0xE040, 0xEAA4}, {0xF040, 0xF9FC}};
// The Rft3 tables open with a one-code range for code 0, so code 0 takes entry 0 and every later
// code moves up one.
constexpr CodeRange kRft3ShiftJis[] = {{0x0000, 0x0000}, {0x0021, 0x007E}, {0x00A1, 0x00DF},
                                       {0x8140, 0x9FFC}, {0xE040, 0xEAA4}, {0xF040, 0xF9FC}};
// UTF-16 units without the controls, the space and the surrogates.
constexpr CodeRange kRft3Utf8[] = {
    {0x0000, 0x0000}, {0x0021, 0x007E}, {0x0080, 0xD7FF}, {0xE000, 0xFFFF}};

} // namespace

std::span<const CodeRange> codeRanges(Table table) {
    switch (table) {
    case Table::Rft0:
        return kRft0;
    case Table::Rft1:
        return kRft1;
    case Table::Rft3ShiftJis:
        return kRft3ShiftJis;
    case Table::Rft3Utf8:
        return kRft3Utf8;
    }
    // An unknown table has no ranges, so entryIndex gives -1 and entryCount gives 0.
    return {};
}

int64_t entryIndex(Table table, uint16_t code) {
    int64_t before = 0;
    for (const CodeRange& range : codeRanges(table)) {
        // `before` sums the count() of the earlier ranges. In Rft0, for example, 0x00A3 gets index
        // 2 of the second range, numbered after all of the first range's entries.
        if (code >= range.first && code <= range.last) return before + (code - range.first);
        before += range.count();
    }
    return -1;
}

uint32_t entryCount(Table table) {
    uint32_t count = 0;
    for (const CodeRange& range : codeRanges(table))
        count += range.count();
    return count;
}

std::vector<uint8_t> buildFile(const std::string& magic, Table table,
                               const std::map<uint16_t, std::vector<uint8_t>>& records) {
    const uint32_t entries = entryCount(table);
    std::vector<uint8_t> file(kIndexStart + size_t{kEntryBytes} * entries, 0);
    // A magic shorter than four bytes leaves the remaining bytes zero, and a longer one is cut to
    // four.
    for (size_t i = 0; i < 4 && i < magic.size(); ++i)
        file[i] = static_cast<uint8_t>(magic[i]);
    for (const auto& [code, bytes] : records) {
        const int64_t index = entryIndex(table, code);
        // Codes outside the table and records with no bytes keep an all-zero entry.
        if (index < 0 || bytes.empty()) continue;
        uint8_t* entry = file.data() + kIndexStart + kEntryBytes * index;
        // The offset is the file's size before the append, which is where the bytes land. Records
        // arrive in ascending code order from the map. `entry` is used up before insert, which may
        // reallocate the vector and move it.
        storeU32(entry, static_cast<uint32_t>(file.size()));
        storeU32(entry + 4, static_cast<uint32_t>(bytes.size()));
        file.insert(file.end(), bytes.begin(), bytes.end());
    }
    return file;
}

} // namespace kadrell::rft
