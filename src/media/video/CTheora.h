#pragma once
// Ogg Theora movies. A thread of its own decodes one frame ahead of what the frame thread has
// asked for and hands each picture over under a mutex; update() converts the frame that is
// due into the surface. A movie "name.ogv" with "name_m.ogv" beside it takes its alpha from the
// second movie's luminance.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <ogg/ogg.h>
#include <theora/theoradec.h>

#include "media/video/IVideoLayer.h"
#include "media/video/YCbCrPicture.h"

namespace kadrell {

class CTheora : public IVideoLayer {
  public:
    CTheora();
    ~CTheora() override;
    CTheora(const CTheora&) = delete;
    CTheora& operator=(const CTheora&) = delete;

    bool open(std::shared_ptr<ISurface> surface, std::shared_ptr<CFile> file, bool loop) override;
    void update(uint32_t now) override;
    bool isPlaying() const override { return m_open && !m_finished; }
    void setDelayMargin(int32_t milliseconds) override { m_delayMargin = milliseconds; }
    void setFinishCallback(FinishCallback callback) override { m_finish = std::move(callback); }
    std::string error() const override;
    // Stops the decoding thread and frees the decoder; the picture stays as it is.
    void close();

    // Each update first waits until the frames asked for so far are decoded, so that the
    // frame shown at a given clock value never depends on the machine (headless runs).
    void setWaitForFrames(bool on) { m_waitForFrames = on; }

    // Opens the stream without a surface or thread, for reading pictures one by one
    // (benchmarks and tools); then decodeNext() fills `picture()`. True means failed.
    bool openForReading(std::shared_ptr<CFile> file);
    enum class Step { Frame, Skipped, End, Error };
    Step decodeNext(bool skipInterFrames);
    const YCbCrPicture& picture() const { return m_picture; }

    int width() const { return m_width; }
    int height() const { return m_height; }
    bool hasMask() const { return m_mask != nullptr; }

  private:
    bool readHeaders();
    bool readMore();
    void rewind();
    void copyPicture();
    void run();
    void request(int64_t count);
    void waitForRequested();
    void fail(std::string message);

    std::shared_ptr<ISurface> m_surface;
    std::shared_ptr<CFile> m_file;
    bool m_loop = false;
    bool m_open = false;

    ogg_sync_state m_sync{};
    ogg_stream_state m_stream{};
    bool m_hasStream = false;
    th_info m_info{};
    th_comment m_comment{};
    th_setup_info* m_setup = nullptr;
    th_dec_ctx* m_decoder = nullptr;
    int m_serial = 0;
    ogg_packet m_pending{};      // the first picture packet, read with the headers
    bool m_hasPending = false;
    bool m_decodedSincePass = false;
    int m_width = 0, m_height = 0;
    YCbCrPicture m_picture;      // written by the decoding thread

    // Shared with the decoding thread under m_mutex.
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    int64_t m_requested = 1;     // frames wanted so far (the first from the start)
    int64_t m_decoded = 0;       // frames passed so far, decoded or skipped
    int64_t m_pictureIndex = -1; // frame number of m_picture
    bool m_ended = false;
    bool m_stop = false;
    std::string m_error;

    // Frame thread only.
    int64_t m_shownIndex = -1;
    bool m_started = false;
    uint32_t m_startTime = 0;
    int64_t m_rateNumerator = 0, m_rateDenominator = 1; // frames per second
    int32_t m_delayMargin = -1;
    int64_t m_largestSkip = 1;
    bool m_finished = false;
    bool m_waitForFrames = false;
    FinishCallback m_finish;
    std::unique_ptr<CTheora> m_mask;
    std::thread m_thread;
};

} // namespace kadrell
