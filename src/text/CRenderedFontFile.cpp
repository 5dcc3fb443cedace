/*
 * Exposes one glyph record of an .rft file as a file of its own. openGlyph opens the underlying
 * file or reuses it, reads the four-byte magic to pick the version and the index table, looks the
 * code up and sets the window's offset and size. Read, Seek, Tell and Size then work relative to
 * that window. Version-3 files choose between two tables by their header's CHARSET, cached per
 * file name in the shared CCharsetMemory.
 */
#include "text/CRenderedFontFile.h"

#include <algorithm>
#include <cstring>

#include "core/CIni.h"
#include "data/file/CBinaryStream.h"

namespace kadrell {

namespace {

// The four-iterator std::equal makes strings of different length unequal. Characters go through
// unsigned char so that tolower never gets a negative value.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

} // namespace

// On a miss, `utf8` is left untouched.
bool CRenderedFontFile::CCharsetMemory::recall(const std::string& name, bool& utf8) const {
    auto found = m_utf8.find(name);
    if (found == m_utf8.end()) return false;
    utf8 = found->second;
    return true;
}

CRenderedFontFile::CRenderedFontFile(std::shared_ptr<CFileFactory> files,
                                     std::shared_ptr<CCharsetMemory> charsets)
    : m_files(std::move(files)), m_charsets(std::move(charsets)) {}

// Without copyState the copy is a closed window sharing the factory and charset memory. With it,
// the underlying file is cloned with its state and the window is copied.
std::shared_ptr<CFile> CRenderedFontFile::Clone(bool copyState) const {
    auto copy = std::make_shared<CRenderedFontFile>(m_files, m_charsets);
    if (copyState) {
        copy->m_file = m_file ? m_file->Clone(true) : nullptr;
        copy->m_fileName = m_fileName;
        copy->m_fileSize = m_fileSize;
        copy->m_offset = m_offset;
        copy->m_size = m_size;
        copy->m_position = m_position;
        copy->m_version = m_version;
        copy->m_color = m_color;
        copy->m_name = m_name;
    }
    return copy;
}

bool CRenderedFontFile::Open(const std::string& /*name*/) {
    return true;
}

std::size_t CRenderedFontFile::Read(void* buffer, std::size_t n) {
    // An empty window, or a position at its end, reads nothing.
    if (!m_file || m_position >= m_size || n == 0) return 0;
    // The request is clamped to what is left of the window. Example: m_size 100, m_position 90, n
    // 64 gives 10 bytes.
    const auto wanted =
        static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(n), m_size - m_position));
    // The underlying position is set before every read, because index and header lookups move the
    // same m_file.
    if (m_file->Seek(m_offset + m_position, 0) != 0) return 0;
    const std::size_t got = m_file->Read(buffer, wanted);
    m_position += static_cast<int64_t>(got);
    return got;
}

// whence 0, 1 and 2 are relative to the start, the current position and the end. Example: m_size
// 100 with Seek(-10, 2) lands at 90.
int CRenderedFontFile::Seek(int64_t offset, int whence) {
    int64_t target = 0;
    switch (whence) {
    case 0:
        target = offset;
        break;
    case 1:
        target = m_position + offset;
        break;
    case 2:
        target = m_size + offset;
        break;
    default:
        return -1;
    }
    // The window is the whole file: nothing before or after it can be reached.
    if (target < 0 || target > m_size) return -1;
    m_position = target;
    return 0;
}

int64_t CRenderedFontFile::Tell() const {
    return m_position;
}

int64_t CRenderedFontFile::Size() const {
    return m_size;
}

// Only the window is reset. The underlying file, version and colour flag stay, so a later
// openGlyph on the same name reuses the open file.
int CRenderedFontFile::Close() {
    m_offset = m_size = m_position = 0;
    m_name.clear();
    return 0;
}

// Tries `name`, then `name` with ".rft" added; the first that opens with a non-negative size wins.
// On failure m_file stays empty, so the next call tries again.
bool CRenderedFontFile::openUnderlying(const std::string& name) {
    // Glyphs of one font come one after another: the file stays open between them.
    if (m_file && m_fileName == name) return false;
    m_file.reset();
    m_fileName.clear();
    for (const std::string& candidate : {name, name + ".rft"}) {
        std::shared_ptr<CFile> file = m_files->Create();
        if (!file || file->Open(candidate)) continue;
        const int64_t size = file->Size();
        if (size < 0) continue;
        m_file = std::move(file);
        // The name asked for is stored, not the candidate that opened, so the reuse check above
        // matches the next call.
        m_fileName = name;
        m_fileSize = size;
        return false;
    }
    return true;
}

bool CRenderedFontFile::readRecordEntry(rft::Table table, uint16_t code, uint32_t& offset,
                                        uint32_t& size) {
    // A negative index means the table has no entry for this code.
    const int64_t index = rft::entryIndex(table, code);
    if (index < 0) return true;
    uint8_t entry[rft::kEntryBytes];
    // Each entry holds the record's offset and then its size, four bytes each.
    if (m_file->Seek(rft::kIndexStart + rft::kEntryBytes * index, 0) != 0 ||
        m_file->Read(entry, sizeof entry) != sizeof entry)
        return true;
    offset = loadU32(entry);
    size = loadU32(entry + 4);
    // A record must lie inside the file; an empty one is a code without a glyph.
    return size == 0 || int64_t{offset} + size > m_fileSize;
}

// The answer is cached per file name even when it is false because the header is missing or
// unreadable, so such a header is not read again. The header's entry is looked up in the Shift-JIS
// table.
bool CRenderedFontFile::headerSaysUtf8(const std::string& name) {
    bool utf8 = false;
    if (m_charsets->recall(name, utf8)) return utf8;
    uint32_t offset = 0, size = 0;
    if (!readRecordEntry(rft::Table::Rft3ShiftJis, rft::kHeaderCode, offset, size) &&
        size <= kMaxHeaderBytes) {
        std::string text(size, '\0');
        if (m_file->Seek(offset, 0) == 0 && m_file->Read(text.data(), size) == size) {
            CIni header(GetCharset());
            header.parse(text);
            utf8 = equalsIgnoringCase(header.getString("FONT", "CHARSET"), "UTF-8");
        }
    }
    m_charsets->remember(name, utf8);
    return utf8;
}

bool CRenderedFontFile::openGlyph(const std::string& name, uint16_t code) {
    // Closing first means any failure below leaves an empty window that reads nothing.
    Close();
    if (openUnderlying(name)) return true;
    char magic[4];
    if (m_file->Seek(0, 0) != 0 || m_file->Read(magic, 4) != 4) return true;
    rft::Table table;
    m_color = false;
    if (std::memcmp(magic, "rft0", 4) == 0) {
        m_version = 0;
        table = rft::Table::Rft0;
    } else if (std::memcmp(magic, "rft1", 4) == 0) {
        m_version = 1;
        table = rft::Table::Rft1;
    } else if (std::memcmp(magic, "rft2", 4) == 0) {
        // Magic "rft2" uses the version-1 table, with colour glyphs.
        m_version = 1;
        m_color = true;
        table = rft::Table::Rft1;
    } else if (std::memcmp(magic, "rft3", 4) == 0) {
        m_version = 3;
        table = headerSaysUtf8(name) ? rft::Table::Rft3Utf8 : rft::Table::Rft3ShiftJis;
    } else {
        return true;
    }
    uint32_t offset = 0, size = 0;
    // By now m_version and m_color are already updated; a failed lookup leaves only the window
    // closed.
    if (readRecordEntry(table, code, offset, size)) return true;
    m_offset = offset;
    m_size = size;
    m_position = 0;
    m_name = name;
    return false;
}

} // namespace kadrell
