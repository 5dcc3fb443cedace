#pragma once
// The sound output as the engine sees it, whatever library drives it: a device that, on its
// own thread, asks for interleaved 16-bit stereo frames at its sample rate.
#include <cstddef>
#include <cstdint>
#include <functional>

namespace kadrell {

class IAudioDevice {
public:
    using Source = std::function<void(int16_t* stereo, std::size_t frames)>;

    virtual ~IAudioDevice() = default;
    virtual int sampleRate() const = 0;
    // Starts pulling from `source` on the device's thread; stop() (or destruction) waits until
    // the source is no longer called.
    virtual void start(Source source) = 0;
    virtual void stop() = 0;
};

} // namespace kadrell
