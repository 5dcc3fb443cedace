#pragma once
// eSpeak NG synthesising into the engine's mixer, so its speech is mixed with the game's sound
// (and lands in a headless run's --audio-out). Text is read a sentence at a time: the first
// one is synthesised when it is asked for, the next while the one before plays, so speech
// starts quickly and no thread is needed; a run on the frame clock repeats exactly.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "media/CMixer.h"
#include "speech/ISpeech.h"

namespace kadrell {

class CEspeakSpeech : public ISpeech {
  public:
    // Null when eSpeak NG or its voice data cannot be loaded. `language` is a language tag
    // such as "ja" or "en-gb"; empty or unknown ones read English.
    static std::unique_ptr<CEspeakSpeech> open(std::shared_ptr<CMixer> mixer, const std::string& language,
                                               std::string& error);
    ~CEspeakSpeech() override;

    std::string name() const override { return "espeak-ng"; }
    void say(const std::string& utf8, bool interrupt) override;
    void stop() override;
    void advanceFrame() override;

    // The language the voice actually reads.
    const std::string& language() const { return m_language; }
    // The samples of one piece of text, mono 16-bit at sampleRate(); for the benchmark.
    std::vector<int16_t> synthesise(const std::string& utf8);
    int sampleRate() const { return m_rate; }

    // `utf8` cut after each sentence's end (。！？!? and full stops before a space, with the
    // closing quotes that follow) and at line breaks; empty pieces dropped.
    static std::vector<std::string> sentences(const std::string& utf8);

  private:
    CEspeakSpeech(std::shared_ptr<CMixer> mixer, int rate, std::string language);
    // Plays the next synthesised sentence once the current one is done, and synthesises the
    // one after it.
    void feed();

    std::shared_ptr<CMixer> m_mixer;
    int m_rate;
    std::string m_language;
    std::deque<std::string> m_waiting;         // sentences not yet synthesised
    std::vector<int16_t> m_next;               // synthesised, waiting to play
    bool m_haveNext = false;
    std::shared_ptr<CMixer::CVoice> m_playing; // the sentence being heard
};

} // namespace kadrell
