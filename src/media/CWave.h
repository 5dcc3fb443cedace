/*
 * Declares a PCM sound read from a RIFF WAVE file and the loader that makes one from an opened
 * file. The rate, bits and channels getters return fields set when the format is read. The data
 * part is served to CContinuableSound either from the file or, once loaded, from m_memory.
 */
#pragma once
// PCM sounds in RIFF "WAVE" files: 8-bit unsigned or 16-bit signed, mono or stereo.
#include <cstdint>
#include <memory>
#include <vector>

#include "media/CContinuableSound.h"
#include "media/ISoundLoader.h"

namespace kadrell {

class CWave : public CContinuableSound {
public:
    int sampleRate() const override { return m_rate; }
    int bitsPerSample() const override { return m_bits; }
    int channels() const override { return m_channels; }

protected:
    bool openPart(std::shared_ptr<CFile> file) override;
    bool loadPartIntoMemory() override;
    int64_t readPart(void* buffer, std::size_t bytes) override;
    void rewindPart() override { m_position = 0; }
    uint64_t partLength() const override { return m_length; }
    std::unique_ptr<CContinuableSound> makeEmpty() const override { return std::make_unique<CWave>(); }

private:
    bool readFormat(uint32_t chunkSize);

    std::shared_ptr<CFile> m_file;
    std::vector<uint8_t> m_memory; // the data chunk, once loaded into memory
    bool m_inMemory = false;
    int m_rate = 0, m_bits = 0, m_channels = 0;
    // m_length is the byte count partLength reports; m_position is the read position that
    // rewindPart puts back to 0.
    uint64_t m_offset = 0, m_length = 0, m_position = 0;
};

class CWaveLoader : public ISoundLoader {
public:
    std::vector<std::string> extensions() const override { return {"wav", "WAV"}; }
    std::shared_ptr<ISound> load(std::shared_ptr<CFile> file) const override;
};

} // namespace kadrell
