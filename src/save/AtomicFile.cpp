#include "save/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "data/file/HostFileSystem.h"

namespace kadrell {

namespace {

bool writeAll(int fd, const uint8_t* data, std::size_t size) {
    while (size) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// A writer killed between creating its temporary file and the rename leaves the temporary
// behind; the next write of the same file clears such leftovers.
void removeLeftovers(const std::filesystem::path& folder, const std::string& prefix) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0)
            std::filesystem::remove(entry.path(), ec);
    }
}

std::string reason(const std::string& what, const std::string& path) {
    return what + " \"" + path + "\": " + std::strerror(errno);
}

} // namespace

bool writeFileAtomically(const std::string& path, TextEncoding encoding, const void* data,
                         std::size_t size, std::string& error) {
    const std::filesystem::path target = resolveHostPathCase(hostPath(path, encoding));
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        error = "cannot create the folder \"" + folder.string() + "\": " + ec.message();
        return true;
    }
    const std::string prefix = "." + target.filename().string() + ".";
    removeLeftovers(folder, prefix);
    std::string temporary = (folder / (prefix + "XXXXXX")).string();
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        error = reason("cannot create a temporary file beside", target.string());
        return true;
    }
    temporary = name.data();
    // mkostemp makes the file private; a save file gets the usual permissions.
    ::fchmod(fd, 0644);
    const bool written = writeAll(fd, static_cast<const uint8_t*>(data), size) && ::fsync(fd) == 0;
    if (!written) error = reason("cannot write", temporary);
    if (::close(fd) != 0 && written) {
        error = reason("cannot close", temporary);
        ::unlink(temporary.c_str());
        return true;
    }
    if (!written) {
        ::unlink(temporary.c_str());
        return true;
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        error = reason("cannot replace", target.string());
        ::unlink(temporary.c_str());
        return true;
    }
    // The rename lives in the folder: sync it too, or a power cut may bring the old name back.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return false;
}

} // namespace kadrell
