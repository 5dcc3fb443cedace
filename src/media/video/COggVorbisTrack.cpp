/*
 * Decodes the Vorbis stream of an Ogg file that may interleave other streams. open scans the first
 * pages for one whose first packet is a Vorbis identification header. It collects the three
 * headers from that serial, checks channels and rate, and sets up libvorbis synthesis. read pulls
 * pages through nextPage, feeds only that serial's pages to the stream, and converts float PCM to
 * interleaved 16-bit samples. It counts frames as it goes and flags the end of the file. rewind
 * restarts from the file's start; clear and the destructor tear down only what open managed to set
 * up.
 */
#include "media/video/COggVorbisTrack.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "data/file/CFile.h"

namespace kadrell {

namespace {

constexpr std::size_t kReadSize = 16384;
// The headers lie at the start; a file without them within this much is not searched on.
constexpr int64_t kHeaderSearchBytes = 4 << 20;

} // namespace

COggVorbisTrack::COggVorbisTrack() {
    ogg_sync_init(&m_sync);
    vorbis_info_init(&m_info);
    vorbis_comment_init(&m_comment);
}

COggVorbisTrack::~COggVorbisTrack() {
    clear();
    // clear() leaves them ready for the next open.
    vorbis_comment_clear(&m_comment);
    vorbis_info_clear(&m_info);
    ogg_sync_clear(&m_sync);
}

void COggVorbisTrack::clear() {
    // The synthesis state exists only after a successful open and the stream only after a Vorbis
    // first page, so each is cleared only when it was set up.
    if (m_decoding) {
        vorbis_block_clear(&m_block);
        vorbis_dsp_clear(&m_dsp);
        m_decoding = false;
    }
    if (m_hasStream) ogg_stream_clear(&m_stream);
    m_hasStream = false;
    vorbis_comment_clear(&m_comment);
    vorbis_info_clear(&m_info);
    // Clearing and re-initialising info and comment lets the next open collect its headers into
    // empty structures.
    vorbis_info_init(&m_info);
    vorbis_comment_init(&m_comment);
}

bool COggVorbisTrack::nextPage(ogg_page& page) {
    for (;;) {
        const int got = ogg_sync_pageout(&m_sync, &page);
        if (got > 0) return true;
        // A negative result means the sync layer skipped damaged bytes; another pageout is tried
        // at once.
        if (got < 0) continue;
        char* buffer = ogg_sync_buffer(&m_sync, static_cast<long>(kReadSize));
        const std::size_t read = buffer ? m_file->Read(buffer, kReadSize) : 0;
        // No buffer or zero bytes read is taken as the end of the file.
        if (read == 0) return false;
        ogg_sync_wrote(&m_sync, static_cast<long>(read));
    }
}

bool COggVorbisTrack::open(std::shared_ptr<CFile> file) {
    clear();
    ogg_sync_reset(&m_sync);
    m_framesRead = 0;
    m_ended = false;
    m_file = std::move(file);
    if (!m_file) return true;
    int headers = 0;
    ogg_page page;
    while (headers < 3 && m_file->Tell() < kHeaderSearchBytes && nextPage(page)) {
        if (ogg_page_bos(&page)) {
            // Once a Vorbis stream is found, the first pages of the other streams are passed over.
            if (m_hasStream) continue;
            ogg_stream_init(&m_stream, ogg_page_serialno(&page));
            ogg_stream_pagein(&m_stream, &page);
            ogg_packet packet;
            if (ogg_stream_packetout(&m_stream, &packet) == 1 &&
                vorbis_synthesis_headerin(&m_info, &m_comment, &packet) == 0) {
                m_serial = ogg_page_serialno(&page);
                m_hasStream = true;
                headers = 1;
            } else {
                ogg_stream_clear(&m_stream);
            }
            continue;
        }
        if (!m_hasStream) return true; // past the first pages without a Vorbis stream
        if (ogg_page_serialno(&page) != m_serial) continue;
        ogg_stream_pagein(&m_stream, &page);
        ogg_packet packet;
        while (headers < 3) {
            const int out = ogg_stream_packetout(&m_stream, &packet);
            if (out == 0) break;
            // A hole, or a packet that is not the next header, fails the open.
            if (out < 0 || vorbis_synthesis_headerin(&m_info, &m_comment, &packet) != 0) return true;
            ++headers;
        }
    }
    // Three headers and a plausible format are required, e.g. 44100 Hz stereo passes while 500 Hz
    // or nine channels are refused.
    if (headers < 3 || m_info.channels < 1 || m_info.channels > 8 || m_info.rate < 1000 || m_info.rate > 192000)
        return true;
    if (vorbis_synthesis_init(&m_dsp, &m_info) != 0) return true;
    vorbis_block_init(&m_dsp, &m_block);
    m_decoding = true;
    return false;
}

int64_t COggVorbisTrack::read(void* buffer, std::size_t bytes) {
    if (!m_decoding) return -1;
    const int channels = m_info.channels;
    // The request is cut to whole sample frames, e.g. 4096 bytes of stereo are 1024 frames; a
    // leftover part of a frame is not written.
    const std::size_t frames = bytes / (2 * static_cast<std::size_t>(channels));
    auto* out = static_cast<int16_t*>(buffer);
    std::size_t done = 0;
    while (done < frames) {
        float** pcm = nullptr;
        const int ready = vorbis_synthesis_pcmout(&m_dsp, &pcm);
        if (ready > 0) {
            const int take = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(ready), frames - done));
            for (int i = 0; i < take; ++i)
                for (int c = 0; c < channels; ++c) {
                    // Samples are scaled to 16 bits and clamped, so 1.0 becomes 32767 instead of
                    // overflowing.
                    const float v = std::clamp(pcm[c][i] * 32768.0f, -32768.0f, 32767.0f);
                    *out++ = static_cast<int16_t>(std::lrint(v));
                }
            vorbis_synthesis_read(&m_dsp, take);
            done += static_cast<std::size_t>(take);
            // This running count is the track's length in sample frames once m_ended is set.
            m_framesRead += static_cast<uint64_t>(take);
            continue;
        }
        ogg_packet packet;
        const int got = ogg_stream_packetout(&m_stream, &packet);
        if (got > 0) {
            // Header packets again after a rewind are not sound.
            if (packet.bytes > 0 && (packet.packet[0] & 1)) continue;
            if (vorbis_synthesis(&m_block, &packet) == 0) vorbis_synthesis_blockin(&m_dsp, &m_block);
            continue;
        }
        // A gap in the stream: the next packet is tried.
        if (got < 0) continue;
        ogg_page page;
        // At the end of the file the read stops early, returning fewer bytes than asked and zero
        // once everything has been read.
        if (!nextPage(page)) {
            m_ended = true;
            break;
        }
        // Pages of the picture stream are dropped.
        if (ogg_page_serialno(&page) == m_serial) ogg_stream_pagein(&m_stream, &page);
    }
    return static_cast<int64_t>(done * 2 * static_cast<std::size_t>(channels));
}

void COggVorbisTrack::rewind() {
    if (!m_decoding) return;
    m_file->Seek(0, SEEK_SET);
    ogg_sync_reset(&m_sync);
    // File, page sync, stream and synthesis all restart, so read begins again with the header
    // packets, which it skips.
    ogg_stream_reset(&m_stream);
    vorbis_synthesis_restart(&m_dsp);
    m_framesRead = 0;
    m_ended = false;
}

std::shared_ptr<COggVorbisTrack> loadMovieSoundTrack(std::shared_ptr<CFile> file) {
    auto track = std::make_shared<COggVorbisTrack>();
    // open returns true on failure, which becomes null here.
    if (track->open(std::move(file))) return nullptr;
    return track;
}

} // namespace kadrell
