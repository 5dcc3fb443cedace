/*
 * Reads PCM WAV files. openPart walks the RIFF chunks, takes the format from the "fmt " chunk and
 * records where the "data" chunk's samples lie. readPart then reads whole blocks from that range,
 * starting at m_position. loadPartIntoMemory copies just that range, so later reads come from
 * memory and the file is let go. openPart and loadPartIntoMemory return true on failure, while
 * readFormat returns true on success.
 */
#include "media/CWave.h"

#include <algorithm>
#include <cstring>

#include "data/file/CBinaryStream.h"
#include "data/file/CFile.h"

namespace kadrell {

namespace {

constexpr int kSeekSet = 0;

uint16_t loadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// A short read counts as a failure.
bool readExactly(CFile& file, void* buffer, std::size_t bytes) { return file.Read(buffer, bytes) == bytes; }

} // namespace

bool CWave::readFormat(uint32_t chunkSize) {
    uint8_t format[16];
    if (chunkSize < sizeof format || !readExactly(*m_file, format, sizeof format)) return false;
    const uint16_t tag = loadU16(format);
    const int channels = loadU16(format + 2);
    const uint32_t rate = loadU32(format + 4);
    const uint32_t byteRate = loadU32(format + 8);
    const int blockAlign = loadU16(format + 12);
    const int bits = loadU16(format + 14);
    // Only what the mixer plays: PCM, one or two channels, 8 or 16 bits, a real rate whose
    // byte rate and block size agree with the rest.
    if (tag != 1 || channels < 1 || channels > 2 || (bits != 8 && bits != 16)) return false;
    if (rate == 0 || rate > 384000) return false;
    // Example: stereo 16-bit at 44,100 Hz needs block align 4 and byte rate 176,400.
    if (blockAlign != channels * bits / 8 || byteRate != rate * static_cast<uint32_t>(blockAlign)) return false;
    m_channels = channels;
    m_bits = bits;
    m_rate = static_cast<int>(rate);
    return true;
}

bool CWave::openPart(std::shared_ptr<CFile> file) {
    m_file = std::move(file);
    m_inMemory = false;
    m_memory.clear();
    m_position = 0;
    const int64_t fileSize = m_file->Size();
    uint8_t header[12];
    if (fileSize < 12 || !readExactly(*m_file, header, sizeof header) || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 8, "WAVE", 4) != 0)
        return true;
    bool haveFormat = false;
    for (;;) {
        uint8_t chunk[8];
        if (!readExactly(*m_file, chunk, sizeof chunk)) return true;
        const uint32_t size = loadU32(chunk + 4);
        const int64_t start = m_file->Tell();
        // A chunk claiming more bytes than the file holds ends the search as a failure.
        if (start < 0 || static_cast<uint64_t>(start) + size > static_cast<uint64_t>(fileSize)) return true;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (!readFormat(size)) return true;
            haveFormat = true;
        } else if (haveFormat && std::memcmp(chunk, "data", 4) == 0) {
            // Reached only after a format chunk; a data chunk seen earlier is skipped like any
            // other.
            m_offset = static_cast<uint64_t>(start);
            // Trimmed to whole blocks, so 1003 bytes with block align 4 keep 1000; an empty result
            // fails the open.
            m_length = size - size % static_cast<uint32_t>(blockAlign());
            return m_length == 0;
        }
        // Chunks are padded to an even size.
        if (m_file->Seek(start + size + (size & 1), kSeekSet) != 0) return true;
    }
}

bool CWave::loadPartIntoMemory() {
    if (m_inMemory) return false;
    // m_position is left as it was, so reading goes on from the same place in the copy.
    std::vector<uint8_t> bytes(m_length);
    if (m_file->Seek(static_cast<int64_t>(m_offset), kSeekSet) != 0 || !readExactly(*m_file, bytes.data(), bytes.size()))
        return true;
    m_memory = std::move(bytes);
    m_inMemory = true;
    m_file.reset();
    return false;
}

int64_t CWave::readPart(void* buffer, std::size_t bytes) {
    const std::size_t align = static_cast<std::size_t>(blockAlign());
    // At most what remains, rounded down to whole blocks; 0 at the end of the data.
    const std::size_t wanted = static_cast<std::size_t>(std::min<uint64_t>(bytes, m_length - m_position)) / align * align;
    if (wanted == 0) return 0;
    // From the file, seeking before every read keeps the read independent of where the file
    // position was left.
    if (m_inMemory) {
        std::memcpy(buffer, m_memory.data() + m_position, wanted);
    } else if (m_file->Seek(static_cast<int64_t>(m_offset + m_position), kSeekSet) != 0 ||
               !readExactly(*m_file, buffer, wanted)) {
        return -1; // the file shrank or failed under us
    }
    m_position += wanted;
    return static_cast<int64_t>(wanted);
}

std::shared_ptr<ISound> CWaveLoader::load(std::shared_ptr<CFile> file) const {
    auto sound = std::make_shared<CWave>();
    if (sound->open(std::move(file))) return nullptr;
    return sound;
}

} // namespace kadrell
