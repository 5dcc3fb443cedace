/*
 * Speaks text through eSpeak NG by cutting it into sentences, queueing them, synthesising each
 * into a sample vector and playing it as a mixer voice. The process-wide synthesiser starts once
 * in synchronous mode, and its callback appends samples to the vector handed through
 * espeak_Synth's user data. say queues sentences, and feed, called again by each advanceFrame,
 * starts the next ready sentence once the previous voice has stopped, synthesising one sentence
 * ahead. stop drops everything queued and playing.
 */
#include "speech/CEspeakSpeech.h"

#include <espeak-ng/speak_lib.h>

#include <cstring>
#include <mutex>

namespace kadrell {

namespace {

// The samples of one espeak_Synth call.
int collectSamples(short* samples, int count, espeak_EVENT* events) {
    // Callbacks without samples or without a vector as user data are ignored.
    if (samples && count > 0 && events && events->user_data) {
        auto& out = *static_cast<std::vector<int16_t>*>(events->user_data);
        out.insert(out.end(), samples, samples + count);
    }
    return 0; // go on
}

// eSpeak NG keeps one synthesiser for the whole process: it is started once and every reader
// shares it, choosing its voice before each piece it reads.
int startEspeak(std::string& error) {
    static std::once_flag once;
    static int rate = 0;
    std::call_once(once, [] {
        // A failed start leaves rate at zero or below for good, so each later open fails at once
        // with the same error.
        rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
        if (rate > 0) espeak_SetSynthCallback(collectSamples);
    });
    if (rate <= 0) error = "eSpeak NG could not start (is espeak-ng-data installed?)";
    return rate;
}

bool selectVoice(const std::string& language) {
    espeak_VOICE wanted;
    // Zeroing leaves every voice property except the language unset.
    std::memset(&wanted, 0, sizeof wanted);
    wanted.languages = language.c_str();
    return espeak_SetVoiceByProperties(&wanted) == EE_OK;
}

// UTF-8 sequences that end a sentence; the closing marks that still belong to it.
constexpr const char* kSentenceEnds[] = {"。", "！", "？", "!", "?", "…"};
constexpr const char* kClosings[] = {"」", "』", "）", "”", ")", "\"", "'"};

// Returns the byte length of the first listed item found at `at`, or 0 when none matches.
std::size_t matchAny(const std::string& text, std::size_t at, const auto& list) {
    for (const char* item : list) {
        const std::size_t length = std::strlen(item);
        if (text.compare(at, length, item) == 0) return length;
    }
    return 0;
}

// Nothing but spaces, ASCII or ideographic.
bool blank(const std::string& piece) {
    for (std::size_t at = 0; at < piece.size();) {
        if (piece.compare(at, 3, "\xE3\x80\x80") == 0)
            at += 3;
        else if (piece[at] == ' ' || piece[at] == '\t' || piece[at] == '\r')
            ++at;
        else
            return false;
    }
    return true;
}

} // namespace

std::vector<std::string> CEspeakSpeech::sentences(const std::string& utf8) {
    std::vector<std::string> pieces;
    std::string current;
    // cut drops pieces made only of spaces, so a space after a sentence's end never becomes a
    // piece of its own.
    auto cut = [&] {
        if (!blank(current)) pieces.push_back(current);
        current.clear();
    };
    for (std::size_t at = 0; at < utf8.size();) {
        if (utf8[at] == '\n') {
            cut();
            ++at;
            continue;
        }
        std::size_t end = matchAny(utf8, at, kSentenceEnds);
        // A full stop ends a sentence before a space or the end, not inside "3.14" or "e.g".
        if (!end && utf8[at] == '.' && (at + 1 == utf8.size() || utf8[at + 1] == ' ')) end = 1;
        if (!end) {
            current += utf8[at++];
            continue;
        }
        current.append(utf8, at, end);
        at += end;
        // A run of ends such as "?!" stays in one sentence, followed by any closing marks, so
        // `Why?!")` is cut after the parenthesis.
        while (std::size_t more = matchAny(utf8, at, kSentenceEnds)) {
            current.append(utf8, at, more);
            at += more;
        }
        while (std::size_t closing = matchAny(utf8, at, kClosings)) {
            current.append(utf8, at, closing);
            at += closing;
        }
        cut();
    }
    cut();
    return pieces;
}

std::unique_ptr<CEspeakSpeech> CEspeakSpeech::open(std::shared_ptr<CMixer> mixer, const std::string& language,
                                                   std::string& error) {
    const int rate = startEspeak(error);
    if (rate <= 0) return nullptr;
    // An empty language goes straight to English, and `chosen` records the voice actually set,
    // which is what language() reports.
    std::string chosen = language.empty() ? "en" : language;
    if (!selectVoice(chosen)) {
        chosen = "en";
        if (!selectVoice(chosen)) {
            error = "eSpeak NG has no voice for \"" + language + "\" nor English";
            return nullptr;
        }
    }
    // Built with new because the constructor is private.
    return std::unique_ptr<CEspeakSpeech>(new CEspeakSpeech(std::move(mixer), rate, chosen));
}

CEspeakSpeech::CEspeakSpeech(std::shared_ptr<CMixer> mixer, int rate, std::string language)
    : m_mixer(std::move(mixer)), m_rate(rate), m_language(std::move(language)) {}

CEspeakSpeech::~CEspeakSpeech() { stop(); }

std::vector<int16_t> CEspeakSpeech::synthesise(const std::string& utf8) {
    std::vector<int16_t> samples;
    // The voice is chosen again each time because another reader may have set its own on the
    // shared synthesiser.
    selectVoice(m_language);
    // The size counts the terminating zero byte. In synchronous mode, all samples are in `samples`
    // once the call returns.
    espeak_Synth(utf8.c_str(), utf8.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &samples);
    return samples;
}

void CEspeakSpeech::say(const std::string& utf8, bool interrupt) {
    if (interrupt) stop();
    for (std::string& sentence : sentences(utf8)) m_waiting.push_back(std::move(sentence));
    feed();
}

void CEspeakSpeech::stop() {
    // Halting the voice silences it at once, and the sentence already synthesised ahead is dropped
    // along with the queue.
    if (m_playing) m_playing->halt();
    m_playing.reset();
    m_waiting.clear();
    m_next.clear();
    m_haveNext = false;
}

void CEspeakSpeech::advanceFrame() { feed(); }

void CEspeakSpeech::feed() {
    // Sentences that give no sound (only punctuation) are passed over at once.
    if (m_playing && m_playing->playing() && !m_haveNext && !m_waiting.empty()) {
        m_next = synthesise(m_waiting.front());
        m_waiting.pop_front();
        m_haveNext = true;
    }
    for (;;) {
        if (!m_haveNext && !m_waiting.empty()) {
            m_next = synthesise(m_waiting.front());
            m_waiting.pop_front();
            m_haveNext = true;
        }
        if (!m_haveNext || (m_playing && m_playing->playing())) return;
        std::vector<int16_t> samples = std::move(m_next);
        m_next.clear();
        m_haveNext = false;
        m_playing.reset();
        if (samples.empty()) continue;
        const SoundFormat format{m_rate, 16, 1};
        // The buffer is sized in bytes, two per mono 16-bit sample. If no voice can be added, the
        // sentence is dropped and feeding stops until the next call.
        m_playing = m_mixer->addVoice(format, samples.size() * sizeof(int16_t));
        if (!m_playing) return;
        m_playing->write(0, reinterpret_cast<const uint8_t*>(samples.data()), samples.size() * sizeof(int16_t));
        m_playing->start(true);
        return; // the next sentence is synthesised in the next frame, while this one plays
    }
}

} // namespace kadrell
