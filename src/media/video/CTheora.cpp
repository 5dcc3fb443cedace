/*
 * Plays an Ogg Theora movie onto a surface, decoding on its own thread. open reads the headers,
 * checks size and rate, and allocates the decoder and a YCbCr buffer. It may pair a same-sized
 * "_m" movie whose luma becomes alpha, and it starts a thread for each movie. update, on the frame
 * thread, turns elapsed milliseconds into a due frame index and shows the newest decoded picture
 * once it is due. It then raises m_requested. run waits until m_requested exceeds m_decoded,
 * decodes one packet and copies its planes. m_mutex guards the state both threads share.
 */
#include "media/video/CTheora.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "data/file/CFile.h"
#include "graphics/ISurface.h"

namespace kadrell {

namespace {

constexpr std::size_t kHeaderReadSize = 4096;
constexpr std::size_t kReadSize = 65536;
// Larger frames are refused before the decoder allocates for them: a damaged header must not
// make us reserve gigabytes.
constexpr int64_t kMaxFramePixels = int64_t{8192} * 8192;
// A side above 16384 or an area above 8192×8192 is refused; 16384×4096 has exactly that area and
// passes, 16384×8192 does not.
constexpr uint32_t kMaxFrameSide = 16384;

bool isHeaderPacket(const ogg_packet& packet) {
    // A set high bit in the first byte marks a Theora header packet.
    return packet.bytes > 0 && (packet.packet[0] & 0x80) != 0;
}

// "dir\movie.ogv" → "dir\movie_m.ogv".
std::string maskName(const std::string& name) {
    const std::size_t slash = name.find_last_of("\\/");
    const std::size_t dot = name.rfind('.');
    // A dot before the last slash belongs to a directory, so "a.b/movie" gives "a.b/movie_m"; a
    // name with no dot also just gets "_m".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name + "_m";
    return name.substr(0, dot) + "_m" + name.substr(dot);
}

} // namespace

CTheora::CTheora() {
    ogg_sync_init(&m_sync);
    th_info_init(&m_info);
    th_comment_init(&m_comment);
}

CTheora::~CTheora() {
    // close stops the thread and frees the decoder state; the sync state lives as long as the
    // object.
    close();
    ogg_sync_clear(&m_sync);
}

std::string CTheora::error() const {
    std::lock_guard lock(m_mutex);
    return m_error;
}

void CTheora::fail(std::string message) {
    std::lock_guard lock(m_mutex);
    // Only the first failure is kept, and under the lock because the decoding thread also calls
    // this.
    if (m_error.empty()) m_error = std::move(message);
}

bool CTheora::readMore() {
    for (;;) {
        ogg_page page;
        const int got = ogg_sync_pageout(&m_sync, &page);
        if (got > 0) {
            // Pages of other streams are dropped, yet a page of any stream counts as progress, so
            // the caller tries packetout again.
            if (ogg_page_serialno(&page) == m_serial) ogg_stream_pagein(&m_stream, &page);
            return true;
        }
        if (got < 0) continue; // bytes skipped to the next page
        char* buffer = ogg_sync_buffer(&m_sync, static_cast<long>(kReadSize));
        if (!buffer) return false;
        const std::size_t read = m_file->Read(buffer, kReadSize);
        ogg_sync_wrote(&m_sync, static_cast<long>(read));
        if (read == 0) return false;
    }
}

bool CTheora::readHeaders() {
    for (;;) {
        ogg_page page;
        const int got = ogg_sync_pageout(&m_sync, &page);
        if (got < 0) continue;
        if (got == 0) {
            char* buffer = ogg_sync_buffer(&m_sync, static_cast<long>(kHeaderReadSize));
            const std::size_t read = buffer ? m_file->Read(buffer, kHeaderReadSize) : 0;
            if (read == 0) {
                // A movie whose headers are complete but that holds no picture plays as empty.
                if (m_setup) return false;
                fail("no Theora headers");
                return true;
            }
            ogg_sync_wrote(&m_sync, static_cast<long>(read));
            continue;
        }
        if (ogg_page_bos(&page)) {
            if (m_hasStream) continue; // another stream of the file (the sound track)
            ogg_stream_state probe;
            ogg_stream_init(&probe, ogg_page_serialno(&page));
            ogg_stream_pagein(&probe, &page);
            ogg_packet packet;
            if (ogg_stream_packetout(&probe, &packet) == 1 &&
                th_decode_headerin(&m_info, &m_comment, &m_setup, &packet) > 0) {
                m_stream = probe;
                m_serial = ogg_page_serialno(&page);
                m_hasStream = true;
            } else {
                ogg_stream_clear(&probe);
            }
            continue;
        }
        if (!m_hasStream) {
            fail("not a Theora movie");
            return true;
        }
        if (ogg_page_serialno(&page) != m_serial) continue;
        ogg_stream_pagein(&m_stream, &page);
        ogg_packet packet;
        for (int out; (out = ogg_stream_packetout(&m_stream, &packet)) != 0;) {
            // A negative result marks a gap; the loop reads on.
            if (out < 0) continue;
            const int result = th_decode_headerin(&m_info, &m_comment, &m_setup, &packet);
            if (result > 0) continue;
            if (result == 0) {
                // A result of zero means the first picture packet: it is kept in m_pending so
                // decodeNext decodes it before anything else from the stream.
                m_pending = packet;
                m_hasPending = true;
                return false;
            }
            fail("damaged Theora headers");
            return true;
        }
    }
}

bool CTheora::openForReading(std::shared_ptr<CFile> file) {
    close();
    ogg_sync_reset(&m_sync);
    // Per-movie state is reset here so the object can be opened again.
    m_stop = m_ended = m_finished = m_started = false;
    // Asking for one frame from the start makes the thread decode the first picture as soon as it
    // runs.
    m_requested = 1;
    m_decoded = 0;
    // -1 means no picture has been decoded or shown yet.
    m_pictureIndex = m_shownIndex = -1;
    m_error.clear();
    m_file = std::move(file);
    if (!m_file || readHeaders()) return true;
    // Headers can stop short of the setup header when the file runs out; that is refused here.
    if (!m_setup) {
        fail("incomplete Theora headers");
        return true;
    }
    if (m_info.frame_width == 0 || m_info.frame_height == 0 || m_info.frame_width > kMaxFrameSide ||
        m_info.frame_height > kMaxFrameSide ||
        int64_t{m_info.frame_width} * m_info.frame_height > kMaxFramePixels ||
        m_info.pic_width == 0 || m_info.pic_height == 0) {
        fail("movie frame size out of range");
        return true;
    }
    if (m_info.fps_numerator == 0 || m_info.fps_denominator == 0) {
        fail("movie without a frame rate");
        return true;
    }
    m_decoder = th_decode_alloc(&m_info, m_setup);
    if (!m_decoder) {
        fail("the Theora decoder refused the stream");
        return true;
    }
    m_width = static_cast<int>(m_info.pic_width);
    m_height = static_cast<int>(m_info.pic_height);
    m_rateNumerator = m_info.fps_numerator;
    m_rateDenominator = m_info.fps_denominator;
    // The frame rate rounded up caps one catch-up jump in update, e.g. 30000/1001 gives 30.
    m_largestSkip = std::max<int64_t>(1, (m_rateNumerator + m_rateDenominator - 1) / m_rateDenominator);
    m_picture.width = m_width;
    m_picture.height = m_height;
    // 4:4:4 keeps full chroma, 4:2:2 halves it across, and 4:2:0 halves it both ways.
    m_picture.xShift = m_info.pixel_fmt == TH_PF_444 ? 0 : 1;
    m_picture.yShift = m_info.pixel_fmt == TH_PF_420 ? 1 : 0;
    m_picture.y.assign(static_cast<std::size_t>(m_width) * m_height, 0);
    const std::size_t chroma = static_cast<std::size_t>(m_picture.chromaWidth()) * m_picture.chromaHeight();
    // Zero luma with neutral chroma of 128 gives black until the first picture arrives.
    m_picture.cb.assign(chroma, 128);
    m_picture.cr.assign(chroma, 128);
    return false;
}

bool CTheora::open(std::shared_ptr<ISurface> surface, std::shared_ptr<CFile> file, bool loop) {
    if (!surface || !file) return true;
    // Taken before openForReading moves the file away, to build the mask's name.
    const std::string name = file->Name();
    if (openForReading(file)) return true;
    m_loop = loop;

    // The mask only counts when it is a movie of the same size.
    if (auto maskFile = m_file->Clone(false); maskFile && !maskFile->Open(maskName(name))) {
        auto mask = std::make_unique<CTheora>();
        if (!mask->openForReading(std::move(maskFile)) && mask->m_width == m_width &&
            mask->m_height == m_height) {
            mask->m_loop = loop;
            m_mask = std::move(mask);
        }
    }
    if (surface->create(m_width, m_height, m_mask ? ISurface::kFormatBGRA : ISurface::kFormatBGRX)) {
        fail("cannot make the movie's picture");
        return true;
    }
    if (!m_mask) surface->fill(0xFF000000u);
    m_surface = std::move(surface);
    m_open = true;
    // Threads start only once surface and decoder are ready; the mask runs its own thread, but
    // this object's update gives it its requests.
    m_thread = std::thread([this] { run(); });
    if (m_mask) m_mask->m_thread = std::thread([mask = m_mask.get()] { mask->run(); });
    return false;
}

void CTheora::rewind() {
    m_file->Seek(0, SEEK_SET);
    ogg_sync_reset(&m_sync);
    ogg_stream_reset(&m_stream);
    // A packet held from before the rewind must not be decoded again.
    m_hasPending = false;
}

void CTheora::copyPicture() {
    th_ycbcr_buffer planes;
    if (th_decode_ycbcr_out(m_decoder, planes) != 0) return;
    // Only the visible picture region is copied, offset by pic_x and pic_y within the decoded
    // frame.
    const int left = static_cast<int>(m_info.pic_x), top = static_cast<int>(m_info.pic_y);
    const int chromaWidth = m_picture.chromaWidth(), chromaHeight = m_picture.chromaHeight();
    auto copyPlane = [](const th_img_plane& plane, int x, int y, int width, int height, uint8_t* out) {
        for (int row = 0; row < height; ++row)
            std::memcpy(out + static_cast<std::size_t>(row) * width,
                        plane.data + static_cast<std::ptrdiff_t>(y + row) * plane.stride + x, width);
    };
    // The lock keeps update from converting a half-copied picture.
    std::lock_guard lock(m_mutex);
    copyPlane(planes[0], left, top, m_width, m_height, m_picture.y.data());
    // Chroma offsets follow the subsampling, e.g. pic_x 8 in 4:2:0 is chroma column 4.
    const int chromaLeft = left >> m_picture.xShift, chromaTop = top >> m_picture.yShift;
    copyPlane(planes[1], chromaLeft, chromaTop, chromaWidth, chromaHeight, m_picture.cb.data());
    copyPlane(planes[2], chromaLeft, chromaTop, chromaWidth, chromaHeight, m_picture.cr.data());
    // run increments m_decoded only afterwards, so this is the index of the frame just decoded.
    m_pictureIndex = m_decoded;
}

CTheora::Step CTheora::decodeNext(bool skipInterFrames) {
    if (!m_decoder) return Step::End;
    for (;;) {
        ogg_packet packet;
        if (m_hasPending) {
            packet = m_pending;
            m_hasPending = false;
        } else {
            const int got = ogg_stream_packetout(&m_stream, &packet);
            if (got < 0) continue; // a gap in the stream; the next packet follows
            if (got == 0) {
                if (readMore()) continue;
                // A pass that gave no picture at all would loop for ever.
                if (!m_loop || !m_decodedSincePass) return Step::End;
                m_decodedSincePass = false;
                rewind();
                continue;
            }
        }
        if (isHeaderPacket(packet)) continue; // read again after a rewind
        // When behind, a non-keyframe packet is taken from the stream without decoding, and run
        // still counts it as a frame.
        if (skipInterFrames && th_packet_iskeyframe(&packet) != 1) return Step::Skipped;
        ogg_int64_t granule = 0;
        const int result = th_decode_packetin(m_decoder, &packet, &granule);
        if (result == 0) {
            copyPicture();
        } else if (result != TH_DUPFRAME) {
            fail("damaged Theora picture");
            return Step::Error;
        } else {
            std::lock_guard lock(m_mutex);
            // A duplicate frame keeps the previous picture but takes this frame's index, so update
            // still advances.
            m_pictureIndex = m_decoded;
        }
        m_decodedSincePass = true;
        return Step::Frame;
    }
}

void CTheora::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        // The lock is held while waiting and released during decoding, so update can read the
        // shared state meanwhile.
        m_wake.wait(lock, [this] { return m_stop || m_requested > m_decoded; });
        if (m_stop) break;
        // When behind by more than one frame, e.g. 10 requested and 7 decoded, inter frames are
        // skipped until the next keyframe.
        const bool late = m_requested - m_decoded > 1;
        lock.unlock();
        const Step step = decodeNext(late);
        lock.lock();
        if (step == Step::End || step == Step::Error) break;
        ++m_decoded;
        m_wake.notify_all();
    }
    // Ending for any reason wakes waitForRequested, so a headless update does not wait on a thread
    // that has stopped.
    m_ended = true;
    m_wake.notify_all();
}

void CTheora::request(int64_t count) {
    {
        std::lock_guard lock(m_mutex);
        m_requested = count;
    }
    m_wake.notify_all();
}

void CTheora::waitForRequested() {
    std::unique_lock lock(m_mutex);
    // Returns once every requested frame is decoded or the thread has ended.
    m_wake.wait(lock, [this] { return m_decoded >= m_requested || m_ended; });
}

void CTheora::update(uint32_t now) {
    if (!m_open || m_finished) return;
    if (!m_started) {
        m_started = true;
        m_startTime = now;
    }
    const int64_t elapsed = static_cast<uint32_t>(now - m_startTime);
    // The index of the frame due now, e.g. at 30/1 fps, 1500 ms after the first update, gives 45.
    const int64_t due = elapsed * m_rateNumerator / (1000 * m_rateDenominator);
    if (m_waitForFrames) {
        // Headless runs block until the requested frames exist, so each update shows exactly the
        // due frame.
        waitForRequested();
        if (m_mask) m_mask->waitForRequested();
    }

    bool ended = false;
    {
        std::unique_lock lock(m_mutex);
        // A picture is shown only when it is newer than the one shown and not ahead of its time.
        if (m_pictureIndex > m_shownIndex && m_pictureIndex <= due) {
            std::unique_lock<std::mutex> maskLock;
            const uint8_t* alpha = nullptr;
            if (m_mask) {
                // The mask's mutex is taken while this object's own is held.
                maskLock = std::unique_lock(m_mask->m_mutex);
                // Until the mask has a picture, the movie is converted without alpha.
                if (m_mask->m_pictureIndex >= 0) alpha = m_mask->m_picture.y.data();
            }
            convertToSurface(m_picture, alpha, *m_surface);
            m_shownIndex = m_pictureIndex;
        }
        // The last picture is shown for its whole time before the movie ends.
        ended = m_ended && m_pictureIndex == m_shownIndex && due > m_shownIndex;
    }
    if (ended) {
        m_finished = true;
        if (m_finish) m_finish();
        return;
    }

    // Ask for the frame after the one that is due, so it is decoded before its time comes;
    // past the delay margin, ask for the frames in between too, which are skipped.
    const int64_t lastRequested = m_requested - 1;
    int64_t wanted = m_requested;
    // E.g. with 11 requested and frame 10 due, frame 11 is asked for too, so wanted becomes 12.
    if (due >= lastRequested) ++wanted;
    // A negative margin disables catching up. E.g. at 30 fps with a 100 ms margin, 10
    // requested-last and 20 due, 10000 exceeds 3000, so wanted grows by min(30, 10) from 12 to 22.
    if (m_delayMargin >= 0 && due > lastRequested &&
        (due - lastRequested) * 1000 * m_rateDenominator > int64_t{m_delayMargin} * m_rateNumerator)
        wanted += std::min(m_largestSkip, due - lastRequested);
    if (wanted != m_requested) {
        request(wanted);
        if (m_mask) m_mask->request(wanted);
    }
}

void CTheora::close() {
    // The mask is closed first, and its thread is joined there.
    if (m_mask) m_mask->close();
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    // The thread must be joined before the decoder it uses is freed below.
    if (m_thread.joinable()) m_thread.join();
    m_open = false;
    if (m_decoder) th_decode_free(m_decoder);
    m_decoder = nullptr;
    if (m_setup) th_setup_free(m_setup);
    m_setup = nullptr;
    th_info_clear(&m_info);
    th_comment_clear(&m_comment);
    // Info and comment are re-initialised so the next openForReading collects its headers into
    // empty structures.
    th_info_init(&m_info);
    th_comment_init(&m_comment);
    if (m_hasStream) ogg_stream_clear(&m_stream);
    m_hasStream = false;
    m_hasPending = false;
}

} // namespace kadrell
