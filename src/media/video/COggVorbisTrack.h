#pragma once
// The Vorbis sound track of an Ogg movie, decoded beside the pictures' stream with libvorbis:
// pages of the other streams are passed over. (vorbisfile gives nothing for a file whose
// first stream is not Vorbis, as movies have it.) 16-bit samples, streamed from the file.
#include <cstdint>
#include <memory>

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include "media/ISound.h"

namespace kadrell {

class COggVorbisTrack : public ISound {
  public:
    COggVorbisTrack();
    ~COggVorbisTrack() override;
    COggVorbisTrack(const COggVorbisTrack&) = delete;
    COggVorbisTrack& operator=(const COggVorbisTrack&) = delete;

    // True when the file holds no Vorbis stream.
    bool open(std::shared_ptr<CFile> file) override;
    // A movie's track always streams.
    bool loadIntoMemory() override { return true; }
    int64_t read(void* buffer, std::size_t bytes) override;
    void rewind() override;
    int sampleRate() const override { return static_cast<int>(m_info.rate); }
    int bitsPerSample() const override { return 16; }
    int channels() const override { return m_info.channels; }
    // Not known without reading the whole movie; the player streams without it.
    uint64_t dataLength() const override { return 0; }
    uint64_t continuationLength() const override { return 0; }

    // True once read() has met the end of the track; then framesRead() is its length in
    // sample frames (libvorbis cuts the last block at the final granule position). A rewind
    // starts both again.
    bool ended() const { return m_ended; }
    uint64_t framesRead() const { return m_framesRead; }

  private:
    // The next page of any stream; false at the end of the file.
    bool nextPage(ogg_page& page);
    void clear();

    std::shared_ptr<CFile> m_file;
    ogg_sync_state m_sync{};
    ogg_stream_state m_stream{};
    bool m_hasStream = false;
    vorbis_info m_info{};
    vorbis_comment m_comment{};
    vorbis_dsp_state m_dsp{};
    vorbis_block m_block{};
    bool m_decoding = false;
    int m_serial = 0;
    uint64_t m_framesRead = 0;
    bool m_ended = false;
};

// The track of `file` (an opened movie), or null when it has none.
std::shared_ptr<COggVorbisTrack> loadMovieSoundTrack(std::shared_ptr<CFile> file);

} // namespace kadrell
