#pragma once
// Readable files: CFile reads a loose file on disk; CPackFile also finds names inside pack
// archives; CKadrellPackFile adds the ":alias\" magic paths. Open operations return true when
// they fail.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Encoding.h"
#include "data/file/HostFileSystem.h"

namespace kadrell {

class CFile {
public:
    CFile() : m_charset(engineEncoding()) {}
    virtual ~CFile() = default;

    // A new object of the same class; with copyState it shares this one's stream.
    virtual std::shared_ptr<CFile> Clone(bool copyState) const;
    virtual TextEncoding GetCharset() const { return m_charset; }
    virtual void SetCharset(TextEncoding charset) { m_charset = charset; }
    virtual bool Open(const std::string& name);
    virtual std::size_t Read(void* buffer, std::size_t n);
    virtual int Seek(int64_t offset, int whence);
    virtual int64_t Tell() const;
    virtual int64_t Size() const;
    virtual int Close();
    virtual const std::string& Name() const { return m_name; }

    bool isOpen() const { return m_stream != nullptr; }
    // A file read whole is held in memory at once: a rest longer than this is refused, so
    // that a damaged or sparse file of gigabytes cannot exhaust memory.
    static constexpr int64_t kMaxWholeRead = int64_t{256} << 20;
    // Reads everything from the current position to the end into `bytes`; true (nothing
    // read) when that is more than kMaxWholeRead.
    bool ReadAll(std::vector<uint8_t>& bytes);
    // The same for callers to whom a refused file is as good as an empty one.
    std::vector<uint8_t> ReadAll();

protected:
    bool openPlain(const std::string& name); // disk only; true on failure
    int seekStream(int64_t absolute);        // 0 or -1
    int64_t streamPosition() const;

    TextEncoding m_charset;
    FileHandle m_stream;
    std::string m_name;
};

class CFileFactory {
public:
    virtual ~CFileFactory() = default;
    virtual std::shared_ptr<CFile> Create() const { return std::make_shared<CFile>(); }
};

} // namespace kadrell
