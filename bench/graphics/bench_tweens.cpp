// The per-frame tween pass of a busy scene: 500 layers, each with a reversing tween on its
// alpha and one on its position.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "graphics/CDisplayObject.h"
#include "graphics/tween/CTweenRegistry.h"
#include "graphics/tween/TTween.h"

using namespace kadrell;

namespace {

void TweenPass500Layers(benchmark::State& state) {
    std::vector<std::unique_ptr<CDisplayObject>> layers;
    CTweenRegistry registry;
    for (int i = 0; i < 500; ++i) {
        layers.push_back(std::make_unique<CDisplayObject>());
        CDisplayObject* layer = layers.back().get();
        auto alpha = std::make_unique<TTween<float>>([layer](float v) { layer->setAlpha(v); },
                                                     0.0f, 1.0f, 700 + i, 0);
        alpha->setYoyo(-1);
        alpha->setEase(21);
        registry.registerTween(std::move(alpha));
        auto left = std::make_unique<TTween<float>>([layer](float v) { layer->setLeft(v); },
                                                    0.0f, 1280.0f, 1100 + i, 0);
        left->setYoyo(-1);
        left->setEase(3);
        registry.registerTween(std::move(left));
    }
    uint32_t now = 1000;
    for (auto _ : state) registry.updateTweens(now += 16);
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(TweenPass500Layers)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
