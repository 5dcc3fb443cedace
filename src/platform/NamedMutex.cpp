/*
 * Holds an exclusive flock on a lock file named after a mutex, through a descriptor kept until a
 * later acquire or the destructor closes it.
 */
#include "platform/NamedMutex.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kadrell {

CNamedMutex::~CNamedMutex() {
    if (m_fd >= 0) ::close(m_fd); // closing releases the flock
}

std::string CNamedMutex::lockFilePath(const std::string& name) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* temp = std::getenv("TMPDIR");
    // A variable that is set but empty counts as unset; with neither set, the name "a/b" gives
    // "/tmp/kadrell-a%2Fb.lock".
    std::string path = runtime && *runtime ? runtime : temp && *temp ? temp : "/tmp";
    path += "/kadrell-";
    for (unsigned char c : name) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
        if (plain) {
            path.push_back(static_cast<char>(c));
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            path += escaped;
        }
    }
    return path + ".lock";
}

CNamedMutex::Result CNamedMutex::acquire(const std::string& name) {
    const std::string path = lockFilePath(name);
    // O_NOFOLLOW refuses a symbolic link at the lock path, and O_CLOEXEC keeps started programs
    // from inheriting the lock.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Result::Failed;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return held ? Result::HeldElsewhere : Result::Failed;
    }
    // An earlier lock is released only after the new one is held.
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
    return Result::Acquired;
}

} // namespace kadrell
