// Parsing a large script of typical content as text, and loading the same content as KSB.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <malloc.h>
#include <string>

#include "core/Encoding.h"
#include "script/CScriptParser.h"
#include "script/KsbFormat.h"

using namespace kadrell;

namespace {

constexpr std::size_t kScriptSize = 5 * 1024 * 1024;

// Scenes of a Shift_JIS story script: labels, backgrounds, names, text lines with ruby and
// font changes, click and page waits, a three-way conditional, a loop, comments.
std::string typicalScript() {
    const std::string lines[] = {
        fromUtf8("「今日は[ruby text=\"きょう\"]今日[/ruby]、いい天気だね」@[rt]\n",
                 TextEncoding::ShiftJis),
        fromUtf8("　窓の外では、[font size=32 color=0xff8080]桜[/font]の花びらが風に舞っていた。@\n",
                 TextEncoding::ShiftJis),
        fromUtf8("　彼女はそう言って、少しだけ笑った。その[ruby text=\"ひょうじょう\"]表情[/ruby]"
                 "は、どこか寂しげに見えた。[rp]\n",
                 TextEncoding::ShiftJis),
        fromUtf8("【美咲】\n「ねえ、覚えてる？　あの日のこと」@\n", TextEncoding::ShiftJis),
    };
    const std::string branch[] = {
        fromUtf8("　約束の場所へ向かうことにした。@\n", TextEncoding::ShiftJis),
        fromUtf8("　もう少しだけ、ここで待ってみよう。@\n", TextEncoding::ShiftJis),
        fromUtf8("　何も決められないまま、時間だけが過ぎていく。@\n", TextEncoding::ShiftJis),
    };
    std::string script;
    script.reserve(kScriptSize + 4096);
    for (int scene = 0; script.size() < kScriptSize; ++scene) {
        const std::string n = std::to_string(scene);
        script += "*scene_" + n + "\n";
        script += "[lyc id=bg file=\"bg\\\\room_" + n + ".png\"]\n";
        script += "[trans type=1 time=500] ; fade in\n";
        for (int i = 0; i < 6; ++i) script += lines[(scene + i) % 4];
        script += "[if exp=\"f.route_" + n + "==1\"]\n" + branch[0] + "[elseif exp=\"f.route_" +
                  n + "==2\"]\n" + branch[1] + "[else]\n" + branch[2] + "[/if]\n";
        script += "[var name=t.i data=0]\n[loop exp=\"t.i<3\"]\n" + lines[scene % 4] +
                  "[var name=t.i data=\"$t.i+1\"]\n[/loop]\n";
        script += "/* end of scene " + n + " */\n\n";
    }
    return script;
}

// Freeing the previous result is not part of loading. glibc settles the cost of many small
// frees at the next large allocation (the block vector), so it is settled here, untimed.
void freeResult(CScript& script) {
    script = {};
    void* large = std::malloc(1 << 16);
    benchmark::DoNotOptimize(large);
    std::free(large);
}

const std::string& textScript() {
    static const std::string text = typicalScript();
    return text;
}

CScript parsed() {
    CKadrellParser parser(TextEncoding::ShiftJis, nullptr);
    parser.setText(textScript());
    parser.run();
    return parser.takeScript();
}

const std::string& ksbScript() {
    static const std::string ksb = writeKsb(parsed());
    return ksb;
}

void BM_ParseText(benchmark::State& state) {
    const std::string& text = textScript();
    std::size_t blocks = 0;
    for (auto _ : state) {
        CKadrellParser parser(TextEncoding::ShiftJis, nullptr);
        parser.setText(text);
        parser.run();
        CScript script = parser.takeScript();
        blocks = script.blocks.size();
        benchmark::DoNotOptimize(script);
        state.PauseTiming();
        freeResult(script);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["blocks"] = static_cast<double>(blocks);
}
// The machine is shared: the fastest of several runs is the figure that means something.
double fastest(const std::vector<double>& runs) { return *std::min_element(runs.begin(), runs.end()); }

BENCHMARK(BM_ParseText)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

void BM_LoadKsb(benchmark::State& state) {
    const CMemory ksb(std::vector<uint8_t>(ksbScript().begin(), ksbScript().end()));
    std::size_t blocks = 0;
    for (auto _ : state) {
        CScript script;
        readKsb(ksb, script);
        blocks = script.blocks.size();
        benchmark::DoNotOptimize(script);
        state.PauseTiming();
        freeResult(script);
        state.ResumeTiming();
    }
    // Measured against the text it stands for, so the two rates compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * textScript().size()));
    state.counters["ksb_bytes"] = static_cast<double>(ksbScript().size());
    state.counters["blocks"] = static_cast<double>(blocks);
}
BENCHMARK(BM_LoadKsb)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

// The floor under both: making the same blocks by copying a parsed script (every string and
// attribute list allocated, nothing read or scanned).
void BM_CopyBlocks(benchmark::State& state) {
    const CScript source = parsed();
    for (auto _ : state) {
        CScript script = source;
        benchmark::DoNotOptimize(script);
        state.PauseTiming();
        freeResult(script);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * textScript().size()));
}
BENCHMARK(BM_CopyBlocks)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

} // namespace

int main(int argc, char** argv) {
    // Keep freed memory in the process: otherwise every iteration pays the kernel again for
    // the pages of its ~30 MB of blocks, a cost of the allocator and the machine, the same for
    // both forms, that hides what loading itself costs.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
