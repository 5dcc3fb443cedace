/*
 * Reads loose disk files through a shared stdio stream, using 64-bit fseeko and ftello for
 * positioning. Open and Close keep the name and the stream together. Failure signals differ by
 * method: opening returns true, seeking returns -1 and reading returns a short count.
 */
#include "data/file/CFile.h"

#include <cstdio>

namespace kadrell {

// Without copyState the copy is a fresh closed file with the engine's default charset. With it,
// the copy shares the stream handle, so both see the same file position.
std::shared_ptr<CFile> CFile::Clone(bool copyState) const {
    auto copy = std::make_shared<CFile>();
    if (copyState) *copy = *this;
    return copy;
}

bool CFile::openPlain(const std::string& name) {
    // Closing first means a failed open leaves the file closed rather than still on its old file.
    Close();
    m_stream = openForReading(name, m_charset);
    if (!m_stream) return true;
    m_name = name;
    return false;
}

bool CFile::Open(const std::string& name) { return openPlain(name); }

std::size_t CFile::Read(void* buffer, std::size_t n) {
    if (!m_stream || n == 0) return 0;
    return std::fread(buffer, 1, n, m_stream.get());
}

int CFile::seekStream(int64_t absolute) {
    if (!m_stream || absolute < 0) return -1;
    return fseeko(m_stream.get(), absolute, SEEK_SET) == 0 ? 0 : -1;
}

int64_t CFile::streamPosition() const { return m_stream ? ftello(m_stream.get()) : -1; }

int CFile::Seek(int64_t offset, int whence) {
    if (!m_stream) return -1;
    // whence 0, 1 and 2 mean start, current and end; any other value fails before the array is
    // indexed.
    static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (whence < 0 || whence > 2) return -1;
    return fseeko(m_stream.get(), offset, kWhence[whence]) == 0 ? 0 : -1;
}

int64_t CFile::Tell() const { return streamPosition(); }

// Measures by seeking to the end and back, so the stream position moves briefly and is then
// restored.
int64_t CFile::Size() const {
    if (!m_stream) return -1;
    const int64_t here = ftello(m_stream.get());
    if (fseeko(m_stream.get(), 0, SEEK_END) != 0) return -1;
    const int64_t size = ftello(m_stream.get());
    fseeko(m_stream.get(), here, SEEK_SET);
    return size;
}

// The name is cleared even when no stream was open, in which case -1 is returned.
int CFile::Close() {
    m_name.clear();
    if (!m_stream) return -1;
    m_stream.reset(); // the last owner closes the stream
    return 0;
}

bool CFile::ReadAll(std::vector<uint8_t>& bytes) {
    bytes.clear();
    const int64_t size = Size(), position = Tell();
    // An unknown position, or one at or past the end, leaves bytes empty and reads nothing. A
    // short read shrinks the vector to the bytes actually read.
    if (size > position && position >= 0) {
        if (size - position > kMaxWholeRead) return true;
        bytes.resize(static_cast<std::size_t>(size - position));
    }
    bytes.resize(Read(bytes.data(), bytes.size()));
    return false;
}

std::vector<uint8_t> CFile::ReadAll() {
    std::vector<uint8_t> bytes;
    ReadAll(bytes);
    return bytes;
}

} // namespace kadrell
