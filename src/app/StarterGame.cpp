/*
 * Writes the embedded starter game into a folder. createStarterGame refuses a path that exists but
 * is a file or a non-empty folder, creates the folder, then writes each embedded file in turn with
 * writeNewFile, which also creates the file's parent folders. The first failure stops the loop and
 * leaves the files already written in place.
 */
#include "app/StarterGame.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

namespace kadrell {

namespace {

std::string describe(const std::filesystem::path& path, const std::error_code& error) {
    return path.string() + ": " + error.message();
}

// "wx": a file that exists (made there meanwhile) is never overwritten.
std::string writeNewFile(const std::filesystem::path& path, std::span<const unsigned char> bytes) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return describe(path.parent_path(), error);
    // The x flag makes fopen fail when the file already exists, so a name listed twice, or a file
    // created meanwhile, ends the loop with an error.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wbx"), std::fclose);
    if (!file) return path.string() + ": " + std::strerror(errno);
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() || std::fflush(file.get()) != 0)
        return path.string() + ": " + std::strerror(errno);
    return "";
}

} // namespace

std::string createStarterGame(const std::filesystem::path& folder) {
    std::error_code error;
    if (std::filesystem::exists(folder, error)) {
        if (!std::filesystem::is_directory(folder, error))
            return folder.string() + " exists and is not a folder; nothing was written";
        // A folder whose emptiness cannot be checked is refused as well.
        if (!std::filesystem::is_empty(folder, error) || error)
            return folder.string() + " is not empty; give a new or empty folder (nothing was written)";
    }
    std::filesystem::create_directories(folder, error);
    if (error) return describe(folder, error);
    for (const EmbeddedFile& file : starterGameFiles()) {
        const std::string failed = writeNewFile(folder / std::filesystem::path(file.name), file.bytes);
        if (!failed.empty()) return failed;
    }
    return "";
}

} // namespace kadrell
