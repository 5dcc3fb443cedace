#pragma once
// One output stream of a sound: refilled every frame on the frame thread, mixed on the audio
// thread.
#include <cstdint>
#include <functional>
#include <memory>

#include "media/ISound.h"

namespace kadrell {

class ISoundPlayer {
public:
    using FinishCallback = std::function<void()>;
    enum State : int { Stopped = 0, PlayingOnce = 1, PlayingLooped = 2 };

    virtual ~ISoundPlayer() = default;
    // `buffer`: milliseconds per ring half (below 1: two seconds; -1: the whole sound at once).
    // True on failure.
    virtual bool init(std::shared_ptr<ISound> sound, int buffer) = 0;
    virtual void release() = 0;
    virtual void update() = 0;
    virtual bool play(bool loop) = 0; // true on failure
    // A loop played from `milliseconds` into it, as if it had been playing that long (the
    // music of a page gone back to). Played from its start where that cannot be done.
    virtual bool playFrom(bool loop, uint32_t milliseconds) = 0;
    virtual void stop() = 0;
    virtual State state() const = 0;
    // The frame clock (ms) when play last started; 0 while stopped.
    virtual uint32_t startTime() const = 0;
    virtual int volume() const = 0;
    virtual int pan() const = 0;
    virtual const FinishCallback& finishCallback() const = 0;
    virtual void setVolume(int volume) = 0; // 0–1000
    virtual void setPan(int pan) = 0;       // −1000–1000
    virtual void setFinishCallback(FinishCallback callback) = 0;
    virtual void clearFinishCallback() = 0;
};

} // namespace kadrell
