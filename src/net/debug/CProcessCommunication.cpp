/*
 * Both ends of a request-and-reply channel built on one shared-memory view and two named
 * semaphores. A message sits at the start of the view after a 4-byte little-endian length; the
 * writer posts the other side's semaphore, and the reader limits the length to the view before
 * copying. On the game side at most one message is unanswered: Send writes at once or queues, and
 * repeated Poll calls take the reply without blocking and then write the next queued message.
 * CDebuggerLink creates the objects, waits with a timeout in receive and answers in the same view
 * with reply.
 */
#include "net/debug/CProcessCommunication.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kadrell {

namespace {

// Every message's room is the view size less these bytes.
constexpr std::size_t kLengthBytes = 4;

std::string objectName(const std::string& base, const char* suffix) { return "/" + base + suffix; }

// The byte order is fixed whatever the host's: 258 is written as 02 01 00 00.
void writeLength(unsigned char* view, uint32_t length) {
    for (int i = 0; i < 4; ++i) view[i] = static_cast<unsigned char>(length >> (8 * i));
}

uint32_t readLength(const unsigned char* view) {
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length |= static_cast<uint32_t>(view[i]) << (8 * i);
    return length;
}

// Maps the whole shared-memory object; null when it is too small to carry a message.
unsigned char* mapView(int descriptor, std::size_t& size) {
    struct stat info {};
    // The size comes from fstat. The creator set it with ftruncate, and it must leave room for at
    // least one byte after the length.
    if (::fstat(descriptor, &info) != 0 || info.st_size <= static_cast<off_t>(kLengthBytes)) return nullptr;
    size = static_cast<std::size_t>(info.st_size);
    // MAP_SHARED makes writes visible to the other process.
    void* view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    return view == MAP_FAILED ? nullptr : static_cast<unsigned char*>(view);
}

} // namespace

CProcessCommunication::CProcessCommunication(const std::string& baseName) {
    // Without O_CREAT these opens fail unless the debugger has created the objects.
    const int map = ::shm_open(objectName(baseName, "_map").c_str(), O_RDWR, 0);
    m_server = ::sem_open(objectName(baseName, "_server").c_str(), 0);
    m_client = ::sem_open(objectName(baseName, "_client").c_str(), 0);
    if (map >= 0) {
        // The view is mapped only when both semaphores opened, so active() implies all three
        // objects. The mapping outlives the closed descriptor.
        if (m_server != SEM_FAILED && m_client != SEM_FAILED) m_view = mapView(map, m_viewSize);
        ::close(map);
    }
}

CProcessCommunication::~CProcessCommunication() {
    // Only closes. Removing the names is left to the debugger side.
    if (m_view) ::munmap(m_view, m_viewSize);
    if (m_server != SEM_FAILED) ::sem_close(m_server);
    if (m_client != SEM_FAILED) ::sem_close(m_client);
}

void CProcessCommunication::write(const std::string& message) {
    // Cut to the view; a cut text message keeps its terminating NUL.
    std::size_t length = std::min(message.size(), m_viewSize - kLengthBytes);
    std::memcpy(m_view + kLengthBytes, message.data(), length);
    // A cut message that ended in NUL still ends in one: with 6 bytes of room, byte 6 is set to 0.
    if (length < message.size() && length > 0 && message.back() == '\0') m_view[kLengthBytes + length - 1] = 0;
    // The length and bytes are in place before the post that the reader waits on.
    writeLength(m_view, static_cast<uint32_t>(length));
    ::sem_post(m_server);
    m_waiting = true;
}

bool CProcessCommunication::Send(const void* data, std::size_t length) {
    // When inactive, messages are dropped.
    if (!active()) return true;
    std::string message(static_cast<const char*>(data), length);
    if (!m_waiting) {
        write(message);
        return false;
    }
    m_fifoBytes += message.size();
    m_fifo.push_back(std::move(message));
    // The oldest messages go first, but the newest always stays, even when it alone is over the
    // limit.
    while (m_fifoBytes > kMaxPendingBytes && m_fifo.size() > 1) {
        m_fifoBytes -= m_fifo.front().size();
        m_fifo.pop_front();
    }
    return false;
}

bool CProcessCommunication::Poll() {
    if (!active()) return true;
    // trywait never blocks; it succeeds only once the debugger has posted its reply.
    if (m_waiting && ::sem_trywait(m_client) == 0) {
        // Clamped so a bad length written by the other process cannot reach past the view.
        const std::size_t length = std::min<std::size_t>(readLength(m_view), m_viewSize - kLengthBytes);
        OnReply(reinterpret_cast<const char*>(m_view + kLengthBytes), length);
        m_waiting = false;
    }
    // At most one queued message goes out per Poll, and only once the last one was answered.
    if (!m_waiting && !m_fifo.empty()) {
        m_fifoBytes -= m_fifo.front().size();
        write(m_fifo.front());
        m_fifo.pop_front();
    }
    return false;
}

CDebuggerLink::CDebuggerLink(const std::string& baseName, std::size_t viewSize)
    : m_baseName(baseName) {
    const std::string mapName = objectName(baseName, "_map");
    const std::string serverName = objectName(baseName, "_server");
    const std::string clientName = objectName(baseName, "_client");
    // Objects left by a debugger that was killed would carry stale counts.
    ::shm_unlink(mapName.c_str());
    ::sem_unlink(serverName.c_str());
    ::sem_unlink(clientName.c_str());
    // O_EXCL makes creation fail rather than reuse an object; 0600 limits access to the owner.
    const int map = ::shm_open(mapName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (map < 0 || ::ftruncate(map, static_cast<off_t>(viewSize)) != 0) {
        m_error = std::string("cannot create the shared memory ") + mapName + ": " + std::strerror(errno);
        if (map >= 0) ::close(map);
        return;
    }
    // Both counts start at 0, so each wait blocks until the other side posts.
    m_server = ::sem_open(serverName.c_str(), O_CREAT | O_EXCL, 0600, 0);
    m_client = ::sem_open(clientName.c_str(), O_CREAT | O_EXCL, 0600, 0);
    if (m_server == SEM_FAILED || m_client == SEM_FAILED) {
        m_error = "cannot create the semaphores " + serverName + " and " + clientName + ": " + std::strerror(errno);
        ::close(map);
        return;
    }
    m_view = mapView(map, m_viewSize);
    ::close(map);
    if (!m_view) m_error = "cannot map the shared memory " + mapName;
}

CDebuggerLink::~CDebuggerLink() {
    // Removing the names means a game that starts later finds no link.
    if (m_view) ::munmap(m_view, m_viewSize);
    if (m_server != SEM_FAILED) ::sem_close(m_server);
    if (m_client != SEM_FAILED) ::sem_close(m_client);
    ::shm_unlink(objectName(m_baseName, "_map").c_str());
    ::sem_unlink(objectName(m_baseName, "_server").c_str());
    ::sem_unlink(objectName(m_baseName, "_client").c_str());
}

bool CDebuggerLink::receive(std::string& message, int milliseconds) {
    if (!ready()) return false;
    timespec until{};
    ::clock_gettime(CLOCK_REALTIME, &until);
    // sem_timedwait takes an absolute CLOCK_REALTIME deadline. 1500 ms adds 1 s and 500000000 ns,
    // carrying a second when the nanoseconds reach 1000000000.
    until.tv_sec += milliseconds / 1000;
    until.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    // Waits cut short by a signal retry with the same deadline; a timeout or any other error
    // returns false.
    while (::sem_timedwait(m_server, &until) != 0)
        if (errno != EINTR) return false;
    const std::size_t length = std::min<std::size_t>(readLength(m_view), m_viewSize - kLengthBytes);
    message.assign(reinterpret_cast<const char*>(m_view + kLengthBytes), length);
    return true;
}

void CDebuggerLink::reply(const std::string& answer) {
    if (!ready()) return;
    // A long answer is cut to the room without the NUL handling of the game side.
    const std::size_t length = std::min(answer.size(), m_viewSize - kLengthBytes);
    std::memcpy(m_view + kLengthBytes, answer.data(), length);
    writeLength(m_view, static_cast<uint32_t>(length));
    ::sem_post(m_client);
}

} // namespace kadrell
