// Self-voicing with eSpeak NG through the engine's mixer.
//  - FirstSample: from say() of a page (the moment it is shown) until the mixer has put out the
//    first audible sample of it, counting the synthesis of the first sentence and the voice's
//    leading silence (audio time, at the mixer's pace). Goal: under 150 ms.
//  - WholePage: the CPU spent on a page while it is read (synthesis and mixing), as a share of
//    the time it takes to hear it: "cpu_share" 0.02 means 2 % of one core while speaking.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "media/CMixer.h"
#include "speech/CEspeakSpeech.h"

namespace kadrell {
namespace {

constexpr int kRate = 44100;
constexpr std::size_t kFrameSamples = kRate / 60;

const char* kPages[] = {
    // 0: a line of the demo, kana and a name box
    "ミナ: 「おはよう。今日は丘の上まで歩いてみない？」",
    // 1: an English page of three sentences
    "The lighthouse on the hill has not been lit for years. Nobody climbs up there any more, "
    "the people in town say. But at night, Mina whispers, it shines.",
};
const char* kLanguages[] = {"ja", "en"};

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::unique_ptr<CEspeakSpeech> openVoice(const std::shared_ptr<CMixer>& mixer, int page, benchmark::State& state) {
    std::string error;
    auto speech = CEspeakSpeech::open(mixer, kLanguages[page], error);
    if (!speech) state.SkipWithError(error.c_str());
    return speech;
}

void FirstSample(benchmark::State& state) {
    const int page = static_cast<int>(state.range(0));
    auto mixer = std::make_shared<CMixer>(kRate);
    auto speech = openVoice(mixer, page, state);
    if (!speech) return;
    std::vector<int16_t> out(kFrameSamples * 2);
    double synthMs = 0, silenceMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        speech->say(kPages[page], true);
        synthMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        // The leading silence, in samples of audio.
        std::size_t heard = 0;
        for (bool loud = false; !loud && heard < kRate * 5;) {
            mixer->mix(out.data(), kFrameSamples);
            for (std::size_t i = 0; i < out.size() && !loud; i += 2, ++heard) loud = std::abs(out[i]) > 300;
        }
        silenceMs += 1000.0 * static_cast<double>(heard) / kRate;
        speech->stop();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["synth_ms"] = synthMs / n;
    state.counters["silence_ms"] = silenceMs / n;
    state.counters["first_sample_ms"] = (synthMs + silenceMs) / n;
}
BENCHMARK(FirstSample)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void WholePage(benchmark::State& state) {
    const int page = static_cast<int>(state.range(0));
    auto mixer = std::make_shared<CMixer>(kRate);
    auto speech = openVoice(mixer, page, state);
    if (!speech) return;
    std::vector<int16_t> out(kFrameSamples * 2);
    double cpu = 0, heard = 0;
    for (auto _ : state) {
        const double start = cpuSeconds();
        speech->say(kPages[page], true);
        // Frames until three in a row are silent after the voice has been heard.
        int frames = 0, quiet = 0;
        bool spoke = false;
        for (; frames < 60 * 30 && (!spoke || quiet < 30); ++frames) {
            speech->advanceFrame();
            mixer->mix(out.data(), kFrameSamples);
            bool loud = false;
            for (int16_t s : out) loud |= std::abs(s) > 300;
            spoke |= loud;
            quiet = loud ? 0 : quiet + 1;
        }
        cpu += cpuSeconds() - start;
        heard += static_cast<double>(frames - quiet) / 60.0;
    }
    state.counters["audio_s"] = heard / static_cast<double>(state.iterations());
    state.counters["cpu_share"] = cpu / heard;
}
BENCHMARK(WholePage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
} // namespace kadrell

BENCHMARK_MAIN();
