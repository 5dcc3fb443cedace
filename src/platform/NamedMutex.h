#pragma once
// A process-wide named lock, the host's stand-in for a named mutex: an exclusive flock on a
// lock file named after the mutex, in $XDG_RUNTIME_DIR or the temporary folder.
#include <string>

namespace kadrell {

class CNamedMutex {
public:
    CNamedMutex() = default;
    CNamedMutex(const CNamedMutex&) = delete;
    CNamedMutex& operator=(const CNamedMutex&) = delete;
    ~CNamedMutex();

    enum class Result { Acquired, HeldElsewhere, Failed };
    // Takes the lock for the life of this object.
    Result acquire(const std::string& name);

    // The lock file for a mutex name; any byte outside [A-Za-z0-9._-] is written as %XX so a
    // name can never point outside the lock folder.
    static std::string lockFilePath(const std::string& name);

private:
    int m_fd = -1;
};

} // namespace kadrell
