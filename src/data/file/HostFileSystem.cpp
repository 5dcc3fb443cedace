/*
 * Maps engine paths onto the host file system. Each public function converts the path with
 * hostPath and, where the on-disk case may differ, passes it through resolveHostPathCase before
 * calling stdio or POSIX. Handles are shared_ptrs that fclose on release. The bool functions
 * return true on failure, and RemoveFile passes through std::remove's result.
 */
#include "data/file/HostFileSystem.h"

#include <cerrno>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kadrell {

namespace {

// A null FILE becomes an empty handle, so the deleter only ever sees open streams.
FileHandle wrap(std::FILE* file) {
    if (!file) return nullptr;
    return FileHandle(file, [](std::FILE* f) { std::fclose(f); });
}

// lstat counts a dangling symlink as existing, so case resolution keeps that name as written.
bool exists(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

bool isRegularFile(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The entry of `folder` equal to `name` ignoring ASCII case, or empty.
std::string findIgnoringCase(const std::string& folder, const std::string& name) {
    // An empty folder means the current directory, for the first component of a relative path.
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return {};
    std::string found;
    while (const dirent* entry = ::readdir(dir)) {
        // When several entries differ only in case, the first one in listing order wins.
        if (::strcasecmp(entry->d_name, name.c_str()) == 0) {
            found = entry->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

} // namespace

std::string hostPath(std::string_view enginePath, TextEncoding encoding) {
    // Convert first: in Shift_JIS a trail byte may equal `\`.
    std::string path = toUtf8(enginePath, encoding);
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

std::string resolveHostPathCase(const std::string& path) {
    if (path.empty() || exists(path)) return path;
    std::string resolved;
    std::size_t start = 0;
    if (path[0] == '/') {
        resolved = "/";
        start = 1;
    }
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        // Empty parts from "//" are skipped, so "a//b" resolves as "a/b".
        if (!part.empty()) {
            std::string candidate = resolved + part;
            if (!exists(candidate)) {
                const std::string match = findIgnoringCase(resolved, part);
                // For example, "Data/Img/x.png" with "data/" on disk but no img folder in any case
                // gives "data/Img/x.png".
                if (match.empty()) return resolved + path.substr(start);
                candidate = resolved + match;
            }
            resolved = candidate;
            if (end < path.size()) resolved.push_back('/');
        }
        start = end + 1;
    }
    return resolved;
}

FileHandle openForReading(std::string_view enginePath, TextEncoding encoding) {
    if (enginePath.empty()) return nullptr;
    const std::string path = hostPath(enginePath, encoding);
    // Folders open fine with fopen on Linux; the engine only ever wants files.
    if (isRegularFile(path)) return wrap(std::fopen(path.c_str(), "rb"));
    const std::string resolved = resolveHostPathCase(path);
    // The open is retried only if resolution changed the spelling.
    if (resolved != path && isRegularFile(resolved)) return wrap(std::fopen(resolved.c_str(), "rb"));
    return nullptr;
}

bool CreateFileForWrite(const std::string& path, TextEncoding encoding, FileHandle* stream) {
    const std::string host = resolveHostPathCase(hostPath(path, encoding));
    // Every prefix ending before a '/' is created; index 0 is skipped so "/" itself is never
    // attempted. Folders that already exist simply fail.
    for (std::size_t i = 1; i < host.size(); ++i)
        if (host[i] == '/') ::mkdir(host.substr(0, i).c_str(), 0777); // errors ignored
    FileHandle file = wrap(std::fopen(host.c_str(), "wb"));
    if (!file) return true;
    if (stream) *stream = std::move(file);
    return false;
}

int RemoveFile(const std::string& path, TextEncoding encoding) {
    return std::remove(resolveHostPathCase(hostPath(path, encoding)).c_str());
}

bool SetCurrentDir(const std::string& path, TextEncoding encoding) {
    return ::chdir(resolveHostPathCase(hostPath(path, encoding)).c_str()) != 0;
}

} // namespace kadrell
