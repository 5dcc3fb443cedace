#pragma once
// A voice that reads text aloud, whatever drives it: the desktop's speech service or a
// synthesiser whose samples go through the engine's mixer.
#include <string>

namespace kadrell {

class ISpeech {
  public:
    virtual ~ISpeech() = default;
    // "speech-dispatcher" or "espeak-ng", for the log.
    virtual std::string name() const = 0;
    // Reads `utf8` after what is being read; `interrupt` silences that first.
    virtual void say(const std::string& utf8, bool interrupt) = 0;
    // Silence, and nothing left to read.
    virtual void stop() = 0;
    // Once a frame, on the frame thread.
    virtual void advanceFrame() {}
};

} // namespace kadrell
