#pragma once
// The audio device on SDL2.
#include <memory>
#include <string>

#include "platform/AudioDevice.h"

namespace kadrell {

// Opens the default output at 44,100 Hz if it can (SDL may give another rate); null with
// `error` set when no device can be opened.
std::unique_ptr<IAudioDevice> openSdlAudioDevice(std::string& error);

} // namespace kadrell
