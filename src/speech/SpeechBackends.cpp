/*
 * Picks the speech back-end. Desktop tries Speech Dispatcher first and falls back to eSpeak NG
 * through the mixer; Headless goes straight to eSpeak NG. report gathers each failure before the
 * outcome.
 */
#include "speech/SpeechBackends.h"

#include "media/CMixer.h"

#ifdef KADRELL_SPEECH_BACKENDS
#include "speech/CEspeakSpeech.h"
#include "speech/CSpeechDispatcher.h"
#endif

namespace kadrell {

std::unique_ptr<ISpeech> openSpeech(SpeechChoice choice, std::shared_ptr<CMixer> mixer,
                                    const std::string& language, std::string& report) {
#ifdef KADRELL_SPEECH_BACKENDS
    std::string dispatcherError;
    if (choice == SpeechChoice::Desktop) {
        if (auto dispatcher = CSpeechDispatcher::open(language, dispatcherError)) {
            report = "self-voicing speaks through Speech Dispatcher";
            return dispatcher;
        }
        // Kept as a prefix, so the report still names the failure when eSpeak NG succeeds, e.g.
        // "Speech Dispatcher: ...; self-voicing speaks through eSpeak NG in "ja"".
        dispatcherError = "Speech Dispatcher: " + dispatcherError + "; ";
    }
    std::string espeakError;
    if (auto espeak = CEspeakSpeech::open(std::move(mixer), language, espeakError)) {
        report = dispatcherError + "self-voicing speaks through eSpeak NG in \"" + espeak->language() + "\"";
        return espeak;
    }
    report = dispatcherError + espeakError + "; self-voicing is silent";
    return nullptr;
#else
    (void)choice;
    (void)mixer;
    (void)language;
    report = "this build has no speech; self-voicing is silent";
    return nullptr;
#endif
}

} // namespace kadrell
