#pragma once
// Sums the players' streams into interleaved 16-bit stereo at the output's rate. Each player
// owns a voice: a ring of PCM bytes in its sound's own format that the frame thread refills and
// the mixer reads, on the audio thread, at a cursor the player asks for. The mixer resamples
// any source rate to its own, applies each voice's level and pan and clips the sum.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace kadrell {

struct SoundFormat {
    int rate = 44100;
    int bits = 16; // 8 (unsigned) or 16 (signed)
    int channels = 2;
    int blockAlign() const { return channels * bits / 8; }
};

// Volume 0–1000 as attenuation in hundredths of a decibel (1000 → 0, 500 → −602, 0 → −10000).
int volumeToAttenuation(int volume);
// Pan −1000…1000 as the attenuation of the far channel's side, in hundredths of a decibel with
// its sign: negative quietens the right channel, positive the left.
int panToAttenuation(int pan);

class CMixer : public std::enable_shared_from_this<CMixer> {
public:
    class CVoice {
    public:
        ~CVoice();
        CVoice(const CVoice&) = delete;
        CVoice& operator=(const CVoice&) = delete;

        std::size_t ringBytes() const { return m_ring.size(); }
        const SoundFormat& format() const { return m_format; }
        // Copies PCM into the ring at a byte offset (clipped to the ring).
        void write(std::size_t offset, const uint8_t* bytes, std::size_t count);
        // Plays the ring from its start up to `end` (byte offsets): round and round, each round
        // after the first starting at `loopStart`, or once through and then stops.
        void start(bool once, std::size_t loopStart = 0, std::size_t end = std::numeric_limits<std::size_t>::max());
        void halt();
        bool playing() const;
        // The byte offset the mixer reads next.
        std::size_t cursor() const;
        // Volume and pan on their script scales.
        void setLevels(int volume, int pan);

    private:
        friend class CMixer;
        CVoice(std::shared_ptr<CMixer> mixer, const SoundFormat& format, std::size_t ringBytes);
        void mixInto(float* sum, std::size_t frames); // under the mixer's lock
        void sampleAt(std::size_t frame, float& left, float& right) const;

        std::shared_ptr<CMixer> m_mixer;
        SoundFormat m_format;
        std::vector<uint8_t> m_ring;
        std::size_t m_frames;           // whole sample frames in the ring
        std::size_t m_end;              // frames played before looping or stopping
        uint64_t m_position = 0;        // in ring frames, 32.32 fixed point
        uint64_t m_step;                // ring frames per output frame, 32.32
        std::size_t m_loopStart = 0;    // in frames
        bool m_playing = false, m_once = false;
        float m_left = 1, m_right = 1;
    };

    explicit CMixer(int outputRate);
    int outputRate() const { return m_rate; }

    // A voice for a sound of this format; null when the format cannot be played.
    std::shared_ptr<CVoice> addVoice(const SoundFormat& format, std::size_t ringBytes);
    // Audio thread: the next `frames` output frames (two samples each).
    void mix(int16_t* stereo, std::size_t frames);

private:
    int m_rate;
    mutable std::mutex m_lock;
    std::vector<CVoice*> m_voices;
    std::vector<float> m_sum;
};

} // namespace kadrell
