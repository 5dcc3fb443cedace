// The frame-time cost of an HTTP download: a 10 MB body fetched from a local server by the
// httpget tag while the stage draws every frame, over plain HTTP and over https (a local TLS
// server with a certificate from a test authority made for the run), against the same frames
// with no download. Counters in milliseconds: the longest and the mean frame (engine step plus
// drawing), the longest engine step, in which the request is polled, and the engine step's
// processor time: its longest, its mean per frame and its total over the download. Each
// counter is the last run's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "app/CEngineGraphics.h"
#include "GameFolder.h"
#include "app/EngineTags.h"
#include "core/CDynamicVariables.h"
#include "input/CScriptedInputDevice.h"
#include "net/TestHttpServer.h"
#include "script/CKadrell.h"

using namespace kadrell;
namespace fs = std::filesystem;

namespace {

using bench::GameFolder;

constexpr int kBodyBytes = 10 * 1024 * 1024;

// A screen of layers drawn every frame: a full background and a translucent turned panel.
const std::string kScene = "[lyc id=bg width=800 height=600 color=336699]\n"
                           "[lyc id=panel width=600 height=400 color=FF8000]\n"
                           "[lyprop id=panel left=100 top=100 alpha=160 rotate=15]\n"
                           "[trans type=1 time=1]\n";

struct NoHost : IEngineHost {};

class FrameWindow : public IRenderWindow {
public:
    TRect<int> getClientRect() const override { return {0, 0, 800, 600}; }
};


double threadCpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct FrameTimes {
    double longestFrame = 0; // engine step and drawing, milliseconds
    double longestStep = 0;  // the engine step alone: where the network is polled
    double longestStepCpu = 0; // the same in this thread's processor time, which other
                               // programs on a busy machine cannot stretch
    double meanFrame = 0;
    double totalStepCpu = 0; // the engine steps' processor time over the whole run
    int frames = 0;
};

// Runs frames until the game ends, timing each one after the first (which boots the scene);
// false when the game did not end as it should.
bool runFrames(const std::string& script, FrameTimes& times) {
    GameFolder folder(script);
    CScriptedInputDevice device;
    NoHost host;
    CKadrell engine(device, device, host, 1);
    bindSubsystemTags(engine);
    FrameWindow window;
    CEngineGraphics graphics(engine, window);
    if (graphics.init() || engine.reset(false)) return false;
    times = {};
    double total = 0;
    uint32_t now = 1000;
    for (int frame = 0; engine.status() != CKadrell::Exit && frame < 100000; ++frame) {
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        const double cpuStart = threadCpuMs();
        engine.frame(now += 16);
        const double cpuStep = threadCpuMs() - cpuStart;
        const auto stepped = Clock::now();
        graphics.draw();
        const auto drawn = Clock::now();
        if (frame == 0) continue;
        const double step = std::chrono::duration<double, std::milli>(stepped - start).count();
        const double whole = std::chrono::duration<double, std::milli>(drawn - start).count();
        times.longestStep = std::max(times.longestStep, step);
        times.longestStepCpu = std::max(times.longestStepCpu, cpuStep);
        times.totalStepCpu += cpuStep;
        times.longestFrame = std::max(times.longestFrame, whole);
        total += whole;
        ++times.frames;
    }
    times.meanFrame = times.frames ? total / times.frames : 0;
    return engine.status() == CKadrell::Exit && (script.find("httpget") == std::string::npos ||
                                                 engine.variables().GetInt("f.code") == 200);
}

void report(benchmark::State& state, const FrameTimes& times) {
    state.counters["longest_frame_ms"] = times.longestFrame;
    state.counters["longest_step_ms"] = times.longestStep;
    state.counters["longest_step_cpu_ms"] = times.longestStepCpu;
    state.counters["mean_frame_ms"] = times.meanFrame;
    state.counters["mean_step_cpu_ms"] = times.frames ? times.totalStepCpu / times.frames : 0;
    state.counters["total_step_cpu_ms"] = times.totalStepCpu;
    state.counters["frames"] = times.frames;
}

void DownloadTenMegabytesWhileDrawing(benchmark::State& state, bool toFile, bool secure) {
    // Trusted through SSL_CERT_FILE for as long as the run lasts.
    std::optional<test::TestAuthority> authority;
    if (secure) authority.emplace();
    test::TestHttpServer server(secure ? authority->serverOptions("good") : std::vector<std::string>());
    const std::string script = kScene + "[httpget url=\"" + server.url("/big/" + std::to_string(kBodyBytes)) + "\"" +
                               (toFile ? " filename=download.bin" : "") + " varname_code=f.code]\n[exit]\n";
    FrameTimes times;
    for (auto _ : state)
        if (!runFrames(script, times)) state.SkipWithError("the download did not complete");
    report(state, times);
    state.SetBytesProcessed(state.iterations() * kBodyBytes);
}
BENCHMARK_CAPTURE(DownloadTenMegabytesWhileDrawing, to_variable, false, false)
    ->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(DownloadTenMegabytesWhileDrawing, to_file, true, false)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(DownloadTenMegabytesWhileDrawing, https_to_variable, false, true)
    ->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(DownloadTenMegabytesWhileDrawing, https_to_file, true, true)
    ->Unit(benchmark::kMillisecond)->Iterations(5);

// The reference: frames that only draw, as many as a download takes.
void DrawingOnly(benchmark::State& state) {
    FrameTimes times;
    for (auto _ : state)
        if (!runFrames(kScene + "[wait time=500]\n[exit]\n", times)) state.SkipWithError("no end");
    report(state, times);
}
BENCHMARK(DrawingOnly)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
