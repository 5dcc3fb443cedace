#include "media/CSoundPlayer.h"

#include <algorithm>
#include <cstring>

namespace kadrell {

int64_t CSoundPlayer::CSilence::read(void* buffer, std::size_t bytes) {
    bytes -= bytes % 4;
    std::memset(buffer, 0, bytes);
    return static_cast<int64_t>(bytes);
}

CSoundPlayer::CSoundPlayer(std::shared_ptr<CMixer> mixer, Clock clock)
    : m_mixer(std::move(mixer)), m_clock(std::move(clock)) {}

bool CSoundPlayer::init(std::shared_ptr<ISound> sound, int buffer) {
    release();
    if (!sound || !m_mixer) return true;
    const SoundFormat format{sound->sampleRate(), sound->bitsPerSample(), sound->channels()};
    const auto align = static_cast<uint64_t>(format.blockAlign());
    const uint64_t perSecond = sound->bytesPerSecond();
    if (align == 0 || perSecond == 0) return true;
    const uint64_t whole = sound->dataLength() + sound->continuationLength();
    // A sound too large to hold whole streams instead of failing.
    m_whole = buffer == -1 && whole >= align && whole <= kMaxWholeBytes;
    uint64_t ring;
    if (m_whole) {
        ring = whole;
    } else {
        const uint64_t half = buffer < 1 ? 2 * perSecond : std::min(buffer, kMaxBufferMs) * perSecond / 1000;
        m_half = static_cast<std::size_t>(std::max(half - half % align, align));
        ring = 2 * m_half;
    }
    m_voice = m_mixer->addVoice(format, static_cast<std::size_t>(ring));
    if (!m_voice) return true;
    m_sound = std::move(sound);
    m_voice->setLevels(m_volume, m_pan);
    return false;
}

void CSoundPlayer::release() {
    stop();
    m_voice.reset();
    m_sound.reset();
    m_scratch = {};
}

CSoundPlayer::FillResult CSoundPlayer::fill(std::size_t offset, std::size_t bytes, bool loop) {
    m_scratch.resize(bytes);
    const uint8_t silence = m_sound->bitsPerSample() == 8 ? 128 : 0;
    std::size_t done = 0;
    FillResult result = FillResult::Full;
    bool rewound = false;
    while (done < bytes) {
        const int64_t n = m_sound->read(m_scratch.data() + done, bytes - done);
        if (n < 0) return FillResult::Error;
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            rewound = false;
            continue;
        }
        // A loop starts over; an empty sound (nothing even after a rewind) pads like an end.
        if (!loop || rewound) {
            result = FillResult::Ended;
            break;
        }
        m_sound->rewind();
        rewound = true;
    }
    std::fill(m_scratch.begin() + static_cast<std::ptrdiff_t>(done), m_scratch.end(), silence);
    m_voice->write(offset, m_scratch.data(), bytes);
    m_filled = done;
    return result;
}

bool CSoundPlayer::skipLoop(uint32_t milliseconds) {
    const uint64_t align = static_cast<uint64_t>(m_sound->blockAlign());
    uint64_t bytes = uint64_t{milliseconds} * m_sound->bytesPerSecond() / 1000;
    // The first pass is the intro and the loop part, then the loop part comes round (the
    // whole sound when it has none): only the place within a round counts.
    const uint64_t intro = m_sound->dataLength(), part = m_sound->continuationLength();
    const uint64_t round = part > 0 ? part : intro;
    if (round >= align && bytes >= intro + part) bytes = intro + part - round + (bytes - (intro + part - round)) % round;
    bytes -= bytes % align;
    m_scratch.resize(std::max<std::size_t>(m_half, 4096));
    bool rewound = false;
    while (bytes > 0) {
        const int64_t n = m_sound->read(m_scratch.data(), static_cast<std::size_t>(
                                                              std::min<uint64_t>(bytes, m_scratch.size())));
        if (n < 0) return false;
        if (n > 0) {
            bytes -= static_cast<uint64_t>(n);
            rewound = false;
            continue;
        }
        if (rewound) break; // an empty sound
        m_sound->rewind();
        rewound = true;
    }
    return true;
}

bool CSoundPlayer::playFrom(bool loop, uint32_t milliseconds) {
    if (!m_voice) return true;
    stop();
    m_sound->rewind();
    m_countdown = 0;
    // A sound held whole plays from the ring's start; only a streamed loop can start inside.
    if (!loop || m_whole || !skipLoop(milliseconds)) {
        m_sound->rewind();
        milliseconds = 0;
    }
    if (m_whole) {
        const std::size_t ring = m_voice->ringBytes();
        // Only the ring's first pass is read: a loop of an "_a"/"_b" pair goes back to where
        // the "_b" part starts, so the intro is heard once here too.
        if (fill(0, ring, false) == FillResult::Error) return true;
        const bool fromStart = m_filled == ring;
        const std::size_t loopStart = loop && fromStart ? static_cast<std::size_t>(m_sound->dataLength()) % ring : 0;
        m_voice->start(!loop, loop && m_sound->continuationLength() > 0 ? loopStart : 0, m_filled);
    } else {
        const FillResult result = fill(0, m_half, loop);
        if (result == FillResult::Error) return true;
        if (result == FillResult::Ended && !loop) m_countdown = 2;
        m_refillSecond = true;
        m_voice->start(false);
    }
    m_state = loop ? PlayingLooped : PlayingOnce;
    m_startTime = (m_clock ? m_clock() : 0) - milliseconds;
    return false;
}

void CSoundPlayer::stop() {
    if (m_state == Stopped) return;
    m_state = Stopped;
    m_startTime = 0;
    m_countdown = 0;
    if (m_voice) m_voice->halt();
}

void CSoundPlayer::finish() {
    const FinishCallback callback = m_finish;
    stop();
    // Last: the callback may run a script that lets this player go.
    if (callback) callback();
}

void CSoundPlayer::update() {
    if (m_state == Stopped || !m_voice) return;
    if (m_whole) {
        if (m_state == PlayingOnce && !m_voice->playing()) finish();
        return;
    }
    const std::size_t cursor = m_voice->cursor();
    const bool left = m_refillSecond ? cursor < m_half : cursor >= m_half;
    if (!left) return;
    const FillResult result = fill(m_refillSecond ? m_half : 0, m_half, m_state == PlayingLooped);
    if (result == FillResult::Error) {
        stop();
        return;
    }
    if (result == FillResult::Ended && m_state == PlayingOnce) {
        if (m_countdown == 0) {
            m_countdown = 2;
        } else if (--m_countdown == 0) {
            finish();
            return;
        }
    }
    m_refillSecond = !m_refillSecond;
}

void CSoundPlayer::setVolume(int volume) {
    m_volume = std::clamp(volume, 0, 1000);
    if (m_voice) m_voice->setLevels(m_volume, m_pan);
}

void CSoundPlayer::setPan(int pan) {
    m_pan = std::clamp(pan, -1000, 1000);
    if (m_voice) m_voice->setLevels(m_volume, m_pan);
}

} // namespace kadrell
