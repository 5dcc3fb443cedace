#pragma once
// `kadrell --new FOLDER`: the starter game (games/starter/src, carried inside the program)
// written into a new folder for a game maker to edit.
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kadrell {

struct EmbeddedFile {
    std::string_view name; // relative path with '/'
    std::span<const unsigned char> bytes;
};

// The starter game's files, made at build time from games/starter/src.
const std::vector<EmbeddedFile>& starterGameFiles();

// Writes the starter game into `folder`, which must be missing or empty: a folder that holds
// anything is refused and left untouched. Returns an English error, or "" when done.
std::string createStarterGame(const std::filesystem::path& folder);

} // namespace kadrell
