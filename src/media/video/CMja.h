#pragma once
// ".mja" movies: "MJA", a flags byte (bit 0: every frame has an alpha mask), a uint32 frame
// rate, then frame records until the end of the file: uint32 size and a JPEG picture, and
// with masks a uint32 size and a JPEG whose luminance is the alpha. Frames are decoded on the
// frame thread when they become due.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graphics/image/CJpg.h"
#include "media/video/IVideoLayer.h"

namespace kadrell {

class CMja : public IVideoLayer {
  public:
    bool open(std::shared_ptr<ISurface> surface, std::shared_ptr<CFile> file, bool loop) override;
    void update(uint32_t now) override;
    bool isPlaying() const override { return m_playing; }
    // Frames come when due and are never late: there is nothing to catch up.
    void setDelayMargin(int32_t) override {}
    void setFinishCallback(FinishCallback callback) override { m_finish = std::move(callback); }
    std::string error() const override { return m_error; }

    std::size_t frameCount() const { return m_frames.size(); }

  private:
    struct Frame {
        int64_t picture = 0, mask = 0; // file offsets
        uint32_t pictureSize = 0, maskSize = 0;
    };
    bool readIndex();
    bool show(std::size_t frame);
    void stop();

    CJpg m_jpg;
    std::shared_ptr<ISurface> m_surface;
    std::shared_ptr<CFile> m_file;
    bool m_loop = false;
    uint8_t m_flags = 0;
    uint32_t m_frameRate = 0;
    std::vector<Frame> m_frames;
    std::vector<uint8_t> m_picture, m_mask;
    bool m_playing = false;
    bool m_started = false;
    uint32_t m_startTime = 0;
    std::size_t m_shown = SIZE_MAX;
    FinishCallback m_finish;
    std::string m_error;
};

} // namespace kadrell
