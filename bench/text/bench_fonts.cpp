// Glyph rendering: FreeType glyphs with an outline into a cold cache, cache hits, and the
// glyphs of a 400-character Japanese page the first and the second time it is shown.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "data/file/CPackFile.h"
#include "graphics/image/CImageLoaders.h"
#include "graphics/image/CPng.h"
#include "graphics/soft/CGdiRenderer.h"
#include "text/CFontRenderer.h"
#include "text/CFontResources.h"
#include "text/CharCode.h"

namespace {

using namespace kadrell;

// If setFont cannot load this font, Fixture aborts the benchmark.
const char* const kIpaGothic = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";

// A page of story text as a game shows it: kana, kanji, punctuation.
const char* const kParagraph =
    "夕暮れの駅前で、僕は彼女が来るのを待っていた。改札を抜ける人々の波は途切れることがなく、"
    "誰もが急ぎ足で家路を辿っている。約束の時間はとうに過ぎていたけれど、不思議と苛立ちは感じなかっ"
    "た。"
    "空は茜色から群青へと移り変わり、街灯がひとつ、またひとつと灯っていく。"
    "「ごめんなさい、遅くなって」息を切らせて駆けてきた彼女は、申し訳なさそうに頭を下げた。"
    "手には小さな紙袋を提げている。「これ、前に話していた古本屋で見つけたの。あなたが探していた詩集"
    "よ」"
    "表紙は色褪せ、角は丸くすり減っていた。それでも頁をめくると、懐かしい言葉たちが静かに並んでいる"
    "。"
    "僕は礼を言おうとして、うまく声が出ないことに気づいた。彼女は笑って、帰りましょうと言った。"
    "二人で歩く商店街には、焼き鳥の匂いと子供たちの笑い声が満ちていた。明日もきっと、同じ道を歩くの"
    "だろう。"
    "季節が巡っても、この景色だけは変わらずにいてほしいと願いながら、僕は彼女の隣で夜空を見上げた"
    "。";

// Walks kParagraph one UTF-8 character at a time, decoding each with nextCharCode and advancing by
// characterLengthAt. When the text runs out it starts again from the beginning, until exactly 400
// codes are collected.
std::vector<uint16_t> pageCodes() {
    std::vector<uint16_t> codes;
    for (std::string_view rest = kParagraph; !rest.empty() && codes.size() < 400;) {
        codes.push_back(nextCharCode(TextEncoding::Utf8, rest));
        rest.remove_prefix(characterLengthAt(TextEncoding::Utf8, rest, 0));
        if (rest.empty()) rest = kParagraph;
    }
    return codes;
}

// The members are initialised in the order they are declared, and renderer takes resources and
// cache. Those two must therefore stay above renderer.
struct Fixture {
    std::shared_ptr<CImageLoaders> loaders =
        std::make_shared<CImageLoaders>(std::make_shared<CKadrellPackFileFactory>());
    CFontResources resources{std::make_shared<CKadrellPackFileFactory>(), loaders};
    CGlyphCache cache;
    CFontRenderer renderer{makeFontChain(resources), std::make_shared<CGdiRenderer>(), cache};

    // Sets a 24-pixel font with all four flags false; any nonzero result from setFont aborts the
    // run.
    explicit Fixture(bool outline) {
        renderer.setEncodingMode(TextEncoding::Utf8);
        if (renderer.setFont(kIpaGothic, 24, false, false, false, false)) std::abort();
        renderer.setOutline(outline);
    }
    // Renders one glyph, passing three colours that stay the same on every call.
    CClippedSurface render(uint16_t code) {
        return renderer.renderGlyph(code, 0xFFFFFF, 0x000000, 0x402010);
    }
};

// Distinct glyphs, each rendered once: kanji from U+4E00 on.
void BM_ColdGlyphsOutline(benchmark::State& state) {
    Fixture fixture(true);
    // Codes run from 0x4E00 up to 0x9FA0, which is 20896 distinct glyphs. At 0x9FA0 the cache is
    // cleared outside the timing and the codes restart, so every timed render misses the cache.
    uint16_t code = 0x4E00;
    for (auto _ : state) {
        if (code == 0x9FA0) {
            state.PauseTiming();
            fixture.cache.clear();
            code = 0x4E00;
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(fixture.render(code++));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ColdGlyphsOutline);

void BM_CacheHits(benchmark::State& state) {
    Fixture fixture(true);
    const std::vector<uint16_t> codes = pageCodes();
    // Every page glyph is rendered once before timing starts, so each timed render is a cache hit.
    for (uint16_t code : codes)
        fixture.render(code);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fixture.render(codes[i]));
        // Steps through the 400 codes in turn, wrapping back to index 0 after the last one.
        i = i + 1 == codes.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CacheHits);

// The first showing of a page: every glyph on it rendered into an empty cache.
void BM_PageCold(benchmark::State& state) {
    // Arg 1 renders with an outline and Arg 0 without, so the cost of the outline can be compared.
    Fixture fixture(state.range(0) != 0);
    const std::vector<uint16_t> codes = pageCodes();
    for (auto _ : state) {
        // The cache is emptied outside the timing, so every iteration shows the page cold.
        state.PauseTiming();
        fixture.cache.clear();
        state.ResumeTiming();
        for (uint16_t code : codes)
            benchmark::DoNotOptimize(fixture.render(code));
    }
    // The cache size after the last iteration is the number of distinct glyphs on the page, which
    // is fewer than 400 when characters repeat.
    state.counters["glyphs"] = double(fixture.cache.size());
    state.counters["atlas_bytes"] = double(fixture.cache.atlasBytes());
    // Each iteration renders all 400 codes, so the items processed are iterations times 400.
    state.SetItemsProcessed(state.iterations() * int64_t(codes.size()));
}
BENCHMARK(BM_PageCold)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The same page again: cache hits only.
void BM_PageWarm(benchmark::State& state) {
    // The cache is filled untimed with the whole page first, as it would be after the page's first
    // showing.
    Fixture fixture(true);
    const std::vector<uint16_t> codes = pageCodes();
    for (uint16_t code : codes)
        fixture.render(code);
    for (auto _ : state)
        for (uint16_t code : codes)
            benchmark::DoNotOptimize(fixture.render(code));
    state.SetItemsProcessed(state.iterations() * int64_t(codes.size()));
}
BENCHMARK(BM_PageWarm)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
