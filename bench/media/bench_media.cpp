// Sound: the mixer's share of a core while music and eight effect channels play at 44.1 kHz,
// and the frame thread's refill cost per frame for the same scene. The scene mixes formats as
// games do: stereo 44.1 kHz music, effects at 44.1 kHz stereo and 22.05 kHz mono (resampled).
// The music and the 44.1 kHz effects are Ogg Vorbis from the freedesktop sound theme when it is
// installed, so the refill includes real decoding; otherwise WAV.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "data/file/CFile.h"
#include "media/CFrameClockOutput.h"
#include "media/CMixer.h"
#include "media/CSoundLoaders.h"
#include "media/CSoundPlayer.h"

using namespace kadrell;

namespace {

constexpr int kRate = 44100;

void writeWave(const std::filesystem::path& path, int rate, int channels, std::size_t frames) {
    std::vector<int16_t> samples;
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples.push_back(static_cast<int16_t>(8000 * std::sin(0.03 * static_cast<double>(i) + c)));
    const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2), align = static_cast<uint32_t>(channels * 2);
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(static_cast<uint16_t>(channels));
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate) * align);
    u16(static_cast<uint16_t>(align));
    u16(16);
    out.write("data", 4);
    u32(bytes);
    out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

// One BGM and eight SE channels, all looping, on one mixer driven by the frame clock.
struct Scene {
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "kadrell-bench-media";
    uint32_t now = 1000;
    std::shared_ptr<CMixer> mixer = std::make_shared<CMixer>(kRate);
    std::vector<std::unique_ptr<CSoundPlayer>> players;
    bool vorbis = false;

    Scene() {
        std::filesystem::create_directories(folder);
        const std::filesystem::path theme = "/usr/share/sounds/freedesktop/stereo";
        vorbis = std::filesystem::exists(theme / "complete.oga") && std::filesystem::exists(theme / "bell.oga");
        if (vorbis) {
            std::filesystem::copy_file(theme / "complete.oga", folder / "music.ogg",
                                       std::filesystem::copy_options::overwrite_existing);
            std::filesystem::copy_file(theme / "bell.oga", folder / "effect.ogg",
                                       std::filesystem::copy_options::overwrite_existing);
        } else {
            writeWave(folder / "music.wav", kRate, 2, kRate * 3);
            writeWave(folder / "effect.wav", kRate, 2, kRate / 2);
        }
        writeWave(folder / "mono.wav", kRate / 2, 1, kRate / 4);
        CSoundLoaders loaders(std::make_shared<CFileFactory>());
        const std::string ext = vorbis ? ".ogg" : ".wav";
        add(loaders, folder / ("music" + ext), 1000);
        for (int i = 0; i < 8; ++i) add(loaders, folder / (i % 2 ? "mono.wav" : "effect" + ext), 600);
    }
    ~Scene() {
        players.clear();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    void add(const CSoundLoaders& loaders, const std::filesystem::path& file, int volume) {
        auto player = std::make_unique<CSoundPlayer>(mixer, [this] { return now; });
        if (player->init(loaders.load(file.string()), 0) || player->play(true)) std::abort();
        player->setVolume(volume);
        players.push_back(std::move(player));
    }
    void refill() {
        for (auto& player : players) player->update();
    }
};

// Mixing one second of output in device-sized pulls; the time per iteration over one second
// is the share of a core the audio thread takes.
void BM_MixOneSecondNineChannels(benchmark::State& state) {
    Scene scene;
    std::vector<int16_t> out(2 * 1024);
    std::size_t frames = 0;
    for (auto _ : state) {
        for (int done = 0; done < kRate; done += 1024) {
            scene.mixer->mix(out.data(), 1024);
            // Keep the rings fresh as the frame thread would, outside the mixer's time.
            frames += 1024;
            if (frames >= 735) {
                state.PauseTiming();
                scene.refill();
                frames = 0;
                state.ResumeTiming();
            }
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.counters["vorbis"] = scene.vorbis;
}
BENCHMARK(BM_MixOneSecondNineChannels)->Unit(benchmark::kMillisecond);

// The frame thread's share: one frame's refill of all nine players (most frames refill
// nothing; every two seconds each player decodes a new half), averaged over many frames.
void BM_RefillPerFrame(benchmark::State& state) {
    Scene scene;
    CFrameClockOutput output(scene.mixer);
    for (auto _ : state) {
        scene.refill();
        state.PauseTiming();
        output.advanceFrame();
        scene.now += 16;
        state.ResumeTiming();
    }
    state.counters["vorbis"] = scene.vorbis;
}
BENCHMARK(BM_RefillPerFrame)->Unit(benchmark::kMicrosecond)->Iterations(3600);

} // namespace

BENCHMARK_MAIN();
