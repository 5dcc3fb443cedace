#include "media/video/CMja.h"

#include <algorithm>
#include <cstdio>

#include "data/file/CFile.h"
#include "graphics/ISurface.h"

namespace kadrell {

namespace {

constexpr uint8_t kFlagMasks = 1;
// Hours of frames; a damaged file of tiny records must not make the index huge.
constexpr std::size_t kMaxFrames = 1'000'000;

bool readUint32(CFile& file, uint32_t& value) {
    uint8_t bytes[4];
    if (file.Read(bytes, 4) != 4) return false;
    value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
            static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return true;
}

} // namespace

bool CMja::readIndex() {
    const int64_t size = m_file->Size();
    uint8_t header[4];
    if (m_file->Seek(0, SEEK_SET) != 0 || m_file->Read(header, 4) != 4 || header[0] != 'M' ||
        header[1] != 'J' || header[2] != 'A' || !readUint32(*m_file, m_frameRate))
        return true;
    m_flags = header[3];
    if (m_frameRate == 0) return true;

    // One picture's bytes, checked against what is left of the file.
    auto part = [&](int64_t& offset, uint32_t& bytes) {
        if (!readUint32(*m_file, bytes) || bytes == 0) return false;
        offset = m_file->Tell();
        if (offset < 0 || bytes > size - offset) return false;
        return m_file->Seek(offset + bytes, SEEK_SET) == 0;
    };
    std::size_t largestPicture = 0, largestMask = 0;
    while (m_file->Tell() < size && m_frames.size() < kMaxFrames) {
        Frame frame;
        if (!part(frame.picture, frame.pictureSize) ||
            ((m_flags & kFlagMasks) && !part(frame.mask, frame.maskSize))) {
            m_error = "the movie breaks off after frame " + std::to_string(m_frames.size());
            break;
        }
        largestPicture = std::max<std::size_t>(largestPicture, frame.pictureSize);
        largestMask = std::max<std::size_t>(largestMask, frame.maskSize);
        m_frames.push_back(frame);
    }
    if (m_frames.empty()) return true;
    m_picture.resize(largestPicture);
    m_mask.resize(largestMask);
    return false;
}

bool CMja::open(std::shared_ptr<ISurface> surface, std::shared_ptr<CFile> file, bool loop) {
    if (!surface || !file) return true;
    m_surface = std::move(surface);
    m_file = std::move(file);
    m_loop = loop;
    m_frames.clear();
    m_error.clear();
    m_shown = SIZE_MAX;
    m_started = false;
    // The first picture must decode: it sizes the layer.
    if (readIndex() || show(0)) return true;
    m_playing = true;
    return false;
}

bool CMja::show(std::size_t index) {
    if (index == m_shown) return false;
    const Frame& frame = m_frames[index];
    auto read = [&](int64_t offset, uint32_t bytes, std::vector<uint8_t>& buffer) {
        return m_file->Seek(offset, SEEK_SET) == 0 && m_file->Read(buffer.data(), bytes) == bytes;
    };
    const bool masked = frame.maskSize != 0;
    if (!read(frame.picture, frame.pictureSize, m_picture) ||
        (masked && !read(frame.mask, frame.maskSize, m_mask)) ||
        m_jpg.loadFromMemory(*m_surface, m_picture.data(), frame.pictureSize,
                             masked ? m_mask.data() : nullptr, frame.maskSize)) {
        m_error = "frame " + std::to_string(index) + " of the movie does not decode";
        return true;
    }
    m_shown = index;
    return false;
}

void CMja::stop() {
    m_playing = false;
    if (m_finish) m_finish();
}

void CMja::update(uint32_t now) {
    if (!m_playing) return;
    if (!m_started) {
        m_started = true;
        m_startTime = now;
    }
    // Each frame is shown for its whole time, the last one too: a movie of n frames at r
    // frames a second lasts n / r seconds, and a loop starts again only after that.
    const uint64_t elapsed = static_cast<uint32_t>(now - m_startTime);
    const uint64_t count = m_frames.size();
    uint64_t frame = elapsed * m_frameRate / 1000;
    bool finished = false;
    if (frame >= count) {
        if (m_loop) {
            frame %= count;
        } else {
            frame = count - 1;
            finished = true;
        }
    }
    // A frame that does not decode ends the movie on the last good picture.
    if (show(static_cast<std::size_t>(frame))) finished = true;
    if (finished) stop();
}

} // namespace kadrell
