#pragma once
// The precompiled script form: "KSB", a byte of any value, a zero byte, an entry count, then
// entries (0 block, 1 label, others skipped), all integers little-endian int32.
#include <string>
#include <string_view>

#include "data/file/CMemory.h"
#include "script/CScript.h"

namespace kadrell {

bool isKsb(std::string_view bytes);

enum class KsbStatus {
    Complete,
    // The data ended inside an entry, or a count or length pointed past the end. Everything
    // before that entry was read; the rest is left out.
    Truncated,
    NotKsb,
};

// Appends the script's blocks and labels to `script` (labels count from its current blocks).
KsbStatus readKsb(const CMemory& bytes, CScript& script);
KsbStatus readKsb(std::string_view bytes, CScript& script);
KsbStatus readKsb(const uint8_t* data, std::size_t size, CScript& script);

// Blocks with their lines and attributes (source names are not stored); each label goes
// right before the block it points at.
std::string writeKsb(const CScript& script);

} // namespace kadrell
