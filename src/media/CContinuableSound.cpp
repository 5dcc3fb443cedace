/*
 * Builds a two-part stream over the decoder hooks. open looks for the "_b" partner of an "_a" file
 * and opens it as a second object of the same decoder. read drains the first part and then
 * switches for good into the second, after which rewind restarts only the part being played.
 * m_next holds the second part when there is one, and m_inNext records the switch; open resets
 * both, so a sound can be reopened. Like CFile::Open and openPart, open and loadIntoMemory report
 * failure with true.
 */
#include "media/CContinuableSound.h"

#include "data/file/CFile.h"

namespace kadrell {

// Example: bgm\title_a.ogg has the stem title_a between the backslash and the dot, which ends in
// "_a", so it gives bgm\title_b.ogg. A dot inside a folder name is not an extension, and a stem
// shorter than two characters gives empty.
std::string CContinuableSound::continuationName(const std::string& name) {
    const std::size_t folder = name.find_last_of("\\/");
    const std::size_t stemStart = folder == std::string::npos ? 0 : folder + 1;
    std::size_t stemEnd = name.find_last_of('.');
    if (stemEnd == std::string::npos || stemEnd < stemStart) stemEnd = name.size();
    if (stemEnd - stemStart < 2 || name.compare(stemEnd - 2, 2, "_a") != 0) return {};
    std::string next = name;
    next[stemEnd - 1] = 'b';
    return next;
}

bool CContinuableSound::open(std::shared_ptr<CFile> file) {
    m_next.reset();
    m_inNext = false;
    const std::string nextName = continuationName(file->Name());
    if (openPart(file)) return true;
    if (nextName.empty()) return false;
    std::shared_ptr<CFile> nextFile = file->Clone(false);
    if (nextFile->Open(nextName)) return false; // no "_b": the "_a" file alone
    std::unique_ptr<CContinuableSound> next = makeEmpty();
    // Both parts feed one stream, so they must share a format; a mismatched "_b" is ignored.
    if (next->openPart(nextFile) || next->sampleRate() != sampleRate() ||
        next->channels() != channels() || next->bitsPerSample() != bitsPerSample())
        return false;
    m_next = std::move(next);
    // A missing or mismatched second part is not an error: open still returns false, and the sound
    // plays the first part alone.
    return false;
}

bool CContinuableSound::loadIntoMemory() {
    if (loadPartIntoMemory()) return true;
    return m_next && m_next->loadPartIntoMemory();
}

int64_t CContinuableSound::read(void* buffer, std::size_t bytes) {
    if (m_inNext) return m_next->readPart(buffer, bytes);
    const int64_t first = readPart(buffer, bytes);
    // A short read from the first part means it has ended, so the rest of the buffer is filled
    // from the rewound second part. For example, 4096 bytes asked with 1000 left gives 1000 +
    // 3096.
    if (first < 0 || static_cast<std::size_t>(first) == bytes || !m_next) return first;
    m_inNext = true;
    m_next->rewindPart();
    const int64_t second = m_next->readPart(static_cast<uint8_t*>(buffer) + first,
                                            bytes - static_cast<std::size_t>(first));
    // An error in the second part still returns the bytes the first part gave, and returns -1 only
    // when there were none.
    if (second < 0) return first > 0 ? first : -1;
    return first + second;
}

void CContinuableSound::rewind() {
    if (m_inNext)
        m_next->rewindPart();
    else
        rewindPart();
}

} // namespace kadrell
