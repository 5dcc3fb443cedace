#pragma once
// Game data lookup: a loose file, then the main archive with its patches, then folder archives.
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/file/ArchiveFormat.h"
#include "data/file/CFile.h"

namespace kadrell {

class CPackFile : public CFile {
public:
    struct CFileInfo {
        std::string archivePath; // empty for a loose file
        uint32_t offset = 0;
        uint32_t size = 0;
    };

    struct CPackFileInfo {
        std::string name;
        std::unordered_map<std::string, CFileInfo> entries;
        bool encrypted = false;
        ArchiveKey key{};
    };
    using ArchivePtr = std::shared_ptr<const CPackFileInfo>;

    std::shared_ptr<CFile> Clone(bool copyState) const override;
    bool Open(const std::string& name) override;
    std::size_t Read(void* buffer, std::size_t n) override;
    int Seek(int64_t offset, int whence) override;
    int64_t Tell() const override;
    int64_t Size() const override;
    int Close() override;

    virtual std::string ArchivePath() const { return m_entry.archivePath; }
    virtual bool ListEntries(const std::string& archiveName, std::vector<std::string>& names);
    virtual void SetRaw(bool raw) { m_raw = raw; }
    virtual ArchivePtr LoadArchive(const std::string& name, bool isPatch);
    virtual ArchivePtr LoadArchive(const std::string& name) { return LoadArchive(name, false); }

    // Opens one entry of one archive, bypassing the search (for tools). Loads the archive
    // first if needed. True on failure.
    bool OpenInArchive(const std::string& archiveName, const std::string& entryName);

    const CFileInfo& entry() const { return m_entry; }

private:
    bool openEntry(const CFileInfo& entry, const std::string& requestedName);
    bool openInArchives(const std::string& name, bool hasSeparator);

    CFileInfo m_entry;
    ArchivePtr m_archive; // the archive holding the open entry, for its data key
    bool m_raw = false;
};

class CKadrellPackFile : public CPackFile {
public:
    std::shared_ptr<CFile> Clone(bool copyState) const override;
    bool Open(const std::string& name) override; // adds ":alias\rest" magic paths
};

class CKadrellPackFileFactory : public CFileFactory {
public:
    std::shared_ptr<CFile> Create() const override { return std::make_shared<CKadrellPackFile>(); }
};

// The process-wide archive state: main archive name, loaded archives, names known to be in no
// folder archive, magic paths. Files are opened from the script thread and the image loader
// thread, so everything here is guarded by one mutex.
class CArchiveCache {
public:
    static CArchiveCache& instance();

    void setMainArchive(const std::string& name);
    std::string mainArchive() const;
    void setIndexTable(const ArchiveKey& table);
    void setMagicPath(const std::string& alias, const std::string& folder);
    bool magicPath(const std::string& alias, std::string& folder) const;
    // Forgets every loaded archive and miss; the main archive loads again on the next open.
    void clear();

private:
    friend class CPackFile;
    CArchiveCache() = default;

    mutable std::recursive_mutex m_mutex;
    std::string m_mainArchive = "root.pfs";
    ArchiveKey m_indexTable = kDefaultArchiveIndexTable;
    std::unordered_map<std::string, CPackFile::ArchivePtr> m_archives;
    std::set<std::string> m_misses;
    std::map<std::string, std::string> m_magicPaths;
};

// The main archive: `<exe stem>.pfs` next to the game, else `root.pfs`, else the executable
// itself (an archive appended to it).
std::string chooseMainArchive(const std::string& executablePath, const std::string& gameFolder);

} // namespace kadrell
