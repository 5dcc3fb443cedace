#pragma once
// Runs the mixer on the frame clock where no audio device pulls it (headless runs, or a window
// without a usable device): each frame mixes rate ÷ 60 frames, the remainder carried to the
// next, and hands them to an optional sink such as the --audio-out file.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "media/CMixer.h"

namespace kadrell {

class CFrameClockOutput {
public:
    using Sink = std::function<void(const int16_t* stereo, std::size_t frames)>;
    static constexpr int kFramesPerSecond = 60;

    explicit CFrameClockOutput(std::shared_ptr<CMixer> mixer, Sink sink = {})
        : m_mixer(std::move(mixer)), m_sink(std::move(sink)) {}

    // Mixes the sound of one engine frame; returns how many output frames that was.
    std::size_t advanceFrame();

private:
    std::shared_ptr<CMixer> m_mixer;
    Sink m_sink;
    int m_carry = 0; // rate × frames mod 60
    std::vector<int16_t> m_buffer;
};

} // namespace kadrell
