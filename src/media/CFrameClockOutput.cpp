/*
 * Adds the carried remainder to the rate before dividing by 60, so at 22050 Hz one frame gives 367
 * (carry 30) and the next gives 368 (carry 0).
 */
#include "media/CFrameClockOutput.h"

namespace kadrell {

std::size_t CFrameClockOutput::advanceFrame() {
    const int total = m_mixer->outputRate() + m_carry;
    const auto frames = static_cast<std::size_t>(total / kFramesPerSecond);
    m_carry = total % kFramesPerSecond;
    m_buffer.resize(frames * 2);
    m_mixer->mix(m_buffer.data(), frames);
    if (m_sink) m_sink(m_buffer.data(), frames);
    return frames;
}

} // namespace kadrell
