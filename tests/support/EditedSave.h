#pragma once
// Save files edited the way a player edits one before sharing it: the stream inflated, changed,
// and deflated again with its stored length fixed, so the container itself is sound.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "save/SaveContainer.h"

namespace kadrell::test {

// Every tag or attribute name `from` in the stream becomes `to` (the same length, so every
// offset stays right): "font" → "file" turns a page's font change into a file command.
inline std::vector<uint8_t> renameInSave(const std::vector<uint8_t>& file,
                                         const std::vector<std::pair<std::string, std::string>>& renames) {
    const auto decoded = decodeSaveFile(CMemory(file));
    EXPECT_TRUE(decoded.has_value());
    if (!decoded) return {};
    std::string stream(reinterpret_cast<const char*>(decoded->stream.data()), decoded->stream.size());
    for (const auto& [from, to] : renames) {
        EXPECT_EQ(from.size(), to.size());
        // Strings go as a 4-byte length and their bytes.
        const std::string length{static_cast<char>(from.size()), '\0', '\0', '\0'};
        bool found = false;
        for (std::size_t at = stream.find(length + from); at != std::string::npos;
             at = stream.find(length + from, at + 1)) {
            stream.replace(at + 4, from.size(), to);
            found = true;
        }
        EXPECT_TRUE(found) << from;
    }
    return encodeSaveFile(decoded->kind, CMemory(std::vector<uint8_t>(stream.begin(), stream.end())),
                          decoded->version);
}

// The stream cut after `keep` bytes and compressed again: zlib and the stored length agree.
inline std::vector<uint8_t> cutSave(const std::vector<uint8_t>& file, std::size_t keep) {
    const auto decoded = decodeSaveFile(CMemory(file));
    EXPECT_TRUE(decoded.has_value());
    if (!decoded || keep > decoded->stream.size()) return {};
    return encodeSaveFile(decoded->kind, CMemory(decoded->stream, 0, keep), decoded->version);
}

} // namespace kadrell::test
