/*
 * Resolves engine file names to a loose file on disk or to an entry inside a package archive, then
 * reads that entry as a window of the archive's stream, descrambling it when needed. CArchiveCache
 * holds the process-wide state: loaded archive indexes by name, the main archive name, names that
 * failed the folder-archive search, and alias-to-folder mappings. CPackFile works on that state
 * under the cache's recursive mutex, so LoadArchive can recurse for patches and can run while a
 * caller already holds the lock. Open tries the loose file, then the main archive, then folder
 * archives named after leading path components. openEntry reopens the holding archive file and
 * seeks to the entry's offset, and Read, Seek, Tell and Size work relative to that offset.
 * CKadrellPackFile rewrites ":alias\rest" names through the alias map before this search; open
 * methods return true on failure.
 */
#include "data/file/CPackFile.h"

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <strings.h>

#include "data/file/CFileName.h"

namespace kadrell {

namespace {

// The size stays at its default when seeking to the end fails. Each read seeks to an absolute
// position first, so callers may read at any offset in any order. The lambda captures the raw FILE
// pointer, so the source must not outlive the handle it came from; in LoadArchive that handle
// lives past readArchiveIndex.
ArchiveSource sourceOf(std::FILE* file) {
    ArchiveSource source;
    if (fseeko(file, 0, SEEK_END) == 0) source.size = static_cast<uint64_t>(ftello(file));
    source.read = [file](uint64_t offset, void* target, std::size_t n) {
        return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0 &&
               std::fread(target, 1, n, file) == n;
    };
    return source;
}

// The patch numbers k for which "<archive>.<kkk>" exists, found with one folder listing
// instead of a thousand failed opens.
std::vector<int> presentPatchNumbers(const std::string& archiveName, TextEncoding encoding) {
    // Resolving case first makes the folder spelled as it is on disk. For example, "data\root.pfs"
    // gives the folder "data/" and the stem "root.pfs.", and a listed "ROOT.PFS.007" then yields
    // 7.
    const std::string host = resolveHostPathCase(hostPath(archiveName, encoding));
    const std::size_t slash = host.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : host.substr(0, slash + 1);
    const std::string stem = (slash == std::string::npos ? host : host.substr(slash + 1)) + ".";
    std::vector<int> numbers;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return numbers;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // A candidate is exactly three characters longer than the stem and matches it ignoring
        // case. Its last three characters must all be digits, so "root.pfs.bak" and "root.pfs.12"
        // are skipped.
        if (name.size() != stem.size() + 3 || strncasecmp(name.c_str(), stem.c_str(), stem.size()))
            continue;
        const std::string digits = name.substr(stem.size());
        if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            numbers.push_back(std::stoi(digits));
    }
    ::closedir(dir);
    // The ascending order lets LoadArchive apply higher patch numbers over lower ones.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// Joins parts[begin, end) with the engine's backslash. For example, {"bg","sky","a.png"} from 1 to
// 3 gives "sky\a.png", and an empty range gives "".
std::string joinPath(const std::vector<std::string>& parts, std::size_t begin, std::size_t end) {
    std::string joined;
    for (std::size_t i = begin; i < end; ++i) {
        if (i > begin) joined.push_back('\\');
        joined += parts[i];
    }
    return joined;
}

} // namespace

// ---- CArchiveCache ----

CArchiveCache& CArchiveCache::instance() {
    static CArchiveCache cache;
    return cache;
}

void CArchiveCache::setMainArchive(const std::string& name) {
    std::lock_guard lock(m_mutex);
    m_mainArchive = name;
}

std::string CArchiveCache::mainArchive() const {
    std::lock_guard lock(m_mutex);
    return m_mainArchive;
}

// Indexes and misses were decoded with the old table, so both are dropped whenever the table
// changes.
void CArchiveCache::setIndexTable(const ArchiveKey& table) {
    std::lock_guard lock(m_mutex);
    m_indexTable = table;
    m_archives.clear();
    m_misses.clear();
}

void CArchiveCache::setMagicPath(const std::string& alias, const std::string& folder) {
    std::lock_guard lock(m_mutex);
    // An empty folder removes the alias rather than mapping it onto the file system's root.
    if (folder.empty())
        m_magicPaths.erase(alias);
    else
        m_magicPaths[alias] = folder;
}

bool CArchiveCache::magicPath(const std::string& alias, std::string& folder) const {
    std::lock_guard lock(m_mutex);
    auto it = m_magicPaths.find(alias);
    if (it == m_magicPaths.end()) return false;
    folder = it->second;
    return true;
}

void CArchiveCache::clear() {
    std::lock_guard lock(m_mutex);
    m_archives.clear();
    m_misses.clear();
}

// probe.Open returns false on success, so each test below means "the file opened". The stem is the
// executable's name up to its first '.', so "game.x86_64" in folder "g" gives "g/game.pfs".
std::string chooseMainArchive(const std::string& executablePath, const std::string& gameFolder) {
    CFile probe;
    probe.SetCharset(TextEncoding::Utf8);
    const std::string exeName = CFileName(executablePath, '/').fileName();
    const std::string named = gameFolder + "/" + exeName.substr(0, exeName.find('.')) + ".pfs";
    if (!probe.Open(named)) return named;
    const std::string root = gameFolder + "/root.pfs";
    if (!probe.Open(root)) return root;
    return executablePath;
}

// ---- CPackFile ----

std::shared_ptr<CFile> CPackFile::Clone(bool copyState) const {
    // With copyState false the clone is a fresh, closed file. With true it takes the entry,
    // archive pointer and raw flag, plus whatever CFile's copy assignment carries.
    auto copy = std::make_shared<CPackFile>();
    if (copyState) *copy = *this;
    return copy;
}

// A cached index is returned at once, patch names included, so each archive is parsed once until
// the cache is cleared. Failed loads are not cached and are retried on the next call.
CPackFile::ArchivePtr CPackFile::LoadArchive(const std::string& name, bool isPatch) {
    CArchiveCache& cache = CArchiveCache::instance();
    std::lock_guard lock(cache.m_mutex);
    if (auto it = cache.m_archives.find(name); it != cache.m_archives.end()) return it->second;
    // This check runs after the cache lookup, so an empty main-archive name returns null without
    // touching the disk.
    if (name.empty()) return nullptr;

    FileHandle file = openForReading(name, m_charset);
    if (!file) return nullptr;
    std::optional<ArchiveIndex> index = readArchiveIndex(sourceOf(file.get()), cache.m_indexTable);
    if (!index) return nullptr;

    auto archive = std::make_shared<CPackFileInfo>();
    archive->name = name;
    archive->encrypted = index->encrypted;
    archive->key = index->dataKey;
    archive->entries.reserve(index->entries.size());
    // Each entry records this archive's name, which openEntry uses to find the file and key that
    // the bytes come from.
    for (const auto& [entryName, entry] : index->entries)
        archive->entries[entryName] = CFileInfo{name, entry.offset, entry.size};

    // Patches do not look for patches of their own, so "root.pfs.001" never searches for
    // "root.pfs.001.002".
    if (!isPatch) {
        // Later patches override earlier ones and the archive itself; gaps are allowed.
        for (int number : presentPatchNumbers(name, m_charset)) {
            char patchName[16];
            std::snprintf(patchName, sizeof patchName, ".%03d", number);
            // A patch's entries keep the patch's own archivePath, so an overridden entry is read
            // from the patch file with the patch's key.
            if (ArchivePtr patch = LoadArchive(name + patchName, true))
                for (const auto& [entryName, entry] : patch->entries)
                    archive->entries[entryName] = entry;
        }
    }
    // The index is stored only after all patches are merged, and it is shared read-only through a
    // pointer to const.
    cache.m_archives[name] = archive;
    return archive;
}

// Returns true on failure, leaving names untouched. The order of names follows the unordered map
// and is unspecified.
bool CPackFile::ListEntries(const std::string& archiveName, std::vector<std::string>& names) {
    ArchivePtr archive = LoadArchive(archiveName);
    if (!archive) return true;
    names.clear();
    for (const auto& item : archive->entries) names.push_back(item.first);
    return false;
}

bool CPackFile::OpenInArchive(const std::string& archiveName, const std::string& entryName) {
    Close();
    std::lock_guard lock(CArchiveCache::instance().m_mutex);
    ArchivePtr archive = LoadArchive(archiveName);
    if (!archive) return true;
    auto it = archive->entries.find(entryName);
    return it == archive->entries.end() || openEntry(it->second, entryName);
}

// The caller must hold the cache lock, since m_archives is read directly. The owning archive may
// be a patch rather than the archive that was searched. A failed seek closes the file, so no
// half-opened state remains.
bool CPackFile::openEntry(const CFileInfo& entry, const std::string& requestedName) {
    CArchiveCache& cache = CArchiveCache::instance();
    auto owner = cache.m_archives.find(entry.archivePath);
    if (owner == cache.m_archives.end()) return true;
    if (openPlain(entry.archivePath)) return true;
    m_archive = owner->second;
    m_entry = entry;
    m_name = requestedName;
    if (seekStream(entry.offset) != 0) {
        Close();
        return true;
    }
    return false;
}

// If the main archive cannot load, its name is cleared, so later opens reach folder archives
// without retrying the disk. A name without a separator can only be in the main archive. A
// recorded miss is refused at once.
bool CPackFile::openInArchives(const std::string& name, bool hasSeparator) {
    CArchiveCache& cache = CArchiveCache::instance();
    std::lock_guard lock(cache.m_mutex);

    if (ArchivePtr main = LoadArchive(cache.m_mainArchive)) {
        if (auto it = main->entries.find(name); it != main->entries.end())
            return openEntry(it->second, name);
    } else {
        cache.m_mainArchive.clear(); // no further attempts this run
    }
    if (!hasSeparator || cache.m_misses.count(name)) return true;

    // Folder archives: "bg\sky.png" is "sky.png" inside an archive named "bg" or "bg.pfs".
    const std::vector<std::string> parts = splitPath(name, m_charset);
    auto findIn = [&](const ArchivePtr& archive, std::size_t prefixLength) -> const CFileInfo* {
        if (!archive) return nullptr;
        auto it = archive->entries.find(joinPath(parts, prefixLength, parts.size()));
        return it == archive->entries.end() ? nullptr : &it->second;
    };
    auto cached = [&](const std::string& archiveName) -> ArchivePtr {
        auto it = cache.m_archives.find(archiveName);
        return it == cache.m_archives.end() ? nullptr : it->second;
    };
    // The first pass uses only cached archives and the second loads from disk, so a hit in a
    // loaded archive opens no new files. For "a\b\c.png" it tries "a"/"a.pfs" with "b\c.png", then
    // "a\b"/"a\b.pfs" with "c.png".
    for (bool loading : {false, true}) {
        for (std::size_t i = 1; i < parts.size(); ++i) {
            const std::string prefix = joinPath(parts, 0, i);
            ArchivePtr archive = loading ? LoadArchive(prefix) : cached(prefix);
            if (!archive) archive = loading ? LoadArchive(prefix + ".pfs") : cached(prefix + ".pfs");
            if (const CFileInfo* entry = findIn(archive, i)) return openEntry(*entry, name);
        }
    }
    // A miss is recorded only after both passes fail. It is forgotten by clear() or setIndexTable.
    cache.m_misses.insert(name);
    return true;
}

bool CPackFile::Open(const std::string& requested) {
    Close();
    std::string name = requested;
    std::replace(name.begin(), name.end(), '/', '\\');
    const bool hasSeparator = name.find('\\') != std::string::npos;

    // Loose files override everything in archives.
    if (!openPlain(name)) {
        // CFile::Size is called directly because this class's Size reports m_entry, which Close
        // just reset. The loose file becomes an entry at offset 0 spanning the whole file, so
        // Read, Seek and Tell behave as for archive entries.
        const int64_t length = CFile::Size();
        m_entry = CFileInfo{std::string(), 0, static_cast<uint32_t>(std::max<int64_t>(length, 0))};
        m_archive.reset();
        return false;
    }
    return openInArchives(name, hasSeparator);
}

// The count is clamped to the bytes left in the entry; for example, size 100, position 90 and n 50
// read 10 bytes. Descrambling is keyed by the position within the entry, so the result is the same
// however reads are split. SetRaw(true) skips it.
std::size_t CPackFile::Read(void* buffer, std::size_t n) {
    const int64_t position = Tell();
    if (!m_stream || position < 0) return 0;
    const auto count = static_cast<std::size_t>(
        std::min<uint64_t>(n, static_cast<uint64_t>(m_entry.size - position)));
    const std::size_t got = CFile::Read(buffer, count);
    if (m_archive && m_archive->encrypted && !m_raw)
        scrambleArchiveData(static_cast<uint8_t*>(buffer), got, m_archive->key,
                            static_cast<uint64_t>(position));
    return got;
}

// Whence 0, 1 and 2 are set, current and end. Offsets are made absolute by adding the entry's
// offset. A relative seek landing outside the entry leaves the position unchanged and returns 0.
// Absolute seeks are not range-checked here.
int CPackFile::Seek(int64_t offset, int whence) {
    if (!m_stream) return -1;
    switch (whence) {
    case 0: return seekStream(m_entry.offset + offset);
    case 2: return seekStream(int64_t{m_entry.offset} + m_entry.size + offset);
    case 1: {
        const int64_t target = streamPosition() + offset;
        if (target < m_entry.offset || target > int64_t{m_entry.offset} + m_entry.size) return 0;
        return seekStream(target);
    }
    default: return -1;
    }
}

// For example, entry offset 1000 and stream position 1040 give 40. A position before or past the
// entry gives -1.
int64_t CPackFile::Tell() const {
    const int64_t position = streamPosition() - m_entry.offset;
    return m_stream && position >= 0 && position <= m_entry.size ? position : -1;
}

int64_t CPackFile::Size() const { return m_stream ? int64_t{m_entry.size} : -1; }

// After this a closed file reports no archive, so Read does no descrambling and ArchivePath is
// empty.
int CPackFile::Close() {
    m_entry = CFileInfo();
    m_archive.reset();
    return CFile::Close();
}

// ---- CKadrellPackFile ----

std::shared_ptr<CFile> CKadrellPackFile::Clone(bool copyState) const {
    auto copy = std::make_shared<CKadrellPackFile>();
    if (copyState) *copy = *this;
    return copy;
}

// For example, ":bg\sky.png" gives alias "bg" and rest "\sky.png". With "bg" mapped to "data/bg",
// it opens "data/bg\sky.png", and ":bg" alone opens the folder path itself. An empty or unknown
// alias closes the file and fails.
bool CKadrellPackFile::Open(const std::string& name) {
    if (name.empty() || name[0] != ':') return CPackFile::Open(name);
    const std::size_t separator = name.find_first_of("\\/", 1);
    const std::string alias = name.substr(1, separator == std::string::npos ? std::string::npos
                                                                             : separator - 1);
    std::string folder;
    if (alias.empty() || !CArchiveCache::instance().magicPath(alias, folder)) {
        Close();
        return true;
    }
    return CPackFile::Open(folder + (separator == std::string::npos ? "" : name.substr(separator)));
}

} // namespace kadrell
