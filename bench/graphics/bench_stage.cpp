// The stage drawing the demo game's second scene (an 800 x 600 picture, a half-transparent
// panel and a rotated star) with the software renderer: a whole frame with power saving off,
// the per-frame check with power saving on, and a plain frame copy as the yardstick. Then
// transition frames at 1280 x 720 against the same page drawn without a transition.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "data/file/CFile.h"
#include "graphics/CLayer.h"
#include "graphics/CSurface.h"
#include "graphics/image/CPng.h"
#include "graphics/soft/CGdiRenderer.h"
#include "graphics/tree/CStage.h"

namespace kadrell {
namespace {

std::shared_ptr<CSurface> load(const char* name) {
    auto picture = std::make_shared<CSurface>();
    CFile file;
    if (file.Open(std::string(KADRELL_DEMO_DIR) + "/" + name) || CPng().load(*picture, file))
        picture->create(16, 16, ISurface::kFormatBGRA); // keeps the bench running; numbers would show it
    return picture;
}

struct DemoScene {
    DemoScene(bool powerSaving) {
        renderer->create(800, 600, ISurface::kFormatBGRX);
        root = std::make_shared<CLayerSet>(renderer);
        add("bg", load("scene.png"), 0, 0, 0);
        auto panel = std::make_shared<CSurface>();
        panel->create(600, 120, ISurface::kFormatBGRA);
        panel->fill(0x80000000u);
        add("panel", panel, 100, 440, 0);
        add("star", load("star.png"), 620, 60, 30);
        CStage::Settings settings;
        settings.width = 800;
        settings.height = 600;
        settings.powerSaving = powerSaving;
        stage = std::make_unique<CStage>(renderer, root, settings, nullptr);
        stage->flip();
        stage->draw();
    }
    void add(const char* name, std::shared_ptr<ISurface> picture, float left, float top, float rotate) {
        auto layer = renderer->createLayer();
        layer->setAnchorX(static_cast<float>(picture->getWidth()) * 0.5f);
        layer->setAnchorY(static_cast<float>(picture->getHeight()) * 0.5f);
        layer->setSurface(std::move(picture));
        layer->setLeft(left);
        layer->setTop(top);
        layer->setRotate(rotate);
        root->setLayer(name, std::make_shared<CLayerSet>(renderer, std::shared_ptr<ILayer>(layer)));
    }
    std::shared_ptr<CGdiRenderer> renderer = std::make_shared<CGdiRenderer>();
    std::shared_ptr<CLayerSet> root;
    std::unique_ptr<CStage> stage;
};

void DemoScene_DrawEveryFrame(benchmark::State& state) {
    DemoScene scene(false);
    for (auto _ : state) {
        scene.stage->inputPass();
        benchmark::DoNotOptimize(scene.stage->draw());
    }
}

void DemoScene_IdleWithPowerSaving(benchmark::State& state) {
    DemoScene scene(true);
    for (auto _ : state) {
        scene.stage->inputPass();
        benchmark::DoNotOptimize(scene.stage->draw()); // finds nothing changed
    }
}

void FrameCopy_Reference(benchmark::State& state) {
    std::vector<uint32_t> from(800 * 600, 0xFF336699u), to(800 * 600);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * 4);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

// Transitions at 1280 x 720: a shown page and a staged one, each a full-screen opaque picture
// with a half-transparent panel above it, so the back page takes two layers to paint.
struct TransitionScene {
    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 720;

    TransitionScene() {
        renderer->create(kWidth, kHeight, ISurface::kFormatBGRX);
        root = std::make_shared<CLayerSet>(renderer);
        CStage::Settings settings;
        settings.width = kWidth;
        settings.height = kHeight;
        stage = std::make_unique<CStage>(renderer, root, settings, nullptr);
        page(0xFF336699u);
        stage->flip();
        back = page(0xFF996633u);
        stage->draw();
    }
    // Puts a page on the back; returns its background layer.
    std::shared_ptr<CLayer> page(uint32_t colour) {
        auto picture = std::make_shared<CSurface>();
        picture->create(kWidth, kHeight, ISurface::kFormatBGRX);
        picture->fill(colour);
        auto bg = renderer->createLayer();
        bg->setSurface(std::move(picture));
        root->setLayer("bg", std::make_shared<CLayerSet>(renderer, std::shared_ptr<ILayer>(bg)));
        auto panel = std::make_shared<CSurface>();
        panel->create(1000, 200, ISurface::kFormatBGRA);
        panel->fill(0x80000000u);
        auto layer = renderer->createLayer();
        layer->setSurface(std::move(panel));
        layer->setLeft(140);
        layer->setTop(480);
        root->setLayer("panel", std::make_shared<CLayerSet>(renderer, std::shared_ptr<ILayer>(layer)));
        return bg;
    }
    std::shared_ptr<CGdiRenderer> renderer = std::make_shared<CGdiRenderer>();
    std::shared_ptr<CLayerSet> root;
    std::unique_ptr<CStage> stage;
    std::shared_ptr<CLayer> back;
};

// The yardstick: the same shown page without a transition.
void Transition_None_1280x720(benchmark::State& state) {
    TransitionScene scene;
    for (auto _ : state)
        benchmark::DoNotOptimize(scene.stage->draw());
}

// A cross-fade frame half way: the shown page, then the kept snapshot at alpha 0.5.
void Transition_CrossFade_1280x720(benchmark::State& state) {
    TransitionScene scene;
    scene.stage->beginCrossFade();
    scene.stage->transitionLayer()->setAlpha(0.5f);
    scene.stage->draw(); // the snapshot is painted once
    for (auto _ : state)
        benchmark::DoNotOptimize(scene.stage->draw());
}

// The same while the back page changes every frame, so the snapshot is painted every frame.
void Transition_CrossFadeBackChanging_1280x720(benchmark::State& state) {
    TransitionScene scene;
    scene.stage->beginCrossFade();
    scene.stage->transitionLayer()->setAlpha(0.5f);
    float left = 0;
    for (auto _ : state) {
        scene.back->setLeft(left = left == 0 ? 1.0f : 0.0f);
        benchmark::DoNotOptimize(scene.stage->draw());
    }
}

// A rule transition with a soft edge: the step moves every frame, so the masked snapshot is
// rebuilt every frame.
void Transition_Rule_1280x720(benchmark::State& state) {
    TransitionScene scene;
    auto rule = std::make_shared<CSurface>();
    rule->create(TransitionScene::kWidth, TransitionScene::kHeight, ISurface::kFormatGray8);
    for (int y = 0; y < TransitionScene::kHeight; ++y)
        for (int x = 0; x < TransitionScene::kWidth; ++x)
            rule->getRow(y)[x] = static_cast<uint8_t>((x + y) & 255);
    scene.stage->setRulePicture(rule);
    scene.stage->beginRuleTransition(32);
    int n = 0;
    for (auto _ : state) {
        n = (n + 1) % 320; // the step runs from -32 to 287
        scene.stage->setTransitionStep(n - 32);
        benchmark::DoNotOptimize(scene.stage->draw());
    }
}

BENCHMARK(Transition_None_1280x720)->Unit(benchmark::kMicrosecond);
BENCHMARK(Transition_CrossFade_1280x720)->Unit(benchmark::kMicrosecond);
BENCHMARK(Transition_CrossFadeBackChanging_1280x720)->Unit(benchmark::kMicrosecond);
BENCHMARK(Transition_Rule_1280x720)->Unit(benchmark::kMicrosecond);
BENCHMARK(DemoScene_DrawEveryFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(DemoScene_IdleWithPowerSaving)->Unit(benchmark::kMicrosecond);
BENCHMARK(FrameCopy_Reference)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace kadrell

BENCHMARK_MAIN();
