/*
 * Runs the file tag. copy opens its source through the engine's pack-file lookup, so archives and
 * magic paths work, and writes it to a host file. delete and clear_cache go straight to the file
 * system and the archive cache. CCopySource adds a device-and-inode comparison, so a copy onto its
 * own source is read whole before the target is created and emptied. Errors go to the sink given
 * at construction, when there is one.
 */
#include "data/tags/FileTag.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/Encoding.h"
#include "core/EngineMessages.h"
#include "data/file/CPackFile.h"
#include "data/file/HostFileSystem.h"

namespace kadrell {

using namespace messages;

namespace {

constexpr std::size_t kCopyBlock = 1048576;

// The engine lookup, plus the host file it reads from (the loose file or the archive).
class CCopySource : public CKadrellPackFile {
public:
    // Compares the open stream's device and inode with those of the resolved target. It is false
    // when no stream is open, when fstat fails or when the target does not exist yet.
    bool sameHostFile(const std::string& enginePath) const {
        struct stat source, target;
        if (!m_stream || ::fstat(::fileno(m_stream.get()), &source) != 0) return false;
        const std::string path = resolveHostPathCase(hostPath(enginePath, GetCharset()));
        return ::stat(path.c_str(), &target) == 0 && source.st_dev == target.st_dev &&
               source.st_ino == target.st_ino;
    }
};

} // namespace

CFileTag::CFileTag(TagErrorSink errors) : m_errors(std::move(errors)) {}

void CFileTag::fail(const CScriptBlock& block, std::string_view utf8Message) const {
    if (m_errors) m_errors(block, utf8Message);
}

void CFileTag::run(const CScriptBlock& block) {
    const std::string& command = block.get("command");
    // Unknown commands are ignored, and delete reports nothing when the file cannot be removed.
    if (command == "copy") copy(block);
    else if (command == "delete") RemoveFile(block.get("target"), engineEncoding());
    else if (command == "clear_cache") CArchiveCache::instance().clear();
}

void CFileTag::copy(const CScriptBlock& block) {
    CCopySource source;
    // A true result from Open is taken as failure, as with CreateFileForWrite below.
    if (source.Open(block.get("src"))) {
        fail(block, kFileMissing);
        return;
    }
    const std::string& target = block.get("dst");
    // Creating the target empties it: when it is the very file being read from, read first.
    std::vector<uint8_t> whole;
    const bool readFirst = source.sameHostFile(target);
    if (readFirst && source.ReadAll(whole)) {
        // kMaxWholeRead is in bytes, and >> 20 turns it into MiB: for example, 67108864 >> 20 is
        // 64.
        fail(block, "the file is larger than " + std::to_string(CFile::kMaxWholeRead >> 20) +
                        " MiB and cannot be copied onto itself");
        return;
    }

    FileHandle out;
    if (CreateFileForWrite(target, engineEncoding(), &out)) {
        fail(block, kCannotCreateFile);
        return;
    }
    if (readFirst) {
        std::fwrite(whole.data(), 1, whole.size(), out.get());
        return;
    }
    // Copies in 1 MiB pieces until Read returns 0, so a file of any size is copied without holding
    // all of it in memory.
    std::vector<uint8_t> buffer(kCopyBlock);
    while (const std::size_t got = source.Read(buffer.data(), buffer.size()))
        if (std::fwrite(buffer.data(), 1, got, out.get()) != got) break; // disk full: stop
}

} // namespace kadrell
