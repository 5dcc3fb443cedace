/*
 * Converts script volume and pan to attenuation, and mixes voices. addVoice lists each voice's raw
 * pointer in m_voices and the voice's destructor removes it; each voice holds the mixer by
 * shared_ptr, so the mixer outlives every voice in its list. Voice state changed by write, start,
 * halt and setLevels and read by mix is guarded by the one mixer mutex, so mix sees each change
 * whole. Positions are 32.32 fixed point in source frames, and samples are summed as floats before
 * a single clamp to 16 bits.
 */
#include "media/CMixer.h"

#include <algorithm>
#include <cmath>

namespace kadrell {

namespace {

// At -10000 and below, amplitudeOf gives exactly 0.
constexpr int kSilence = -10000; // hundredths of a decibel

// Amplitude is 10^(attenuation/2000): -602 gives about 0.5, and 0 gives 1.
float amplitudeOf(int attenuation) {
    return attenuation <= kSilence ? 0.0f : static_cast<float>(std::pow(10.0, attenuation / 2000.0));
}

} // namespace

int volumeToAttenuation(int volume) {
    if (volume >= 1000) return 0;
    if (volume <= 0) return kSilence;
    // Rounds to nearest: 500 gives 2000·log10(0.5) = -602.06, and floor(-601.56) = -602.
    return static_cast<int>(std::floor(2000.0 * std::log10(volume / 1000.0) + 0.5));
}

int panToAttenuation(int pan) {
    if (pan >= 1000) return -kSilence;
    if (pan <= -1000) return kSilence;
    if (pan == 0) return 0;
    // Pan -500 gives -602 and pan 500 gives +602; the sign tells setLevels which side to quieten,
    // and ±1000 reaches full silence.
    if (pan < 0) return static_cast<int>(std::floor(2000.0 * std::log10((pan + 1000) / 1000.0) + 0.5));
    return static_cast<int>(std::floor(-2000.0 * std::log10((1000 - pan) / 1000.0) + 0.5));
}

CMixer::CMixer(int outputRate) : m_rate(std::max(outputRate, 1)) {}

std::shared_ptr<CMixer::CVoice> CMixer::addVoice(const SoundFormat& format, std::size_t ringBytes) {
    // A voice needs 8 or 16 bits, one or two channels, a positive rate and room for at least one
    // whole frame; anything else gives null.
    if ((format.bits != 8 && format.bits != 16) || format.channels < 1 || format.channels > 2 || format.rate < 1 ||
        ringBytes < static_cast<std::size_t>(format.blockAlign()))
        return nullptr;
    // Uses new because the voice's constructor is private. shared_from_this needs the mixer itself
    // to be owned by a shared_ptr. The voice is listed only after it is fully built.
    std::shared_ptr<CVoice> voice(new CVoice(shared_from_this(), format, ringBytes));
    std::lock_guard lock(m_lock);
    m_voices.push_back(voice.get());
    return voice;
}

void CMixer::mix(int16_t* stereo, std::size_t frames) {
    std::lock_guard lock(m_lock);
    // Most of a story is read in silence: then there is nothing to sum.
    if (std::none_of(m_voices.begin(), m_voices.end(), [](const CVoice* voice) { return voice->m_playing; })) {
        std::fill_n(stereo, frames * 2, int16_t{0});
        return;
    }
    // m_sum is reused between calls, and floats let voices sum past 16 bits before the clamp
    // below.
    m_sum.assign(frames * 2, 0.0f);
    for (CVoice* voice : m_voices)
        if (voice->m_playing) voice->mixInto(m_sum.data(), frames);
    for (std::size_t i = 0; i < frames * 2; ++i)
        stereo[i] = static_cast<int16_t>(std::lrint(std::clamp(m_sum[i], -32768.0f, 32767.0f)));
}

// Relies on declaration order: m_mixer is set before m_step reads its rate, and m_ring before
// m_frames. The ring drops a trailing partial frame and starts silent (128 for unsigned 8-bit, 0
// for 16-bit). For example, 1001 bytes at 4 per frame keep 1000 bytes, or 250 frames, and 22050 Hz
// into 44100 gives m_step 0x80000000, which is 0.5.
CMixer::CVoice::CVoice(std::shared_ptr<CMixer> mixer, const SoundFormat& format, std::size_t ringBytes)
    : m_mixer(std::move(mixer)), m_format(format),
      m_ring(ringBytes - ringBytes % static_cast<std::size_t>(format.blockAlign()), format.bits == 8 ? 128 : 0),
      m_frames(m_ring.size() / static_cast<std::size_t>(format.blockAlign())), m_end(m_frames),
      m_step((static_cast<uint64_t>(format.rate) << 32) / static_cast<uint64_t>(m_mixer->m_rate)) {}

CMixer::CVoice::~CVoice() {
    std::lock_guard lock(m_mixer->m_lock);
    auto& voices = m_mixer->m_voices;
    voices.erase(std::remove(voices.begin(), voices.end(), this), voices.end());
}

void CMixer::CVoice::write(std::size_t offset, const uint8_t* bytes, std::size_t count) {
    // Offsets past the ring are ignored and counts are cut at its end; the copy is locked because
    // mix may be reading the ring.
    if (offset >= m_ring.size()) return;
    count = std::min(count, m_ring.size() - offset);
    std::lock_guard lock(m_mixer->m_lock);
    std::copy(bytes, bytes + count, m_ring.begin() + static_cast<std::ptrdiff_t>(offset));
}

void CMixer::CVoice::start(bool once, std::size_t loopStart, std::size_t end) {
    const auto align = static_cast<std::size_t>(m_format.blockAlign());
    std::lock_guard lock(m_mixer->m_lock);
    m_position = 0;
    m_once = once;
    // Byte offsets round down to whole frames; the end stays between 1 and the ring's frames, and
    // the loop start stays below the end. With 4-byte frames, end 1000 and loopStart 2000 give
    // m_end 250 and m_loopStart 249.
    m_end = std::clamp<std::size_t>(end / align, 1, m_frames);
    m_loopStart = std::min(loopStart / align, m_end - 1);
    m_playing = true;
}

void CMixer::CVoice::halt() {
    std::lock_guard lock(m_mixer->m_lock);
    m_playing = false;
    m_position = 0;
}

bool CMixer::CVoice::playing() const {
    std::lock_guard lock(m_mixer->m_lock);
    return m_playing;
}

std::size_t CMixer::CVoice::cursor() const {
    std::lock_guard lock(m_mixer->m_lock);
    // Only the whole-frame part of the position counts; the fraction is dropped.
    return static_cast<std::size_t>(m_position >> 32) * static_cast<std::size_t>(m_format.blockAlign());
}

void CMixer::CVoice::setLevels(int volume, int pan) {
    const float level = amplitudeOf(volumeToAttenuation(volume));
    const int panAttenuation = panToAttenuation(pan);
    // A pan to one side quietens the other side only.
    const float left = panAttenuation > 0 ? amplitudeOf(-panAttenuation) : 1.0f;
    const float right = panAttenuation < 0 ? amplitudeOf(panAttenuation) : 1.0f;
    std::lock_guard lock(m_mixer->m_lock);
    m_left = level * left;
    m_right = level * right;
}

void CMixer::CVoice::sampleAt(std::size_t frame, float& left, float& right) const {
    const uint8_t* p = m_ring.data() + frame * static_cast<std::size_t>(m_format.blockAlign());
    if (m_format.bits == 8) {
        // Unsigned 8-bit samples are centred on 128 and scaled by 256 to the 16-bit range; mono
        // puts the same value on both sides.
        left = static_cast<float>((p[0] - 128) * 256);
        right = m_format.channels == 2 ? static_cast<float>((p[1] - 128) * 256) : left;
    } else {
        // 16-bit samples are read little-endian.
        left = static_cast<float>(static_cast<int16_t>(p[0] | p[1] << 8));
        right = m_format.channels == 2 ? static_cast<float>(static_cast<int16_t>(p[2] | p[3] << 8)) : left;
    }
}

void CMixer::CVoice::mixInto(float* sum, std::size_t frames) {
    const bool sameRate = m_step == uint64_t{1} << 32;
    for (std::size_t i = 0; i < frames; ++i) {
        std::size_t frame = static_cast<std::size_t>(m_position >> 32);
        if (frame >= m_end) {
            // A voice played once stops mid-buffer and leaves the rest of this call's sum
            // untouched; it is marked not playing, so mix skips it from then on.
            if (m_once) {
                m_playing = false;
                m_position = 0;
                return;
            }
            const std::size_t loopLength = m_end - m_loopStart;
            // Wraps while keeping the overshoot and the fraction: with m_end 250 and m_loopStart
            // 50, frame 252 gives 50 + 2 % 200 = 52.
            frame = m_loopStart + (frame - m_end) % loopLength;
            m_position = (static_cast<uint64_t>(frame) << 32) | (m_position & 0xFFFFFFFFu);
        }
        float left, right;
        sampleAt(frame, left, right);
        if (!sameRate) {
            // Linear interpolation towards the next frame of the stream.
            std::size_t next = frame + 1;
            // At the end the next frame is the loop start, or the last frame itself when played
            // once, so interpolation never reads at or past m_end.
            if (next >= m_end) next = m_once ? frame : m_loopStart;
            float nextLeft, nextRight;
            sampleAt(next, nextLeft, nextRight);
            const float t = static_cast<float>(m_position & 0xFFFFFFFFu) * (1.0f / 4294967296.0f);
            left += (nextLeft - left) * t;
            right += (nextRight - right) * t;
        }
        sum[2 * i] += left * m_left;
        sum[2 * i + 1] += right * m_right;
        m_position += m_step;
    }
}

} // namespace kadrell
