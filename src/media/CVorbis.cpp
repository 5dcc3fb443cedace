/*
 * Decodes one Ogg Vorbis stream for CContinuableSound through libvorbisfile's callback interface,
 * with this object as the data source. The read, seek and tell callbacks work either on the
 * engine's file or on a byte copy held in memory, chosen by m_inMemory. This lets
 * loadPartIntoMemory swap the source by reopening the decoder on the copy. readPart hands back
 * whole 16-bit frames until the stream ends, fails or changes format, and a failure sticks in
 * m_failed until rewindPart succeeds.
 */
#include "media/CVorbis.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "data/file/CFile.h"

namespace kadrell {

namespace {

// One chained stream may change its format midway; the ring it feeds cannot, so decoding
// ends at such a change.
bool sameFormat(const vorbis_info* info, int rate, int channels) {
    return info && info->rate == rate && info->channels == channels;
}

} // namespace

CVorbis::~CVorbis() { close(); }

void CVorbis::close() {
    if (m_opened) ov_clear(&m_vorbis);
    m_opened = false;
}

size_t CVorbis::readCallback(void* target, size_t size, size_t count, void* source) {
    auto& self = *static_cast<CVorbis*>(source);
    const std::size_t bytes = size * count;
    if (bytes == 0) return 0;
    if (self.m_inMemory) {
        const std::size_t n = std::min(bytes, self.m_memory.size() - self.m_memoryPosition);
        std::memcpy(target, self.m_memory.data() + self.m_memoryPosition, n);
        self.m_memoryPosition += n;
        // Returns whole elements, as fread would; the memory path copies at most what remains.
        return n / size;
    }
    return self.m_file->Read(target, bytes) / size;
}

int CVorbis::seekCallback(void* source, ogg_int64_t offset, int whence) {
    auto& self = *static_cast<CVorbis*>(source);
    if (!self.m_inMemory) return self.m_file->Seek(offset, whence);
    const int64_t size = static_cast<int64_t>(self.m_memory.size());
    int64_t base = 0;
    if (whence == SEEK_CUR) base = static_cast<int64_t>(self.m_memoryPosition);
    else if (whence == SEEK_END) base = size;
    else if (whence != SEEK_SET) return -1;
    // Keeps the new position within 0..size; for example, size 1000, SEEK_CUR from 300 with offset
    // -400 is refused.
    if (offset < -base || offset > size - base) return -1;
    self.m_memoryPosition = static_cast<std::size_t>(base + offset);
    return 0;
}

long CVorbis::tellCallback(void* source) {
    auto& self = *static_cast<CVorbis*>(source);
    const int64_t position = self.m_inMemory ? static_cast<int64_t>(self.m_memoryPosition) : self.m_file->Tell();
    // Clamped because the decoder takes a long.
    return static_cast<long>(std::min<int64_t>(position, LONG_MAX));
}

bool CVorbis::openPart(std::shared_ptr<CFile> file) {
    close();
    m_file = std::move(file);
    m_inMemory = false;
    // With no close callback, ov_clear leaves the engine's file to its shared owners.
    const ov_callbacks callbacks{&CVorbis::readCallback, &CVorbis::seekCallback, nullptr, &CVorbis::tellCallback};
    if (ov_open_callbacks(this, &m_vorbis, nullptr, 0, callbacks) != 0) return true;
    m_opened = true;
    const vorbis_info* info = ov_info(&m_vorbis, -1);
    const ogg_int64_t samples = ov_pcm_total(&m_vorbis, -1);
    // The mixer plays one or two channels; an empty stream has nothing to play.
    if (!info || info->channels < 1 || info->channels > 2 || info->rate < 1 || info->rate > 384000 || samples <= 0) {
        close();
        return true;
    }
    m_rate = static_cast<int>(info->rate);
    m_channels = info->channels;
    // Bytes of 16-bit output: for example, 44,100 samples per channel in stereo give 44,100 × 2 ×
    // 2 = 176,400.
    m_length = static_cast<uint64_t>(samples) * static_cast<uint64_t>(m_channels) * 2;
    m_failed = false;
    return false;
}

bool CVorbis::loadPartIntoMemory() {
    if (m_inMemory) return false;
    // The decode position is kept so that, after reopening on the copy, reading resumes at the
    // same sample.
    const ogg_int64_t samplePosition = ov_pcm_tell(&m_vorbis);
    if (m_file->Seek(0, SEEK_SET) != 0) return true;
    std::vector<uint8_t> bytes = m_file->ReadAll();
    if (bytes.empty()) return true;
    // Reopened on the copy, so the decoder's view of the stream starts afresh.
    close();
    m_memory = std::move(bytes);
    m_memoryPosition = 0;
    m_inMemory = true;
    m_file.reset();
    const ov_callbacks callbacks{&CVorbis::readCallback, &CVorbis::seekCallback, nullptr, &CVorbis::tellCallback};
    if (ov_open_callbacks(this, &m_vorbis, nullptr, 0, callbacks) != 0) return true;
    m_opened = true;
    if (samplePosition > 0) ov_pcm_seek(&m_vorbis, samplePosition);
    return false;
}

int64_t CVorbis::readPart(void* buffer, std::size_t bytes) {
    if (!m_opened || m_failed) return -1;
    auto* out = static_cast<char*>(buffer);
    const std::size_t frame = static_cast<std::size_t>(m_channels) * 2;
    bytes -= bytes % frame;
    std::size_t done = 0;
    while (done < bytes) {
        int section = 0;
        // Capped at 64 KiB per call so the size fits the int that ov_read takes.
        const int chunk = static_cast<int>(std::min<std::size_t>(bytes - done, 1 << 16));
        // The arguments ask for little-endian, 16-bit, signed samples.
        const long n = ov_read(&m_vorbis, out + done, chunk, 0, 2, 1, &section);
        if (n == OV_HOLE) continue; // a gap in the stream: decoding goes on after it
        if (n < 0) {
            m_failed = true;
            // Bytes already decoded are still returned; the next call then gives -1 through
            // m_failed.
            return done > 0 ? static_cast<int64_t>(done) : -1;
        }
        if (n == 0 || !sameFormat(ov_info(&m_vorbis, section), m_rate, m_channels)) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<int64_t>(done);
}

void CVorbis::rewindPart() {
    if (!m_opened) return;
    // A successful seek also clears an earlier decoding error.
    m_failed = ov_pcm_seek(&m_vorbis, 0) != 0;
}

std::shared_ptr<ISound> CVorbisLoader::load(std::shared_ptr<CFile> file) const {
    auto sound = std::make_shared<CVorbis>();
    // open reports failure as true, and the loader then returns null.
    if (sound->open(std::move(file))) return nullptr;
    return sound;
}

} // namespace kadrell
