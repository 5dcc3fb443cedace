// Drawing only what changed, on the software renderer at 1280 x 720: a scene like a click wait
// (a full-screen picture, a line of 60 glyphs, a 24 x 24 mark whose opacity pulses) drawn
// whole each frame against drawn by its damage; how the cost of a damaged frame grows with
// the area that changed (a 24 x 24 layer, a quarter of the screen, all of it); and the frame
// in which nothing changed; and a page of 400 characters appearing one a frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "graphics/CLayer.h"
#include "graphics/CSurface.h"
#include "graphics/soft/CGdiRenderer.h"
#include "graphics/tree/CStage.h"

namespace kadrell {
namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

std::shared_ptr<CSurface> picture(int w, int h, int format, uint32_t seed) {
    auto s = std::make_shared<CSurface>();
    s->create(w, h, format);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(s->getRow(y));
        for (int x = 0; x < w; ++x) row[x] = rng() | (format == ISurface::kFormatBGRX ? 0u : 0x80000000u);
    }
    return s;
}

struct ClickWait {
    // changedSide: the side of a square layer whose opacity changes each frame; 0 = the mark.
    ClickWait(bool damage, int changedSide) {
        renderer->create(kWidth, kHeight, ISurface::kFormatBGRX);
        root = std::make_shared<CLayerSet>(renderer);
        add("0bg", picture(kWidth, kHeight, ISurface::kFormatBGRX, 1), 0, 0);
        auto atlas = picture(512, 512, ISurface::kFormatBGRA, 2);
        for (int i = 0; i < 60; ++i) {
            auto glyph = add("text." + std::to_string(100 + i), atlas, 40 + 28.0f * float(i % 42), 600 + 36.0f * float(i / 42));
            glyph->setClip(TRect<float>(float(i % 16) * 32, float(i / 16) * 32, 28, 30));
        }
        changing = changedSide == 0 ? add("mark", picture(24, 24, ISurface::kFormatBGRA, 3), 900, 634)
                                    : add("changing", picture(changedSide, changedSide, ISurface::kFormatBGRA, 4), 0, 0);
        CStage::Settings settings;
        settings.width = kWidth;
        settings.height = kHeight;
        settings.damage = damage;
        stage = std::make_unique<CStage>(renderer, root, settings, nullptr);
        stage->flip();
        stage->draw();
    }
    std::shared_ptr<CLayerSet> add(const std::string& path, std::shared_ptr<ISurface> surface, float left,
                                   float top) {
        std::shared_ptr<CLayer> layer = renderer->createLayer();
        layer->setSurface(std::move(surface));
        auto node = std::make_shared<CLayerSet>(renderer, std::shared_ptr<ILayer>(layer));
        node->setLeft(left);
        node->setTop(top);
        root->setLayer(path, node);
        return node;
    }
    // The pulse: the opacity steps between 90/255 and 1, as the click-wait mark's tween does.
    void frame(benchmark::State& state) {
        alpha = alpha > 0.99f ? 90.0f / 255 : alpha + 0.02f;
        changing->setAlpha(alpha);
        stage->inputPass();
        if (!stage->draw()) state.SkipWithError("a changed frame was not drawn");
    }

    std::shared_ptr<CGdiRenderer> renderer = std::make_shared<CGdiRenderer>();
    std::shared_ptr<CLayerSet> root;
    std::unique_ptr<CStage> stage;
    std::shared_ptr<CLayerSet> changing;
    float alpha = 1;
};

// The reference: every frame composited whole, as the headless runner draws.
void PulsingMark_WholeFrame(benchmark::State& state) {
    ClickWait scene(false, 0);
    for (auto _ : state) scene.frame(state);
}

void PulsingMark_Damage(benchmark::State& state) {
    ClickWait scene(true, 0);
    for (auto _ : state) scene.frame(state);
}

// One square layer of the given side changes its opacity each frame.
void DamagedArea(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    ClickWait scene(true, side);
    for (auto _ : state) scene.frame(state);
    state.counters["pixels"] = double(side) * std::min(side, kHeight);
}

void NothingChanged_Damage(benchmark::State& state) {
    ClickWait scene(true, 0);
    for (auto _ : state) {
        scene.stage->inputPass();
        benchmark::DoNotOptimize(scene.stage->draw());
    }
}

// A page of 400 glyphs (10 lines of 40) appearing one a frame, as text does at its speed;
// after the last, the page is cleared and starts again (one whole-page change in 401 frames).
void PageAppearing(benchmark::State& state) {
    ClickWait scene(state.range(0) != 0, 0);
    auto atlas = picture(512, 512, ISurface::kFormatBGRA, 5);
    std::vector<std::shared_ptr<CLayerSet>> glyphs;
    for (int i = 0; i < 400; ++i) {
        auto glyph = scene.add("page." + std::to_string(1000 + i), atlas, 40 + 28.0f * float(i % 40),
                               120 + 40.0f * float(i / 40));
        glyph->setClip(TRect<float>(float(i % 16) * 32, float(i / 16 % 16) * 32, 28, 30));
        glyph->setVisible(false);
        glyphs.push_back(std::move(glyph));
    }
    // Layers made after a flip are staged until the next one.
    scene.stage->flip();
    scene.stage->draw();
    size_t shown = 0;
    for (auto _ : state) {
        if (shown == glyphs.size()) {
            for (auto& glyph : glyphs) glyph->setVisible(false);
            shown = 0;
        } else {
            glyphs[shown++]->setVisible(true);
        }
        scene.stage->inputPass();
        if (!scene.stage->draw()) {
            state.SkipWithError(("a changed frame was not drawn at glyph " + std::to_string(shown)).c_str());
            break;
        }
    }
}

BENCHMARK(PulsingMark_WholeFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(PulsingMark_Damage)->Unit(benchmark::kMicrosecond);
// 24 x 24, a quarter of the screen (640 x 360 in area), all of it.
BENCHMARK(DamagedArea)->Arg(24)->Arg(480)->Arg(kWidth)->Unit(benchmark::kMicrosecond);
BENCHMARK(NothingChanged_Damage)->Unit(benchmark::kMicrosecond);
// 0: drawn whole each frame; 1: drawn by its damage.
BENCHMARK(PageAppearing)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace kadrell

BENCHMARK_MAIN();
