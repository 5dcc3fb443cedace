/*
 * Writes 16-bit stereo PCM to a WAV file. open writes a 44-byte header whose sizes are zero, write
 * appends samples in little-endian order and counts their bytes, and close seeks back to rewrite
 * the header with the final sizes. A failure at any step sets m_failed, so later writes refuse and
 * close reports failure.
 */
#include "media/CWaveWriter.h"

#include <cstring>
#include <limits>
#include <vector>

#include "data/file/CBinaryStream.h"

namespace kadrell {

namespace {

constexpr uint32_t kHeaderBytes = 44;

void storeU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void makeHeader(uint8_t* header, int sampleRate, uint32_t dataBytes) {
    std::memcpy(header, "RIFF", 4);
    storeU32(header + 4, 36 + dataBytes);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    storeU32(header + 16, 16);
    storeU16(header + 20, 1); // PCM
    storeU16(header + 22, 2);
    storeU32(header + 24, static_cast<uint32_t>(sampleRate));
    // Bytes per second for two 16-bit channels at 4 bytes a frame: 44100 Hz gives 176400.
    storeU32(header + 28, static_cast<uint32_t>(sampleRate) * 4);
    storeU16(header + 32, 4);
    storeU16(header + 34, 16);
    std::memcpy(header + 36, "data", 4);
    storeU32(header + 40, dataBytes);
}

} // namespace

bool CWaveWriter::open(const std::string& path, int sampleRate) {
    close();
    m_file.reset(std::fopen(path.c_str(), "wb"));
    if (!m_file) return true;
    m_dataBytes = 0;
    m_failed = false;
    uint8_t header[kHeaderBytes];
    makeHeader(header, sampleRate, 0);
    if (std::fwrite(header, 1, sizeof header, m_file.get()) != sizeof header) m_failed = true;
    m_rate = sampleRate;
    return m_failed;
}

bool CWaveWriter::write(const int16_t* stereo, std::size_t frames) {
    if (!m_file || m_failed) return false;
    const uint64_t bytes = static_cast<uint64_t>(frames) * 4;
    // Keeps both 32-bit size fields of the header representable; once over the limit, the writer
    // stays failed.
    if (m_dataBytes + bytes > std::numeric_limits<uint32_t>::max() - kHeaderBytes) {
        m_failed = true;
        return false;
    }
    std::vector<uint8_t> little(static_cast<std::size_t>(bytes));
    // Each frame holds two samples, stored byte by byte so the file is little-endian on any host.
    for (std::size_t i = 0; i < frames * 2; ++i) storeU16(little.data() + 2 * i, static_cast<uint16_t>(stereo[i]));
    if (std::fwrite(little.data(), 1, little.size(), m_file.get()) != little.size()) {
        m_failed = true;
        return false;
    }
    m_dataBytes += static_cast<uint32_t>(bytes);
    return true;
}

bool CWaveWriter::close() {
    if (!m_file) return false;
    uint8_t header[kHeaderBytes];
    makeHeader(header, m_rate, m_dataBytes);
    bool failed = m_failed || std::fseek(m_file.get(), 0, SEEK_SET) != 0 ||
                  std::fwrite(header, 1, sizeof header, m_file.get()) != sizeof header;
    // release() hands the pointer to fclose so the deleter does not close it a second time; a
    // failed fclose counts even after earlier success.
    failed = std::fclose(m_file.release()) != 0 || failed;
    return failed;
}

} // namespace kadrell
