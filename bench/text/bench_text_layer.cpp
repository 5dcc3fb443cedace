// Text layers: printing and laying out a 400-character page with the glyphs already cached, and
// the cost of one frame of its appear animation (400 characters, an alpha tween each) on the
// software renderer at 1280 x 720, against the same frame with the scene alone. Then the page
// appearing character by character on the stage, each frame drawn whole against drawn by its
// damage.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "data/file/CPackFile.h"
#include "graphics/CLayer.h"
#include "graphics/image/CImageLoaders.h"
#include "graphics/soft/CGdiRenderer.h"
#include "graphics/tree/CStage.h"
#include "text/CFontRenderer.h"
#include "text/CFontResources.h"
#include "text/CLinkableTextLayer.h"
#include "tween/CTweenRegistry.h"

namespace {

using namespace kadrell;

const char* const kIpaGothic = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";

const char* const kParagraph =
    "夕暮れの駅前で、僕は彼女が来るのを待っていた。改札を抜ける人々の波は途切れることがなく、"
    "誰もが急ぎ足で家路を辿っている。約束の時間はとうに過ぎていたけれど、不思議と苛立ちは感じなかっ"
    "た。空は茜色から群青へと移り変わり、街灯がひとつ、またひとつと灯っていく。"
    "「ごめんなさい、遅くなって」息を切らせて駆けてきた彼女は、申し訳なさそうに頭を下げた。"
    "手には小さな紙袋を提げている。「これ、前に話していた古本屋で見つけたの。あなたが探していた詩集"
    "よ」表紙は色褪せ、角は丸くすり減っていた。それでも頁をめくると、懐かしい言葉たちが静かに並んで"
    "いる。僕は礼を言おうとして、うまく声が出ないことに気づいた。彼女は笑って、帰りましょうと言った。"
    "二人で歩く商店街には、焼き鳥の匂いと子供たちの笑い声が満ちていた。明日もきっと、同じ道を歩くの"
    "だろう。季節が巡っても、この景色だけは変わらずにいてほしいと願いながら、僕は彼女の隣で夜空を見上"
    "げた。";

// The first 400 characters of the paragraph, repeated as needed.
std::string page() {
    std::string text;
    int count = 0;
    for (std::string_view rest = kParagraph; count < 400; ++count) {
        const std::size_t length = characterLengthAt(TextEncoding::Utf8, rest, 0);
        text.append(rest.substr(0, length));
        rest.remove_prefix(length);
        if (rest.empty()) rest = kParagraph;
    }
    return text;
}

class CScreen : public IRenderWindow {
  public:
    TRect<int> getClientRect() const override { return {0, 0, 1280, 720}; }
};

struct Fixture {
    Fixture() {
        if (graphics->init(&screen)) std::abort();
        fonts->setEncodingMode(TextEncoding::Utf8);
        layer->setEncoding(TextEncoding::Utf8);
        CTextLayer::CProperty p;
        p.face = kIpaGothic;
        p.rubyface = kIpaGothic;
        p.left = 40;
        p.top = 60;
        p.width = 1200;
        p.height = 640;
        p.style = CTextLayer::kStyleShadow;
        layer->setProperty(p);
        // Warm the glyph cache.
        if (layer->print(text) < 0) std::abort();
        layer->clear();
        // A full-screen picture as the scene under the text.
        auto picture = graphics->createSurface();
        picture->create(1280, 720, ISurface::kFormatBGRX);
        picture->fill(0xFF405080);
        background = graphics->createLayer();
        background->setSurface(picture);
    }

    CScreen screen;
    std::shared_ptr<CGdiRenderer> graphics = std::make_shared<CGdiRenderer>();
    std::shared_ptr<CImageLoaders> loaders =
        std::make_shared<CImageLoaders>(std::make_shared<CKadrellPackFileFactory>());
    CFontResources resources{std::make_shared<CKadrellPackFileFactory>(), loaders};
    CGlyphCache cache;
    std::shared_ptr<CFontRenderer> fonts =
        std::make_shared<CFontRenderer>(makeFontChain(resources), graphics, cache);
    CTweenRegistry tweens;
    std::shared_ptr<CLinkableTextLayer> layer =
        std::make_shared<CLinkableTextLayer>(fonts, graphics, &tweens);
    std::shared_ptr<CLayer> background;
    const std::string text = page();
};

void BM_PrintAndLayoutPage(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) {
        f.layer->clear();
        benchmark::DoNotOptimize(f.layer->print(f.text));
        f.layer->layout();
    }
    state.SetItemsProcessed(state.iterations() * 400);
}
BENCHMARK(BM_PrintAndLayoutPage)->Unit(benchmark::kMillisecond);

// One frame: tweens advance, the scene and (with text) the page are drawn.
void frameBenchmark(benchmark::State& state, bool withText) {
    Fixture f;
    if (withText) {
        f.layer->print(f.text);
        CTextLayer::CTweenInfo fade;
        fade.param = CTextLayer::CTweenInfo::kAlpha;
        fade.diff = -1;
        fade.time = 1 << 30; // every character stays half-way through its fade
        f.layer->startDisplay({fade}, false);
    }
    uint32_t now = 1000;
    f.tweens.updateTweens(now);
    for (auto _ : state) {
        now += 16;
        f.tweens.updateTweens(now);
        f.graphics->beginFrame();
        f.background->render(CMatrix2D(), 1.0f);
        if (withText) {
            f.layer->update(CMatrix2D(), 1.0f);
            f.layer->render(CMatrix2D(), 1.0f);
            f.layer->clearHandledFlags(); // as the stage does after drawing
        }
        f.background->clearHandledFlags();
        f.graphics->endFrame();
    }
}

void BM_SceneFrame(benchmark::State& state) { frameBenchmark(state, false); }
void BM_SceneFrameWithAppearingPage(benchmark::State& state) { frameBenchmark(state, true); }
BENCHMARK(BM_SceneFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneFrameWithAppearingPage)->Unit(benchmark::kMillisecond);

// The page appears one character every 16 ms, each fading in over 100 ms, on a stage over the
// scene; one iteration is the whole page, from the first character to the last, frame by frame.
void pageAppearing(benchmark::State& state, bool damage) {
    Fixture f;
    auto root = std::make_shared<CLayerSet>(f.graphics);
    root->setLayer("bg", std::make_shared<CLayerSet>(f.graphics, std::shared_ptr<ILayer>(f.background)));
    root->setLayer("text", std::make_shared<CLayerSet>(f.graphics, std::shared_ptr<IDisplayObject>(f.layer)));
    CStage::Settings settings;
    settings.damage = damage;
    CStage stage(f.graphics, root, settings, nullptr);
    stage.flip();
    CTextLayer::CTweenInfo fade;
    fade.param = CTextLayer::CTweenInfo::kAlpha;
    fade.diff = -1;
    fade.time = 100;
    fade.delay = 16;
    uint32_t now = 1000;
    int64_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.layer->clear();
        f.layer->print(f.text);
        f.tweens.updateTweens(now);
        f.layer->startDisplay({fade}, false);
        stage.draw();
        state.ResumeTiming();
        for (int frame = 0; frame < 400 + 8; ++frame, ++frames) {
            now += 16;
            f.tweens.updateTweens(now);
            stage.inputPass();
            stage.draw();
        }
    }
    state.SetItemsProcessed(frames); // frames per second
}

void BM_PageAppearing_WholeFrames(benchmark::State& state) { pageAppearing(state, false); }
void BM_PageAppearing_Damage(benchmark::State& state) { pageAppearing(state, true); }
BENCHMARK(BM_PageAppearing_WholeFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageAppearing_Damage)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
