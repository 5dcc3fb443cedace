#pragma once
// The save file container: "BOW", a kind letter, a version, then the serializer stream.
// Version 1002 stores the stream's length and the stream deflated with zlib; 1001 stores it
// as it is; 1000 as it is with the tables inline. Decoding treats the file as hostile.
#include <cstdint>
#include <optional>
#include <vector>

#include "data/file/CMemory.h"
#include "data/serial/CSerializer.h"

namespace kadrell {

enum class SaveKind : uint8_t { Slot = 'S', Global = 'G', System = 'X' };

constexpr uint32_t kSaveDataVersion = 1002;
// No save of a real game comes near this; a stored length above it is refused before anything
// is allocated.
constexpr uint32_t kMaxSaveStreamBytes = 64u << 20;

struct DecodedSave {
    SaveKind kind = SaveKind::Slot;
    uint32_t version = kSaveDataVersion; // as read after the version rule (above 1002 → 1002)
    CMemory stream;
    CSerializer::Placement placement = CSerializer::Placement::Trailer;
};

// The whole file. `version` 1000 expects an inline-placement stream.
std::vector<uint8_t> encodeSaveFile(SaveKind kind, const CMemory& stream,
                                    uint32_t version = kSaveDataVersion);

// Nothing for a file that is short, has no magic, has an unknown kind, a version outside
// 1000–1099, a stored length over the cap, or compressed data that does not inflate to exactly
// the stored length.
std::optional<DecodedSave> decodeSaveFile(const CMemory& file);

} // namespace kadrell
