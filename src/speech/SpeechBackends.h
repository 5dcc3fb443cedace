#pragma once
// Chooses how the game is read aloud.
#include <memory>
#include <string>

#include "speech/ISpeech.h"

namespace kadrell {

class CMixer;

enum class SpeechChoice {
    Desktop,  // Speech Dispatcher when its service answers, else eSpeak NG through the mixer
    Headless, // eSpeak NG through the mixer only, so a run repeats exactly
};

// Null when nothing can speak; `report` says what was chosen or why nothing was.
std::unique_ptr<ISpeech> openSpeech(SpeechChoice choice, std::shared_ptr<CMixer> mixer,
                                    const std::string& language, std::string& report);

} // namespace kadrell
