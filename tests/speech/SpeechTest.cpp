// eSpeak NG read through the engine's mixer: sound comes out sentence by sentence, a stop
// silences it, an interruption replaces it; the sentence cutting and the language choice.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "media/CMixer.h"
#include "speech/CEspeakSpeech.h"
#include "speech/SpeechLanguage.h"

namespace kadrell {
namespace {

// Pieces cut after a run of sentence marks, so "Wait!?!" stays whole, and the space after a mark
// begins the next piece; "3.14" shows a period with a digit after it cuts nothing; a line break
// cuts too, and empty pieces are dropped.
TEST(SpeechSentences, CutAtSentenceEndsAndLineBreaks) {
    const struct {
        std::string text;
        std::vector<std::string> pieces;
    } cases[] = {
        {"Hello. World!", {"Hello.", " World!"}},
        {"Pi is 3.14 today", {"Pi is 3.14 today"}},
        {"「おはよう。今日は？」ミナは言った。", {"「おはよう。", "今日は？」", "ミナは言った。"}},
        {"Wait!?! Yes", {"Wait!?!", " Yes"}},
        {"one\ntwo\n\n", {"one", "two"}},
        {"\xE3\x80\x80\n  ", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(CEspeakSpeech::sentences(c.text), c.pieces) << c.text;
}

// A setting that isn't blank wins, trimmed, lower-cased and with "_" turned to "-"; only an empty
// one falls back to the character set, where UTF-8 names no language.
TEST(SpeechLanguage, TheSettingElseTheCharacterSet) {
    EXPECT_EQ(speechLanguage("", "SHIFT_JIS"), "ja");
    EXPECT_EQ(speechLanguage("", "UTF-8"), "");
    EXPECT_EQ(speechLanguage("en_GB", "SHIFT_JIS"), "en-gb");
    EXPECT_EQ(speechLanguage(" FR ", "UTF-8"), "fr");
}

class EspeakThroughMixer : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        // Each test gets its own 44100 Hz mixer and an English voice; a failed open stops the test
        // with eSpeak's error text.
        speech = CEspeakSpeech::open(mixer, "en", error);
        ASSERT_TRUE(speech) << error;
    }
    // Runs `frames` frames of 1/60 s; how many samples were loud.
    int loudSamples(int frames) {
        int loud = 0;
        // 44100 / 60 = 735 frames a tick, doubled for the two channels: 1470 samples, and mix is
        // given the frame count 735.
        std::vector<int16_t> out(44100 / 60 * 2);
        for (int i = 0; i < frames; ++i) {
            // Speech is advanced before mixing, so what it queued for this frame is in the same
            // buffer.
            speech->advanceFrame();
            mixer->mix(out.data(), out.size() / 2);
            for (int16_t s : out) loud += std::abs(s) > 1000;
        }
        return loud;
    }

    std::shared_ptr<CMixer> mixer = std::make_shared<CMixer>(44100);
    std::unique_ptr<CEspeakSpeech> speech;
};

TEST_F(EspeakThroughMixer, SpeaksEverySentenceThenFallsSilent) {
    speech->say("Hello there. This is the second sentence.", false);
    // 30 frames are half a second, 120 are two.
    EXPECT_GT(loudSamples(30), 1000) << "the first sentence";
    EXPECT_GT(loudSamples(120), 1000) << "the second one follows";
    EXPECT_EQ(loudSamples(200), 0) << "and then silence";
}

TEST_F(EspeakThroughMixer, StopSilencesAtOnceAndInterruptionReplaces) {
    speech->say("A rather long sentence that would take a good while to read aloud.", false);
    EXPECT_GT(loudSamples(20), 0);
    speech->stop();
    EXPECT_EQ(loudSamples(60), 0);

    speech->say("The first line, which is long enough to be still speaking later.", false);
    // Ten frames leave the first line mid-sentence when the interrupting say arrives.
    loudSamples(10);
    speech->say("Second.", true);
    // Only the short second line is left: it is over well before the first would have been.
    loudSamples(90);
    EXPECT_EQ(loudSamples(60), 0);
}

TEST(EspeakVoices, JapaneseIsReadWithTheJapaneseVoice) {
    std::string error;
    auto speech = CEspeakSpeech::open(std::make_shared<CMixer>(44100), "ja", error);
    ASSERT_TRUE(speech) << error;
    EXPECT_EQ(speech->language(), "ja");
    EXPECT_GT(speech->synthesise("おはよう").size(), 2000u);
    std::string unknownError;
    // An unknown language still opens and falls back to English.
    auto fallback = CEspeakSpeech::open(std::make_shared<CMixer>(44100), "xx-nowhere", unknownError);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->language(), "en");
}

} // namespace
} // namespace kadrell
