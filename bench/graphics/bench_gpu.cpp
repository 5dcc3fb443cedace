// The GPU renderer against the software one in the same run, drawing through the stage:
// the demo game's second scene (an 800 x 600 picture, a half-transparent panel, a rotated
// star), 200 small moving sprites, and a cross-fade frame at 1280 x 720 (two full-screen pages
// with a half-transparent panel, the snapshot at half opacity). Each case is timed twice:
// - Presented: what a frame costs in the game. The software frame goes to its own window
//   through the SDL streaming texture as the main window shows it, the GPU frame is swapped
//   to its GL window.
// - Drawn: the drawing alone, nothing shown; GPU frames end with glFinish so the time is the
//   work, not the queueing.
// Run under xvfb-run (Mesa's llvmpipe there); without a display the GPU cases report an
// error and the software ones still run. Compare each GPU line with the software line of the
// same scene and kind: the ratio is what counts, the machine's load moves both.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "data/file/CFile.h"
#include "graphics/CLayer.h"
#include "graphics/CSurface.h"
#include "graphics/gl/CGpuRenderer.h"
#include "graphics/image/CPng.h"
#include "graphics/soft/CGdiRenderer.h"
#include "graphics/tree/CStage.h"
#include "platform/sdl/CSdlWindow.h"

namespace kadrell {
namespace {

struct FrameSize {
    int width;
    int height;
};
constexpr FrameSize kDemoSize{800, 600};
constexpr FrameSize kWideSize{1280, 720};

// Presents the software frame the way the main window does, or not at all.
class CFixedWindow : public IRenderWindow {
  public:
    CFixedWindow(FrameSize size, CSdlWindow* shown) : m_size(size), m_shown(shown) {}
    TRect<int> getClientRect() const override { return {0, 0, m_size.width, m_size.height}; }
    void present(const ISurface& frame, std::span<const TRect<int>>) override {
        if (!m_shown) return;
        const FramePixels pixels{frame.getRow(0), frame.getPitch(), frame.getWidth(),
                                 frame.getHeight()};
        m_shown->present(&pixels, {});
    }

  private:
    FrameSize m_size;
    CSdlWindow* m_shown;
};

// For the drawn-only cases: the swap to the X server is left out.
class CNoSwapContext : public IGlContext {
  public:
    explicit CNoSwapContext(std::shared_ptr<IGlContext> inner) : m_inner(std::move(inner)) {}
    bool makeCurrent() override { return m_inner->makeCurrent(); }
    void swapBuffers() override {}
    void* getProcAddress(const char* name) override { return m_inner->getProcAddress(name); }
    bool setSwapInterval(int interval) override { return m_inner->setSwapInterval(interval); }
    int drawableWidth() const override { return m_inner->drawableWidth(); }
    int drawableHeight() const override { return m_inner->drawableHeight(); }

  private:
    std::shared_ptr<IGlContext> m_inner;
};

// One window with the GL context, one for the software frames (a window with a GL context
// shows nothing else).
struct GlHost {
    std::unique_ptr<CSdlWindow> window = std::make_unique<CSdlWindow>();
    std::unique_ptr<CSdlWindow> softWindow = std::make_unique<CSdlWindow>();
    std::shared_ptr<IGlContext> context;
    std::shared_ptr<IGlContext> noSwap;
    bool softShown = false;
    std::string why;
    explicit GlHost(FrameSize size) {
        WindowSpec layout;
        layout.width = size.width;
        layout.height = size.height;
        softShown = !softWindow->failed() && !softWindow->create(layout);
        if (window->failed() || window->create(layout)) {
            why = "no window: " + window->error();
            return;
        }
        context = window->createGlContext(why);
        if (context) noSwap = std::make_shared<CNoSwapContext>(context);
    }
};

GlHost& host(FrameSize size) {
    static GlHost demo(kDemoSize);
    static GlHost wide(kWideSize);
    return size.width == kWideSize.width ? wide : demo;
}

std::shared_ptr<ISurface> load(IGraphicsRenderer& r, const char* name) {
    auto picture = r.createSurface();
    CFile file;
    if (file.Open(std::string(KADRELL_DEMO_DIR) + "/" + name) || CPng().load(*picture, file))
        picture->create(16, 16, ISurface::kFormatBGRA);
    return picture;
}

struct Scene {
    std::shared_ptr<IGraphicsRenderer> renderer;
    CGpuRenderer* gpu = nullptr;
    std::shared_ptr<CLayerSet> root;
    std::unique_ptr<CStage> stage;
    std::vector<std::shared_ptr<CLayer>> sprites;
    CFixedWindow window;
    bool presented;

    FrameSize size;

    // Null renderer: the GL context or the window could not be had.
    Scene(bool useGpu, bool present, FrameSize frameSize)
        : window(frameSize, present && host(frameSize).softShown ? host(frameSize).softWindow.get() : nullptr),
          presented(present), size(frameSize) {
        GlHost& h = host(size);
        if (useGpu) {
            if (!h.context) return;
            auto made = std::make_shared<CGpuRenderer>(present ? h.context : h.noSwap);
            if (made->init(&window)) return;
            gpu = made.get();
            renderer = made;
        } else {
            if (present && !h.softShown) return;
            auto soft = std::make_shared<CGdiRenderer>();
            if (soft->init(&window)) return;
            renderer = soft;
        }
        root = std::make_shared<CLayerSet>(renderer);
    }
    std::shared_ptr<CLayer> add(const std::string& name, std::shared_ptr<ISurface> picture,
                                float left, float top, float rotate) {
        auto layer = renderer->createLayer();
        layer->setAnchorX(float(picture->getWidth()) * 0.5f);
        layer->setAnchorY(float(picture->getHeight()) * 0.5f);
        layer->setSurface(std::move(picture));
        layer->setLeft(left);
        layer->setTop(top);
        layer->setRotate(rotate);
        root->setLayer(name, std::make_shared<CLayerSet>(renderer, std::shared_ptr<ILayer>(layer)));
        return layer;
    }
    void demo() {
        add("bg", load(*renderer, "scene.png"), 0, 0, 0);
        auto panel = renderer->createSurface();
        panel->create(600, 120, ISurface::kFormatBGRA);
        panel->fill(0x80000000u);
        panel->unlock();
        add("panel", panel, 100, 440, 0);
        add("star", load(*renderer, "star.png"), 620, 60, 30);
        start();
    }
    void sprites200() {
        add("bg", load(*renderer, "scene.png"), 0, 0, 0);
        auto sprite = renderer->createSurface();
        sprite->create(32, 32, ISurface::kFormatBGRA);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                reinterpret_cast<uint32_t*>(sprite->getRow(y))[x] =
                    (uint32_t((x + y) * 4) << 24) | 0x00FF8040u;
        sprite->unlock();
        for (int i = 0; i < 200; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "s%03d", i);
            sprites.push_back(add(name, sprite, float((i * 37) % 760), float((i * 53) % 560), 0));
        }
        start();
    }
    // Two full-screen pages, each with a half-transparent panel; the back one fades in.
    void crossFade() {
        page(0xFF336699u);
        start();
        page(0xFF996633u);
        stage->beginCrossFade();
        stage->transitionLayer()->setAlpha(0.5f);
        frame(); // the snapshot is painted once
    }
    void page(uint32_t colour) {
        auto picture = renderer->createSurface();
        picture->create(size.width, size.height, ISurface::kFormatBGRX);
        picture->fill(colour);
        picture->unlock();
        add("bg", picture, 0, 0, 0);
        auto panel = renderer->createSurface();
        panel->create(size.width * 3 / 4, size.height / 4, ISurface::kFormatBGRA);
        panel->fill(0x80000000u);
        panel->unlock();
        add("panel", panel, float(size.width / 8), float(size.height * 2 / 3), 0);
    }
    void start() {
        CStage::Settings settings;
        settings.width = size.width;
        settings.height = size.height;
        stage = std::make_unique<CStage>(renderer, root, settings, nullptr);
        stage->flip();
        frame();
    }
    // The stage ends the frame: the software renderer presents it, the GPU one swaps.
    void frame() {
        stage->draw();
        if (gpu && !presented) gpu->gl().Finish();
    }
};

enum SceneKind { kDemo = 0, kSprites = 1, kCrossFade = 2 };

void run(benchmark::State& state, bool useGpu, int kind, bool present) {
    const FrameSize size = kind == kCrossFade ? kWideSize : kDemoSize;
    Scene scene(useGpu, present, size);
    if (!scene.renderer) {
        state.SkipWithError(("no window or GL context: " + host(size).why).c_str());
        return;
    }
    if (kind == kSprites)
        scene.sprites200();
    else if (kind == kCrossFade)
        scene.crossFade();
    else
        scene.demo();
    int tick = 0;
    for (auto _ : state) {
        ++tick;
        for (size_t i = 0; i < scene.sprites.size(); ++i)
            scene.sprites[i]->setLeft(float((int(i) * 37 + tick) % 760));
        scene.frame();
    }
    if (scene.gpu) {
        // An idle frame: nothing changed, nothing goes up to the device.
        scene.frame();
        state.counters["uploads_idle_frame"] = scene.gpu->uploadsThisFrame();
        state.SetLabel(reinterpret_cast<const char*>(scene.gpu->gl().GetString(GL_RENDERER)));
    }
}

// Scene: 0 the demo, 1 the sprites, 2 the cross-fade; presented: 0 drawn only, 1 shown.
void BM_Software(benchmark::State& state) {
    run(state, false, static_cast<int>(state.range(0)), state.range(1) == 1);
}
void BM_Gpu(benchmark::State& state) {
    run(state, true, static_cast<int>(state.range(0)), state.range(1) == 1);
}

// Software and GPU side by side for each scene and kind; a few repetitions because the
// rasteriser's threads share the cores with everything else.
void cases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"scene", "presented"});
    for (int presented : {1, 0})
        for (int scene : {kDemo, kSprites, kCrossFade})
            b->Args({scene, presented});
    b->Unit(benchmark::kMillisecond)->MinTime(0.3)->Repetitions(3)->ReportAggregatesOnly(true);
}
BENCHMARK(BM_Software)->Apply(cases);
BENCHMARK(BM_Gpu)->Apply(cases);

} // namespace
} // namespace kadrell

BENCHMARK_MAIN();
