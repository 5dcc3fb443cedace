// The per-frame tween pass of a busy scene: 500 picture layers in the layer tree, each running
// an endless reversing tween on its alpha and one on its position, built as the tween tags
// build them (a target tween on the layer node, registered in the engine's registry). The
// figure to watch is the time per pass; the goal is under 0.2 ms. A second run does the same
// with every node staged (a separate back page), so each value is written to two pages.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "graphics/CLayer.h"
#include "graphics/CSurface.h"
#include "graphics/soft/CGdiRenderer.h"
#include "graphics/tree/CLayerSet.h"
#include "graphics/CTargetTween.h"
#include "tween/CTweenRegistry.h"

using namespace kadrell;

namespace {

struct TweenScene {
    static constexpr int kLayers = 500;

    explicit TweenScene(bool staged) {
        renderer->create(1280, 720, ISurface::kFormatBGRX);
        root = std::make_shared<CLayerSet>(renderer);
        auto picture = std::make_shared<CSurface>();
        picture->create(32, 32, ISurface::kFormatBGRA);
        picture->fill(0x80FF0000u);
        for (int i = 0; i < kLayers; ++i) {
            auto content = renderer->createLayer();
            content->setSurface(picture);
            auto node = std::make_shared<CLayerSet>(renderer, std::shared_ptr<ILayer>(content));
            root->setLayer(std::to_string(i), node);
            if (staged) node->getOrCreateBackPage();
            std::shared_ptr<IDisplayObject> target = node;
            auto alpha = std::make_unique<CTargetTween>(target, &IDisplayObject::setAlpha, 0.0f,
                                                        1.0f, 700 + i, 0);
            alpha->tween().setYoyo(-1);
            alpha->tween().setEase(21);
            registry.registerTween(std::move(alpha));
            auto left = std::make_unique<CTargetTween>(target, &IDisplayObject::setLeft, 0.0f,
                                                       1248.0f, 1100 + i, 0);
            left->tween().setYoyo(-1);
            left->tween().setEase(3);
            registry.registerTween(std::move(left));
        }
        // Staged nodes keep their back pages: no flip.
        if (!staged) root->flip();
        registry.updateTweens(now); // the first update of every tween
    }

    std::shared_ptr<CGdiRenderer> renderer = std::make_shared<CGdiRenderer>();
    std::shared_ptr<CLayerSet> root;
    CTweenRegistry registry;
    uint32_t now = 1000;
};

void TweenPass500Layers(benchmark::State& state) {
    TweenScene scene(state.range(0) != 0);
    for (auto _ : state)
        scene.registry.updateTweens(scene.now += 16);
    if (scene.registry.size() != 2 * TweenScene::kLayers) state.SkipWithError("a tween ended");
    state.SetItemsProcessed(state.iterations() * 2 * TweenScene::kLayers);
}
BENCHMARK(TweenPass500Layers)->ArgName("staged")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
