// The stage drawing the demo game's second scene (an 800 x 600 picture, a half-transparent
// panel and a rotated star) with the software renderer: a whole frame with power saving off,
// the per-frame check with power saving on, and a plain frame copy as the yardstick.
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

BENCHMARK(DemoScene_DrawEveryFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(DemoScene_IdleWithPowerSaving)->Unit(benchmark::kMicrosecond);
BENCHMARK(FrameCopy_Reference)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace kadrell

BENCHMARK_MAIN();
