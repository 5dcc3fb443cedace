// The GPU renderer on a real GL context (Mesa under Xvfb): drawn side by side with the
// software renderer, which is the reference, and against values worked out by hand for what
// only the GPU draws (negative, grayscale, colour multiply).
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "graphics/CLayer.h"
#include "graphics/CSurface.h"
#include "graphics/gl/CGpuLayer.h"
#include "graphics/gl/CGpuRenderer.h"
#include "graphics/gl/CGpuSurface.h"
#include "graphics/gl/RendererChoice.h"
#include "graphics/soft/CGdiRenderer.h"
#include "graphics/tree/CLayerSet.h"
#include "graphics/tree/CStage.h"
#include "platform/sdl/CSdlWindow.h"
#include "support/GlTestHost.h"

namespace kadrell {
namespace {

constexpr int kWidth = 48;
constexpr int kHeight = 32;

class CFixedWindow : public IRenderWindow {
  public:
    CFixedWindow(int w, int h) : width(w), height(h) {}
    TRect<int> getClientRect() const override { return {0, 0, width, height}; }
    int width, height;
};

test::GlHost& host() { return test::glTestHost(kWidth, kHeight); }

// A picture whose every pixel differs: colours and (for format 2) alpha run across it.
std::shared_ptr<ISurface> pattern(IGraphicsRenderer& r, int w, int h, int format, int seed = 0) {
    auto s = r.createSurface();
    EXPECT_FALSE(s->create(w, h, format));
    s->lock();
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(s->getRow(y));
        for (int x = 0; x < w; ++x) {
            const uint32_t b = uint32_t(x * 37 + y * 11 + seed) & 0xFF;
            const uint32_t g = uint32_t(x * 5 + y * 29 + 80 + seed) & 0xFF;
            const uint32_t rr = uint32_t(255 - x * 7 - y * 3 - seed) & 0xFF;
            const uint32_t a =
                format == ISurface::kFormatBGRA ? uint32_t(40 + (x * 13 + y * 17) % 216) : 0x00;
            row[x] = (a << 24) | (rr << 16) | (g << 8) | b;
        }
    }
    s->unlock();
    return s;
}

std::shared_ptr<ISurface> solid(IGraphicsRenderer& r, int w, int h, int format, uint32_t argb) {
    auto s = r.createSurface();
    EXPECT_FALSE(s->create(w, h, format));
    s->fill(argb);
    s->unlock();
    return s;
}

struct Difference {
    int max = 0;
    double mean = 0;
};

Difference compare(const ISurface& a, const ISurface& b, int channels) {
    Difference d;
    long sum = 0, count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            for (int c = 0; c < channels; ++c) {
                const int va = a.getRow(y)[x * 4 + c], vb = b.getRow(y)[x * 4 + c];
                if (std::getenv("KADRELL_SHOW_DIFF") && std::abs(va - vb) > 2)
                    std::fprintf(stderr, "diff at %d,%d c%d: %d vs %d\n", x, y, c, va, vb);
                d.max = std::max(d.max, std::abs(va - vb));
                sum += std::abs(va - vb);
                ++count;
            }
    d.mean = count ? double(sum) / double(count) : 0;
    return d;
}

class GpuRenderer : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!host().context) GTEST_SKIP() << host().why;
        gpu = std::make_shared<CGpuRenderer>(host().context);
        ASSERT_FALSE(gpu->init(&window)) << gpu->error();
        ASSERT_FALSE(soft->create(kWidth, kHeight, ISurface::kFormatBGRX));
    }
    // The frame as the GPU left it.
    std::shared_ptr<CSurface> gpuFrame() {
        auto s = std::make_shared<CSurface>();
        gpu->captureFrame(*s);
        return s;
    }
    std::shared_ptr<CSurface> softFrame() {
        auto s = std::make_shared<CSurface>();
        soft->captureFrame(*s);
        return s;
    }
    // Draws the same thing with both renderers: `scene` gets a renderer and draws with it.
    void drawBoth(const std::function<void(IGraphicsRenderer&)>& scene) {
        ASSERT_FALSE(gpu->beginFrame());
        gpu->clearTarget();
        scene(*gpu);
        soft->clearTarget();
        scene(*soft);
    }
    uint32_t gpuPixel(int x, int y) { return uint32_t(gpuFrame()->getPixel({x, y})) & 0xFFFFFF; }

    CFixedWindow window{kWidth, kHeight};
    std::shared_ptr<CGpuRenderer> gpu;
    std::shared_ptr<CGdiRenderer> soft = std::make_shared<CGdiRenderer>();
};

// Every (target format, layer mode, source kind, opacity) with pictures at whole pixels:
// each channel within 2 levels of the software renderer.
TEST_F(GpuRenderer, PixelTableMatchesTheSoftwareRenderer) {
    for (int targetFormat : {1, 2})
        for (int mode : {0, 1, 2, 3, 4})
            for (int sourceFormat : {1, 2})
                for (int opacity : {255, 128}) {
                    SCOPED_TRACE("target " + std::to_string(targetFormat) + " mode " +
                                 std::to_string(mode) + " source " + std::to_string(sourceFormat) +
                                 " opacity " + std::to_string(opacity));
                    std::shared_ptr<ISurface> results[2];
                    int i = 0;
                    for (IGraphicsRenderer* r : {static_cast<IGraphicsRenderer*>(gpu.get()),
                                                 static_cast<IGraphicsRenderer*>(soft.get())}) {
                        // A plain picture as the target: the GPU draws on the device and
                        // reads back when the rows are asked for.
                        std::shared_ptr<ISurface> target;
                        auto under = pattern(*r, 24, 12, ISurface::kFormatBGRX, 90);
                        auto base = r->createLayer();
                        base->setSurface(under);
                        if (targetFormat == 2) {
                            target = solid(*r, 24, 12, ISurface::kFormatBGRA, 0x80C89664);
                            r->setRenderTarget(target);
                        } else {
                            r->beginFrame();
                            r->clearTarget();
                            base->render(CMatrix2D(), 1.0f);
                        }
                        auto layer = r->createLayer();
                        layer->setSurface(pattern(*r, 20, 10, sourceFormat));
                        layer->setLayerMode(mode);
                        layer->setColorKey(0x123456);
                        layer->setAlpha(float(opacity) / 255.0f);
                        layer->setLeft(2);
                        layer->setTop(1);
                        layer->render(CMatrix2D(), 1.0f);
                        if (targetFormat == 2) {
                            r->setRenderTarget(nullptr);
                            target->lock();
                            results[i] = target;
                        } else {
                            auto frame = std::make_shared<CSurface>();
                            r->captureFrame(*frame);
                            results[i] = frame;
                        }
                        ++i;
                    }
                    const Difference d =
                        compare(*results[0], *results[1], targetFormat == 2 ? 4 : 3);
                    EXPECT_LE(d.max, 2);
                }
}

// What the software renderer ignores, worked out by hand for source B,G,R = 200,50,255
// drawn opaque over black: negative 55,205,0; gray 0.298912*255 + 0.586611*50 +
// 0.114478*200 = 128.45; colour multiply 0x8080FF (R, G x 128/255, B x 1) 200,25,128.
TEST_F(GpuRenderer, NegativeGrayscaleAndColorMultiplyFollowTheEquations) {
    struct Case {
        bool negative, grayscale;
        int multiply;
        uint32_t expected; // 0xRRGGBB
    } cases[] = {
        {false, false, 0, 0xFF32C8},
        {true, false, 0, 0x00CD37},
        {false, true, 0, 0x808080},
        {false, false, 0x8080FF, 0x8019C8},
        // In order: negative (0, 205, 55), then gray 0.586611*205 + 0.114478*55 = 126.55,
        // then x 0.5 for R and G: 63.5, 63.5, 126.6.
        {true, true, 0x8080FF, 0x3F3F7F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.negative) + std::to_string(c.grayscale) +
                     std::to_string(c.multiply));
        ASSERT_FALSE(gpu->beginFrame());
        gpu->clearTarget();
        auto layer = gpu->createLayer();
        layer->setSurface(solid(*gpu, 4, 4, ISurface::kFormatBGRX, 0xFFFF32C8));
        layer->setNegative(c.negative);
        layer->setGrayscale(c.grayscale);
        layer->setColorMultiply(c.multiply);
        layer->render(CMatrix2D(), 1.0f);
        const uint32_t got = gpuPixel(1, 1);
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(int((got >> shift) & 0xFF), int((c.expected >> shift) & 0xFF), 1)
                << std::hex << got << " vs " << c.expected;
    }
}

TEST_F(GpuRenderer, PassIndexCombinesTheSwitches) {
    EXPECT_EQ(CGpuRenderer::passIndex(0, 0, false, false, false), 0);
    EXPECT_EQ(CGpuRenderer::passIndex(6, 2, true, true, true), 167);
    EXPECT_EQ(CGpuRenderer::passIndex(3, 1, false, true, false), 82);
}

// Layer trees drawn by the stage: whole-pixel placements match closely; scaled and rotated
// pictures resample differently but agree on average.
TEST_F(GpuRenderer, LayerTreeScenesMatchTheSoftwareRenderer) {
    struct Scene {
        const char* name;
        bool transformed;
        std::function<void(IGraphicsRenderer&, CLayerSet&)> build;
    };
    auto node = [](IGraphicsRenderer& r, std::shared_ptr<ISurface> picture, float left, float top) {
        auto layer = r.createLayer();
        layer->setSurface(std::move(picture));
        layer->setLeft(left);
        layer->setTop(top);
        return layer;
    };
    auto share = [](IGraphicsRenderer& r) {
        // The CLayerSet wants its renderer shared.
        return std::shared_ptr<IGraphicsRenderer>(std::shared_ptr<IGraphicsRenderer>{}, &r);
    };
    const Scene scenes[] = {
        {"pictures, modes and a clip", false,
         [&](IGraphicsRenderer& r, CLayerSet& root) {
             auto rs = share(r);
             root.setLayer("a",
                           std::make_shared<CLayerSet>(
                               rs, std::shared_ptr<ILayer>(node(r, pattern(r, 40, 24, 1), 0, 0))));
             auto b = node(r, pattern(r, 20, 16, 2, 7), 10, 6);
             root.setLayer("b", std::make_shared<CLayerSet>(rs, std::shared_ptr<ILayer>(b)));
             auto c = node(r, pattern(r, 16, 16, 2, 3), 30, 12);
             c->setLayerMode(kLayerModeAdd);
             c->setAlpha(0.6f);
             root.setLayer("c", std::make_shared<CLayerSet>(rs, std::shared_ptr<ILayer>(c)));
             auto d = node(r, pattern(r, 30, 20, 1, 5), 2, 20);
             d->setClip(TRect<float>(4, 3, 12, 8));
             root.setLayer("d", std::make_shared<CLayerSet>(rs, std::shared_ptr<ILayer>(d)));
             auto e = node(r, pattern(r, 10, 10, 2, 9), 36, 2);
             e->setLayerMode(kLayerModeScreen);
             root.setLayer("e", std::make_shared<CLayerSet>(rs, std::shared_ptr<ILayer>(e)));
             root.flip();
         }},
        {"a half-transparent group drawn through its own picture", false,
         [&](IGraphicsRenderer& r, CLayerSet& root) {
             auto rs = share(r);
             root.setLayer(
                 "bg", std::make_shared<CLayerSet>(
                           rs, std::shared_ptr<ILayer>(node(r, pattern(r, 48, 32, 1, 2), 0, 0))));
             auto group = std::make_shared<CLayerSet>(rs);
             root.setLayer("g", group);
             root.setLayer(
                 "g.a", std::make_shared<CLayerSet>(
                            rs, std::shared_ptr<ILayer>(node(r, pattern(r, 20, 12, 2, 4), 0, 0))));
             root.setLayer(
                 "g.b", std::make_shared<CLayerSet>(
                            rs, std::shared_ptr<ILayer>(node(r, pattern(r, 20, 12, 1, 8), 10, 6))));
             root.flip();
             group->setIntermediateRender(true);
             group->setAlpha(0.5f);
             group->setLeft(6);
             group->setTop(4);
         }},
        {"scaled and rotated", true,
         [&](IGraphicsRenderer& r, CLayerSet& root) {
             auto rs = share(r);
             root.setLayer(
                 "bg", std::make_shared<CLayerSet>(
                           rs, std::shared_ptr<ILayer>(node(r, pattern(r, 48, 32, 1, 6), 0, 0))));
             auto a = node(r, pattern(r, 16, 12, 2, 1), 8, 6);
             a->setXScale(1.5f);
             a->setYScale(1.25f);
             root.setLayer("a", std::make_shared<CLayerSet>(rs, std::shared_ptr<ILayer>(a)));
             auto b = node(r, pattern(r, 14, 14, 1, 3), 26, 10);
             b->setAnchorX(7);
             b->setAnchorY(7);
             b->setRotate(30);
             root.setLayer("b", std::make_shared<CLayerSet>(rs, std::shared_ptr<ILayer>(b)));
             root.flip();
         }},
    };
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        std::shared_ptr<CSurface> frames[2];
        int i = 0;
        for (IGraphicsRenderer* r : {static_cast<IGraphicsRenderer*>(gpu.get()),
                                     static_cast<IGraphicsRenderer*>(soft.get())}) {
            std::shared_ptr<IGraphicsRenderer> rs(std::shared_ptr<IGraphicsRenderer>{}, r);
            auto root = std::make_shared<CLayerSet>(rs);
            scene.build(*r, *root);
            CStage stage(rs, root, {}, nullptr);
            ASSERT_TRUE(stage.draw());
            frames[i] = std::make_shared<CSurface>();
            r->captureFrame(*frames[i]);
            ++i;
        }
        const Difference d = compare(*frames[0], *frames[1], 3);
        if (scene.transformed) {
            EXPECT_LT(d.mean, 1.0) << "max " << d.max;
        } else {
            // A translucent picture with alpha goes through two truncating shifts in the
            // software kernels (w x ((A x s) >> 8) >> 8), up to 3 levels under the exact
            // value the GPU draws; everything else stays within 2.
            EXPECT_LE(d.max, 3) << "mean " << d.mean;
            EXPECT_LT(d.mean, 0.5);
        }
    }
}

TEST_F(GpuRenderer, MasksAndTransitionMasks) {
    auto makeMask = [](IGraphicsRenderer& r, int w, int h) {
        auto m = r.createSurface();
        EXPECT_FALSE(m->create(w, h, ISurface::kFormatGray8));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                m->getRow(y)[x] = uint8_t(x * 255 / (w - 1));
        m->unlock();
        return m;
    };
    struct Case {
        int vague, step;
    } cases[] = {{-1, 0}, {0, 128}, {40, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.vague) + "," + std::to_string(c.step));
        drawBoth([&](IGraphicsRenderer& r) {
            auto layer = r.createLayer();
            layer->setSurface(pattern(r, 32, 8, 1));
            ASSERT_TRUE(layer->setMaskSurface(makeMask(r, 32, 8)));
            layer->setMaskTransition(c.vague, c.step);
            layer->setLeft(4);
            layer->setTop(4);
            layer->render(CMatrix2D(), 1.0f);
        });
        const Difference d = compare(*gpuFrame(), *softFrame(), 3);
        // Hard edges round apart at the step itself: one column may differ.
        if (c.vague == 0) {
            EXPECT_LT(d.mean, 1.0);
        } else {
            EXPECT_LE(d.max, 2) << d.mean;
        }
    }
    // A mask of another size is refused; the picture draws unmasked.
    ASSERT_FALSE(gpu->beginFrame());
    gpu->clearTarget();
    auto layer = gpu->createLayer();
    layer->setSurface(solid(*gpu, 8, 8, ISurface::kFormatBGRX, 0xFF0000FF));
    EXPECT_FALSE(layer->setMaskSurface(makeMask(*gpu, 4, 8)));
    EXPECT_EQ(layer->getMaskSurface(), nullptr);
    layer->render(CMatrix2D(), 1.0f);
    EXPECT_EQ(gpuPixel(0, 0), 0x0000FFu);
}

// Layer mode 3: key pixels become transparent, the others opaque, whatever their alpha was;
// the rewrite happens once, when the colour key bit is set.
TEST_F(GpuRenderer, ColorKeyRewritesThePictureOnce) {
    for (int format : {1, 2}) {
        SCOPED_TRACE(format);
        ASSERT_FALSE(gpu->beginFrame());
        gpu->clearTarget();
        auto under = gpu->createLayer();
        under->setSurface(solid(*gpu, 8, 4, 1, 0xFF00FF00));
        under->render(CMatrix2D(), 1.0f);
        auto picture = solid(*gpu, 8, 4, format, 0x40112233);
        picture->getRow(0)[0] = 0x56; // pixel (0,0) becomes the key 0x123456
        picture->getRow(0)[1] = 0x34;
        picture->getRow(0)[2] = 0x12;
        picture->unlock();
        auto layer = gpu->createLayer();
        layer->setSurface(picture);
        layer->setColorKey(0x123456);
        layer->setLayerMode(kLayerModeColorKey);
        ASSERT_TRUE(layer->getDirtyFlags() & kDirtyColorKey);
        layer->render(CMatrix2D(), 1.0f);
        layer->clearHandledFlags();
        EXPECT_FALSE(layer->getDirtyFlags() & kDirtyColorKey);
        EXPECT_EQ(gpuPixel(0, 0), 0x00FF00u); // the key: the picture below shows
        EXPECT_EQ(gpuPixel(1, 0), 0x112233u); // opaque now, although its alpha was 0x40
        EXPECT_EQ(uint32_t(picture->getPixel({1, 0})) >> 24, 0xFFu);
    }
}

// The first layer drawn into a fresh target lands on a cleared target; nothing of the old
// contents remains around it.
TEST_F(GpuRenderer, ClearPendingClearsTheTargetBeforeTheFirstDraw) {
    auto target = gpu->createSurface();
    ASSERT_FALSE(target->create(16, 8, ISurface::kFormatBGRA, ISurface::kFlagRenderTarget));
    EXPECT_EQ(target->getRow(0), nullptr); // rows of a render target are not reachable
    target->fill(0xFFFF0000);
    gpu->setRenderTarget(target);
    gpu->setClearPending(1);
    auto layer = gpu->createLayer();
    layer->setSurface(solid(*gpu, 4, 4, 1, 0xFF0000FF));
    layer->render(CMatrix2D(), 1.0f);
    EXPECT_EQ(gpu->getClearPending(), 0);
    gpu->setRenderTarget(nullptr);
    // Shown on a green frame: the cleared part is transparent, so green shows there.
    ASSERT_FALSE(gpu->beginFrame());
    auto green = gpu->createLayer();
    green->setSurface(solid(*gpu, kWidth, kHeight, 1, 0xFF00FF00));
    green->render(CMatrix2D(), 1.0f);
    auto shown = gpu->createLayer();
    shown->setSurface(target);
    shown->render(CMatrix2D(), 1.0f);
    EXPECT_EQ(gpuPixel(1, 1), 0x0000FFu);
    EXPECT_EQ(gpuPixel(10, 5), 0x00FF00u);
    // Both transparent on an alpha target: stays transparent.
    gpu->setRenderTarget(target);
    gpu->setClearPending(1);
    auto clear = gpu->createLayer();
    clear->setSurface(solid(*gpu, 16, 8, 2, 0x00FFFFFF));
    clear->render(CMatrix2D(), 1.0f);
    gpu->setRenderTarget(nullptr);
    green->render(CMatrix2D(), 1.0f);
    shown->render(CMatrix2D(), 1.0f);
    EXPECT_EQ(gpuPixel(1, 1), 0x00FF00u);
}

// A picture reaches the device once: redrawing an unchanged scene uploads nothing.
TEST_F(GpuRenderer, PicturesUploadOnceNotPerFrame) {
    auto layer = gpu->createLayer();
    auto picture = pattern(*gpu, 16, 16, 2);
    layer->setSurface(picture);
    int perFrame[3];
    for (int& uploads : perFrame) {
        ASSERT_FALSE(gpu->beginFrame());
        gpu->clearTarget();
        layer->setLeft(layer->getLeft() + 1); // moving does not upload either
        layer->render(CMatrix2D(), 1.0f);
        layer->clearHandledFlags();
        gpu->endFrame();
        uploads = gpu->uploadsThisFrame();
    }
    EXPECT_EQ(perFrame[0], 1);
    EXPECT_EQ(perFrame[1], 0);
    EXPECT_EQ(perFrame[2], 0);
    // A change of the pixels (finished with unlock) goes up once more.
    picture->getRow(0)[0] = 1;
    picture->unlock();
    ASSERT_FALSE(gpu->beginFrame());
    layer->render(CMatrix2D(), 1.0f);
    EXPECT_EQ(gpu->uploadsThisFrame(), 1);
}

// Each pass variant gets its own program the first time it is drawn, and only then: a
// redrawn scene compiles nothing, and what every variant draws still matches.
TEST_F(GpuRenderer, ProgramsAreMadePerVariantOnFirstUse) {
    auto opaque = gpu->createLayer();
    opaque->setSurface(solid(*gpu, 8, 8, ISurface::kFormatBGRX, 0xFF102030));
    auto faded = gpu->createLayer();
    faded->setSurface(pattern(*gpu, 8, 8, ISurface::kFormatBGRA));
    faded->setAlpha(0.5f);
    faded->setLeft(4);
    auto drawScene = [&] {
        ASSERT_FALSE(gpu->beginFrame());
        gpu->clearTarget();
        opaque->render(CMatrix2D(), 1.0f);
        faded->render(CMatrix2D(), 1.0f);
        opaque->clearHandledFlags();
        faded->clearHandledFlags();
    };
    const int before = gpu->programCount();
    drawScene();
    const int afterFirst = gpu->programCount();
    EXPECT_LE(afterFirst, before + 2);
    EXPECT_GE(afterFirst, before + 1); // the faded variant is new at least
    drawScene();
    drawScene();
    EXPECT_EQ(gpu->programCount(), afterFirst);
    faded->setNegative(true);
    drawScene();
    EXPECT_EQ(gpu->programCount(), afterFirst + 1);
    EXPECT_EQ(gpuPixel(1, 1), 0x102030u); // the opaque picture's own variant still draws it
}

// A format-2 picture with full alpha everywhere draws without blending; once a pixel turns
// transparent (changed and unlocked) it blends again.
TEST_F(GpuRenderer, FullyOpaqueAlphaPicturesBlendAgainAfterAChange) {
    auto green = gpu->createLayer();
    green->setSurface(solid(*gpu, kWidth, kHeight, ISurface::kFormatBGRX, 0xFF00FF00));
    auto picture = solid(*gpu, 4, 4, ISurface::kFormatBGRA, 0xFF336699);
    auto layer = gpu->createLayer();
    layer->setSurface(picture);
    auto draw = [&] {
        ASSERT_FALSE(gpu->beginFrame());
        green->render(CMatrix2D(), 1.0f);
        layer->render(CMatrix2D(), 1.0f);
        layer->clearHandledFlags();
    };
    draw();
    EXPECT_EQ(gpuPixel(0, 0), 0x336699u);
    picture->lock();
    picture->getRow(0)[3] = 0; // pixel (0,0) transparent
    picture->unlock();
    layer->addDirtyFlags(kDirtyAppearance);
    draw();
    EXPECT_EQ(gpuPixel(0, 0), 0x00FF00u);
    EXPECT_EQ(gpuPixel(1, 0), 0x336699u);
}

// Frames go straight to the window; a capture after the frame was shown still gets it.
TEST_F(GpuRenderer, CaptureAfterTheFrameWasShown) {
    EXPECT_TRUE(gpu->drawsToWindow());
    for (uint32_t colour : {0xFF336699u, 0xFF996633u}) {
        ASSERT_FALSE(gpu->beginFrame());
        gpu->clearTarget();
        auto layer = gpu->createLayer();
        layer->setSurface(solid(*gpu, 6, 4, ISurface::kFormatBGRX, colour));
        layer->setLeft(3);
        layer->setTop(2);
        layer->render(CMatrix2D(), 1.0f);
        gpu->endFrame();
        auto shot = gpuFrame();
        SCOPED_TRACE(colour);
        EXPECT_EQ(uint32_t(shot->getPixel({3, 2})) & 0xFFFFFF, colour & 0xFFFFFF);
        EXPECT_EQ(uint32_t(shot->getPixel({8, 5})) & 0xFFFFFF, colour & 0xFFFFFF);
        EXPECT_EQ(uint32_t(shot->getPixel({9, 5})) & 0xFFFFFF, 0u);
        EXPECT_EQ(uint32_t(shot->getPixel({3, 6})) & 0xFFFFFF, 0u); // rows not flipped
    }
}

TEST_F(GpuRenderer, CaptureAndResize) {
    ASSERT_FALSE(gpu->beginFrame());
    gpu->clearTarget();
    auto layer = gpu->createLayer();
    layer->setSurface(solid(*gpu, 2, 2, 1, 0xFFABCDEF));
    layer->setLeft(5);
    layer->setTop(7);
    layer->render(CMatrix2D(), 1.0f);
    auto shot = gpuFrame();
    EXPECT_EQ(shot->getWidth(), kWidth);
    EXPECT_EQ(shot->getFormat(), ISurface::kFormatBGRX);
    EXPECT_EQ(uint32_t(shot->getPixel({5, 7})) & 0xFFFFFF, 0xABCDEFu); // top-down rows
    EXPECT_EQ(uint32_t(shot->getPixel({4, 7})) & 0xFFFFFF, 0u);

    // The window keeps its size: the smaller frame goes through a texture that is scaled
    // onto the window.
    window.width = 40;
    window.height = 20;
    ASSERT_FALSE(gpu->init(&window));
    EXPECT_EQ(gpu->getWidth(), 40);
    EXPECT_FALSE(gpu->drawsToWindow());
    ASSERT_FALSE(gpu->beginFrame());
    gpu->clearTarget();
    layer->setLeft(39);
    layer->setTop(19);
    layer->render(CMatrix2D(), 1.0f);
    shot = gpuFrame();
    EXPECT_EQ(shot->getHeight(), 20);
    EXPECT_EQ(uint32_t(shot->getPixel({39, 19})) & 0xFFFFFF, 0xABCDEFu);
}

// After the device objects are lost, pictures go up again and render targets come back
// cleared; drawing goes on.
TEST_F(GpuRenderer, DeviceResetRecreatesTexturesAndTargets) {
    auto target = gpu->createSurface();
    ASSERT_FALSE(target->create(8, 8, ISurface::kFormatBGRA, ISurface::kFlagRenderTarget));
    target->fill(0xFFFF0000);
    auto picture = solid(*gpu, 8, 8, 1, 0xFF0000FF);
    auto layer = gpu->createLayer();
    layer->setSurface(picture);
    ASSERT_FALSE(gpu->beginFrame());
    layer->render(CMatrix2D(), 1.0f);
    ASSERT_FALSE(gpu->resetDevice());
    ASSERT_FALSE(gpu->beginFrame());
    gpu->clearTarget();
    layer->render(CMatrix2D(), 1.0f);
    EXPECT_EQ(gpu->uploadsThisFrame(), 1);
    auto shown = gpu->createLayer();
    shown->setSurface(target);
    shown->setLeft(10);
    shown->render(CMatrix2D(), 1.0f);
    EXPECT_EQ(gpuPixel(2, 2), 0x0000FFu);
    EXPECT_EQ(gpuPixel(12, 2), 0u); // the red fill went with the device
}

// A fake context that cannot give entry points: init fails with a reason.
class CBrokenContext : public IGlContext, public IGlContextSource {
  public:
    bool makeCurrent() override { return false; }
    void swapBuffers() override {}
    void* getProcAddress(const char*) override { return nullptr; }
    bool setSwapInterval(int) override { return true; }
    int drawableWidth() const override { return 0; }
    int drawableHeight() const override { return 0; }
    std::shared_ptr<IGlContext> createGlContext(std::string& error) override {
        if (!giveContext) {
            error = "refused";
            return nullptr;
        }
        return std::shared_ptr<IGlContext>(std::shared_ptr<IGlContext>{}, this);
    }
    bool giveContext = true;
};

TEST(RendererChoiceTest, SoftwareWhenAskedOrWhenGlCannotBeHad) {
    CFixedWindow window(32, 16);
    CBrokenContext broken;
    RendererChoice asked = chooseRenderer(true, &broken, window);
    ASSERT_TRUE(asked.renderer);
    EXPECT_FALSE(asked.gpu);
    EXPECT_TRUE(asked.fallbackReason.empty());
    EXPECT_NE(dynamic_cast<CGdiRenderer*>(asked.renderer.get()), nullptr);
    EXPECT_EQ(asked.renderer->getWidth(), 32);

    RendererChoice noEntryPoints = chooseRenderer(false, &broken, window);
    ASSERT_TRUE(noEntryPoints.renderer);
    EXPECT_FALSE(noEntryPoints.gpu);
    EXPECT_NE(noEntryPoints.fallbackReason.find("missing GL entry point"), std::string::npos)
        << noEntryPoints.fallbackReason;

    broken.giveContext = false;
    RendererChoice noContext = chooseRenderer(false, &broken, window);
    EXPECT_FALSE(noContext.gpu);
    EXPECT_NE(noContext.fallbackReason.find("refused"), std::string::npos);

    RendererChoice noHost = chooseRenderer(false, nullptr, window);
    EXPECT_FALSE(noHost.gpu);
    EXPECT_FALSE(noHost.fallbackReason.empty());
}

TEST(RendererChoiceTest, MesasSoftwareRasterisersAreToldFromGpus) {
    const std::pair<const char*, bool> cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
        {"", false},
    };
    for (const auto& [name, software] : cases) EXPECT_EQ(CGpuRenderer::isSoftwareRasteriser(name), software) << name;
}

// Under Xvfb OpenGL is llvmpipe: the software renderer draws, the reason is given, and the
// window still shows the software frames; a caller may keep the GPU renderer.
TEST(RendererChoiceTest, ASoftwareRasteriserLeavesTheDrawingToTheSoftwareRenderer) {
    CSdlWindow sdl;
    if (sdl.failed()) GTEST_SKIP() << sdl.error();
    WindowSpec layout;
    layout.width = 32;
    layout.height = 16;
    ASSERT_FALSE(sdl.create(layout));
    CFixedWindow window(32, 16);
    {
        RendererChoice kept = chooseRenderer(false, &sdl, window, true);
        ASSERT_TRUE(kept.renderer);
        if (!kept.gpu) GTEST_SKIP() << "no OpenGL here: " << kept.fallbackReason;
        const auto* gpu = dynamic_cast<CGpuRenderer*>(kept.renderer.get());
        ASSERT_TRUE(gpu);
        if (!CGpuRenderer::isSoftwareRasteriser(gpu->rendererName()))
            GTEST_SKIP() << "a real GPU: " << gpu->rendererName();
    }
    RendererChoice choice = chooseRenderer(false, &sdl, window);
    ASSERT_TRUE(choice.renderer);
    EXPECT_FALSE(choice.gpu);
    EXPECT_NE(choice.fallbackReason.find("drawn by the processor"), std::string::npos) << choice.fallbackReason;
    // The context is gone again: the window shows frames from memory.
    std::vector<uint32_t> pixels(32 * 16, 0x00FF0000u);
    const FramePixels frame{reinterpret_cast<const uint8_t*>(pixels.data()), 32 * 4, 32, 16};
    const WindowRect changed{0, 0, 8, 8};
    sdl.present(&frame, {});
    sdl.present(&frame, std::span<const WindowRect>(&changed, 1));
    EXPECT_EQ(sdl.presentation(), CSdlWindow::Presentation::WindowSurface);
}

// A real window whose driver cannot make the context asked for.
TEST(RendererChoiceTest, ContextFailureOnARealWindowFallsBack) {
    CSdlWindow sdl;
    if (sdl.failed()) GTEST_SKIP() << sdl.error();
    WindowSpec layout;
    layout.width = 32;
    layout.height = 16;
    ASSERT_FALSE(sdl.create(layout));
    sdl.setRequestedGlVersion(9, 9);
    CFixedWindow window(32, 16);
    RendererChoice choice = chooseRenderer(false, &sdl, window);
    ASSERT_TRUE(choice.renderer);
    EXPECT_FALSE(choice.gpu);
    EXPECT_FALSE(choice.fallbackReason.empty());
    // The software frames still reach the window.
    FramePixels none;
    sdl.present(&none, {});
}

} // namespace
} // namespace kadrell
