// The executor's speed on a script loop, and the cost of frames in which the game only waits.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/EngineTags.h"
#include "core/CDynamicVariables.h"
#include "input/CScriptedInputDevice.h"
#include "script/CKadrell.h"

using namespace kadrell;
namespace fs = std::filesystem;

namespace {

constexpr int kIterations = 1000000;
// Blocks per loop turn: loop, two var, if, the jump back; every 100th turn adds the macro's
// call, var and return.
constexpr int64_t kLoopBlocks = 2 + int64_t{kIterations} * 5 + kIterations / 100 * 3 + 1;

class GameFolder {
public:
    explicit GameFolder(const std::string& mainScript) {
        std::string pattern = (fs::temp_directory_path() / "kadrell-bench-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
        m_previous = fs::current_path();
        fs::current_path(m_path);
        std::ofstream(m_path / "main.iet") << mainScript;
        std::ofstream(m_path / "macro.iet") << "*tick\n[var name=f.t data=$f.t+1]\n[return]\n";
        CDynamicVariables::instance().setString("ini.Boot", "main.iet");
    }
    ~GameFolder() {
        fs::current_path(m_previous);
        fs::remove_all(m_path);
    }

private:
    fs::path m_path, m_previous;
};

struct NoHost : IEngineHost {};

void ScriptLoopOneMillionTurns(benchmark::State& state) {
    GameFolder folder("[var name=f.i data=0]\n[loop estimate=$f.i<1000000]\n"
                      "[var name=f.i data=$f.i+1]\n[var name=f.m data=$f.i%100]\n"
                      "[if estimate=$f.m==0]\n[tick]\n[/if]\n[/loop]\n[exit]\n");
    CScriptedInputDevice device;
    NoHost host;
    for (auto _ : state) {
        state.PauseTiming();
        CKadrell engine(device, device, host, 1);
        bindSubsystemTags(engine);
        engine.reset(false);
        state.ResumeTiming();
        engine.frame(1000);
        if (engine.variables().GetInt("f.t") != kIterations / 100) state.SkipWithError("wrong count");
    }
    state.SetItemsProcessed(state.iterations() * kLoopBlocks);
    state.counters["ns_per_block"] = benchmark::Counter(
        static_cast<double>(kLoopBlocks) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(ScriptLoopOneMillionTurns)->Unit(benchmark::kMillisecond);

void TenThousandIdleFrames(benchmark::State& state) {
    GameFolder folder("[var name=f.a data=1]\n@\n[exit]\n");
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
