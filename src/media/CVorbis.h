#pragma once
// Ogg Vorbis sounds decoded by libvorbisfile to 16-bit signed samples, read through the
// engine's file object (so a sound inside a pack archive streams from it) or from a copy in
// memory.
#include <cstdint>
#include <memory>
#include <vector>

#include <vorbis/vorbisfile.h>

#include "media/CContinuableSound.h"
#include "media/ISoundLoader.h"

namespace kadrell {

class CVorbis : public CContinuableSound {
public:
    CVorbis() = default;
    ~CVorbis() override;
    CVorbis(const CVorbis&) = delete;
    CVorbis& operator=(const CVorbis&) = delete;

    int sampleRate() const override { return m_rate; }
    int bitsPerSample() const override { return 16; }
    int channels() const override { return m_channels; }

protected:
    bool openPart(std::shared_ptr<CFile> file) override;
    bool loadPartIntoMemory() override;
    int64_t readPart(void* buffer, std::size_t bytes) override;
    void rewindPart() override;
    uint64_t partLength() const override { return m_length; }
    std::unique_ptr<CContinuableSound> makeEmpty() const override { return std::make_unique<CVorbis>(); }

private:
    static size_t readCallback(void* target, size_t size, size_t count, void* source);
    static int seekCallback(void* source, ogg_int64_t offset, int whence);
    static long tellCallback(void* source);
    void close();

    std::shared_ptr<CFile> m_file;
    std::vector<uint8_t> m_memory;
    std::size_t m_memoryPosition = 0;
    bool m_inMemory = false;
    OggVorbis_File m_vorbis{};
    bool m_opened = false;
    int m_rate = 0, m_channels = 0;
    uint64_t m_length = 0;
    bool m_failed = false; // a decoding error: reads give -1 until rewound
};

class CVorbisLoader : public ISoundLoader {
public:
    std::vector<std::string> extensions() const override { return {"ogg", "OGG"}; }
    std::shared_ptr<ISound> load(std::shared_ptr<CFile> file) const override;
};

} // namespace kadrell
