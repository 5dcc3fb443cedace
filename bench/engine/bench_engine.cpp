// The executor's speed on a script loop, and the cost of frames in which the game only waits.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "GameFolder.h"
#include "app/EngineTags.h"
#include "core/CDynamicVariables.h"
#include "input/CScriptedInputDevice.h"
#include "script/CKadrell.h"

using namespace kadrell;
namespace fs = std::filesystem;

namespace {

using bench::GameFolder;

constexpr int kIterations = 1000000;
// Blocks per loop turn: loop, two var, if, the jump back; every 100th turn adds the macro's
// call, var and return.
constexpr int64_t kLoopBlocks = 2 + int64_t{kIterations} * 5 + kIterations / 100 * 3 + 1;

// The macro the loop calls every 100th turn.
const std::map<std::string, std::string> kMacroFile = {{"macro.iet", "*tick\n[var name=f.t data=$f.t+1]\n[return]\n"}};

struct NoHost : IEngineHost {};

void ScriptLoopOneMillionTurns(benchmark::State& state) {
    GameFolder folder("[var name=f.i data=0]\n[loop estimate=$f.i<1000000]\n"
                      "[var name=f.i data=$f.i+1]\n[var name=f.m data=$f.i%100]\n"
                      "[if estimate=$f.m==0]\n[tick]\n[/if]\n[/loop]\n[exit]\n",
                      kMacroFile);
    CScriptedInputDevice device;
    NoHost host;
    for (auto _ : state) {
        state.PauseTiming();
        CKadrell engine(device, device, host, 1);
        bindSubsystemTags(engine);
        engine.reset(false);
        state.ResumeTiming();
        // A frame ends after the engine's turn limit, so the loop takes several frames.
        uint32_t now = 1000;
        for (int frames = 0; frames < 10000 && engine.variables().GetInt("f.t") < kIterations / 100; ++frames)
            engine.frame(now += 16);
        if (engine.variables().GetInt("f.t") != kIterations / 100) state.SkipWithError("wrong count");
    }
    state.SetItemsProcessed(state.iterations() * kLoopBlocks);
    state.counters["ns_per_block"] = benchmark::Counter(
        static_cast<double>(kLoopBlocks) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(ScriptLoopOneMillionTurns)->Unit(benchmark::kMillisecond);

void TenThousandIdleFrames(benchmark::State& state) {
    GameFolder folder("[var name=f.a data=1]\n@\n[exit]\n", kMacroFile);
    CScriptedInputDevice device;
    NoHost host;
    CKadrell engine(device, device, host, 1);
    bindSubsystemTags(engine);
    engine.reset(false);
    uint32_t now = 1000;
    for (auto _ : state) {
        for (int frame = 0; frame < 10000; ++frame) engine.frame(now += 16);
        if (engine.status() != CKadrell::ClickWait) state.SkipWithError("not waiting");
    }
}
BENCHMARK(TenThousandIdleFrames)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
