#pragma once
// A player on the engine's mixer. Streaming keeps a ring of two halves of `buffer`
// milliseconds: whenever the mixer's cursor has left the half written next, that half is
// refilled from the sound. A sound played once is padded with silence, and its finish callback
// comes two refills after the end, once the padded tail has been heard. With buffer -1 the
// whole sound sits in the ring and nothing streams.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "media/CMixer.h"
#include "media/ISoundPlayer.h"

namespace kadrell {

class CSoundPlayer : public ISoundPlayer {
public:
    // Endless silence: 44,100 Hz, 16-bit stereo, one second long, read as zeros for ever.
    class CSilence : public ISound {
    public:
        bool open(std::shared_ptr<CFile>) override { return false; }
        bool loadIntoMemory() override { return false; }
        int64_t read(void* buffer, std::size_t bytes) override;
        void rewind() override {}
        int sampleRate() const override { return 44100; }
        int bitsPerSample() const override { return 16; }
        int channels() const override { return 2; }
        uint64_t dataLength() const override { return 176400; }
        uint64_t continuationLength() const override { return 0; }
    };

    using Clock = std::function<uint32_t()>;
    // The longest ring half a script may ask for, and the largest sound kept whole: beyond
    // them a bad attribute or file would only eat memory.
    static constexpr int kMaxBufferMs = 60000;
    static constexpr uint64_t kMaxWholeBytes = 256u << 20;

    CSoundPlayer(std::shared_ptr<CMixer> mixer, Clock clock);

    bool init(std::shared_ptr<ISound> sound, int buffer) override;
    void release() override;
    void update() override;
    bool play(bool loop) override { return playFrom(loop, 0); }
    bool playFrom(bool loop, uint32_t milliseconds) override;
    void stop() override;
    State state() const override { return m_state; }
    uint32_t startTime() const override { return m_state == Stopped ? 0 : m_startTime; }
    int volume() const override { return m_volume; }
    int pan() const override { return m_pan; }
    const FinishCallback& finishCallback() const override { return m_finish; }
    void setVolume(int volume) override;
    void setPan(int pan) override;
    void setFinishCallback(FinishCallback callback) override { m_finish = std::move(callback); }
    void clearFinishCallback() override { m_finish = nullptr; }

    bool wholeMode() const { return m_whole; }
    std::size_t halfBytes() const { return m_half; }

private:
    enum class FillResult { Full, Ended, Error };
    // Reads the sound into one part of the ring, padding with silence after its end.
    FillResult fill(std::size_t offset, std::size_t bytes, bool loop);
    void finish();
    // Reads past the first `milliseconds` of a loop; false when the sound cannot be read.
    bool skipLoop(uint32_t milliseconds);

    std::shared_ptr<CMixer> m_mixer;
    Clock m_clock;
    std::shared_ptr<ISound> m_sound;
    std::shared_ptr<CMixer::CVoice> m_voice;
    std::vector<uint8_t> m_scratch;
    std::size_t m_half = 0;
    std::size_t m_filled = 0; // sound bytes the last fill read
    bool m_whole = false;
    bool m_refillSecond = true; // the half written next
    int m_countdown = 0;        // refills until a once-played sound's tail has been heard
    State m_state = Stopped;
    uint32_t m_startTime = 0;
    int m_volume = 1000, m_pan = 0;
    FinishCallback m_finish;
};

// Makes players on one mixer, reading the engine's frame clock.
class CSoundPlayerFactory {
public:
    CSoundPlayerFactory(std::shared_ptr<CMixer> mixer, CSoundPlayer::Clock clock)
        : m_mixer(std::move(mixer)), m_clock(std::move(clock)) {}
    std::unique_ptr<ISoundPlayer> make() const { return std::make_unique<CSoundPlayer>(m_mixer, m_clock); }

private:
    std::shared_ptr<CMixer> m_mixer;
    CSoundPlayer::Clock m_clock;
};

} // namespace kadrell
