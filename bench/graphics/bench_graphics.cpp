// The software renderer's compositing next to pixman doing the same operation on the same
// 1280 x 720 pictures, plus a typical scene. Compare each "ours" row with its "pixman" row.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "graphics/CLayer.h"
#include "graphics/soft/CGdiRenderer.h"

namespace kadrell {
namespace {

// 1280 x 720 is 921,600 pixels of 4 bytes each, which is also why pixman gets a stride of kW * 4 =
// 5,120 bytes.
constexpr int kW = 1280;
constexpr int kH = 720;

// Straight-alpha picture with every alpha value present; opaque pictures get alpha 255.
std::shared_ptr<CSurface> makePicture(int w, int h, int format) {
    auto s = std::make_shared<CSurface>();
    s->create(w, h, format);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(s->getRow(y));
        for (int x = 0; x < w; ++x) {
            // Alpha follows (x * 7 + y * 3) & 255, so x = 40, y = 0 gives 280 & 255 = 24; format 1
            // skips this and stays at 255.
            const uint32_t a = format == 1 ? 255u : uint32_t(x * 7 + y * 3) & 255u;
            // Colour bits 16, 8 and 0 are red, green and blue in pixman's a8r8g8b8 order, each a
            // simple pattern of x and y.
            row[x] = (a << 24) | (uint32_t(x * 5) & 255u) << 16 | (uint32_t(y * 3) & 255u) << 8 |
                     (uint32_t(x + y) & 255u);
        }
    }
    return s;
}

// The same pixels for pixman, premultiplied as pixman wants them.
std::vector<uint32_t> premultiplied(const CSurface& s) {
    // Packed with no row padding, whatever the surface's pitch, so the kW * 4 stride given to
    // pixman matches.
    std::vector<uint32_t> out(size_t(s.getWidth()) * s.getHeight());
    for (int y = 0; y < s.getHeight(); ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(s.getRow(y));
        for (int x = 0; x < s.getWidth(); ++x) {
            const uint32_t p = row[x], a = p >> 24;
            // Rounds channel * a / 255 to nearest: channel 200 at alpha 128 gives (25,600 + 127) /
            // 255 = 100.
            auto ch = [&](int shift) { return ((((p >> shift) & 255u) * a + 127) / 255) << shift; };
            out[size_t(y) * s.getWidth() + x] = (a << 24) | ch(16) | ch(8) | ch(0);
        }
    }
    return out;
}

struct Ours {
    std::shared_ptr<CGdiRenderer> renderer = std::make_shared<CGdiRenderer>();
    std::shared_ptr<CLayer> layer;
    // The frame is filled grey once, not per iteration, so each draw blends over the previous
    // result; Pix's destination is likewise never refilled.
    Ours(int format, int mode, float alpha) {
        renderer->create(kW, kH, ISurface::kFormatBGRX);
        renderer->fill(0xFF808080);
        layer = renderer->createLayer();
        layer->setSurface(makePicture(kW, kH, format));
        layer->setLayerMode(mode);
        layer->setAlpha(alpha);
    }
    // Identity matrix and full opacity, so the layer lands at 0, 0 with only its own alpha; the
    // handled flags are cleared after each render.
    void draw() {
        layer->render(CMatrix2D(), 1.0f);
        layer->clearHandledFlags();
    }
};

void runOurs(benchmark::State& state, int format, int mode, float alpha) {
    Ours o(format, mode, alpha);
    for (auto _ : state) {
        o.draw();
        benchmark::DoNotOptimize(o.renderer->getBits());
    }
}

// pixman draws straight into srcBits and dstBits, so these vectors must not be resized while the
// images exist.
struct Pix {
    std::vector<uint32_t> srcBits, dstBits;
    pixman_image_t* src = nullptr;
    pixman_image_t* dst = nullptr;
    pixman_image_t* mask = nullptr;
    Pix(int format, float alpha) {
        auto picture = makePicture(kW, kH, format);
        srcBits = premultiplied(*picture);
        dstBits.assign(size_t(kW) * kH, 0xFF808080);
        // Format 1 pictures use x8r8g8b8, which ignores the alpha byte; the others are
        // premultiplied a8r8g8b8.
        src = pixman_image_create_bits(format == 1 ? PIXMAN_x8r8g8b8 : PIXMAN_a8r8g8b8, kW, kH,
                                       srcBits.data(), kW * 4);
        dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, dstBits.data(), kW * 4);
        // A null mask composites at full strength; below 1, a solid mask scales the source, 128 /
        // 255 giving about 32,896 of 65,535.
        if (alpha < 1.0f) {
            pixman_color_t c = {0, 0, 0, uint16_t(alpha * 65535)};
            mask = pixman_image_create_solid_fill(&c);
        }
    }
    ~Pix() {
        pixman_image_unref(src);
        pixman_image_unref(dst);
        if (mask) pixman_image_unref(mask);
    }
};

void runPixman(benchmark::State& state, int format, pixman_op_t op, float alpha) {
    Pix p(format, alpha);
    for (auto _ : state) {
        // The whole kW x kH area with all offsets 0, the same area as ours renders.
        pixman_image_composite32(op, p.src, p.mask, p.dst, 0, 0, 0, 0, 0, 0, kW, kH);
        benchmark::DoNotOptimize(p.dstBits.data());
    }
}

// Each pair shares format and alpha; format 1 is opaque, so ours' normal blend at alpha 1 gives
// the same result as PIXMAN_OP_SRC.
void Copy_Ours(benchmark::State& s) {
    runOurs(s, 1, kLayerModeNormal, 1.0f);
}
void Copy_Pixman(benchmark::State& s) {
    runPixman(s, 1, PIXMAN_OP_SRC, 1.0f);
}
void Over255_Ours(benchmark::State& s) {
    runOurs(s, 2, kLayerModeNormal, 1.0f);
}
void Over255_Pixman(benchmark::State& s) {
    runPixman(s, 2, PIXMAN_OP_OVER, 1.0f);
}
// 128 / 255 matches the solid mask Pix builds for its Over128 counterpart.
void Over128_Ours(benchmark::State& s) {
    runOurs(s, 2, kLayerModeNormal, 128 / 255.0f);
}
void Over128_Pixman(benchmark::State& s) {
    runPixman(s, 2, PIXMAN_OP_OVER, 128 / 255.0f);
}
void Add_Ours(benchmark::State& s) {
    runOurs(s, 2, kLayerModeAdd, 1.0f);
}
void Add_Pixman(benchmark::State& s) {
    runPixman(s, 2, PIXMAN_OP_ADD, 1.0f);
}
void Multiply_Ours(benchmark::State& s) {
    runOurs(s, 2, kLayerModeMultiply, 1.0f);
}
void Multiply_Pixman(benchmark::State& s) {
    runPixman(s, 2, PIXMAN_OP_MULTIPLY, 1.0f);
}
void Screen_Ours(benchmark::State& s) {
    runOurs(s, 2, kLayerModeScreen, 1.0f);
}
void Screen_Pixman(benchmark::State& s) {
    runPixman(s, 2, PIXMAN_OP_SCREEN, 1.0f);
}

// Turned 30 degrees and scaled 1.2 about the centre, bilinear, blended over the frame; ours
// rebuilds its resampled picture every time, as after any change of the transform.
constexpr float kAngle = 30.0f;
constexpr float kScale = 1.2f;

void Rotated_Ours(benchmark::State& state) {
    Ours o(2, kLayerModeNormal, 1.0f);
    // Anchoring at the frame's centre makes the turn and scale happen about it, as the pixman
    // matrix below does.
    o.layer->setAnchorX(kW / 2.0f);
    o.layer->setAnchorY(kH / 2.0f);
    o.layer->setRotate(kAngle);
    o.layer->setXScale(kScale);
    o.layer->setYScale(kScale);
    for (auto _ : state) {
        // Set again each iteration because draw() clears the handled flags after every render.
        o.layer->addDirtyFlags(kDirtyAppearance);
        o.draw();
        benchmark::DoNotOptimize(o.renderer->getBits());
    }
}

void Rotated_Pixman(benchmark::State& state) {
    Pix p(2, 1.0f);
    // pixman maps destination to source: the inverse of the layer's matrix.
    CMatrix2D m;
    // The same centre-anchored turn and scale as Rotated_Ours: move the centre to the origin,
    // scale, rotate, move back.
    m.translate(kW / 2.0f, kH / 2.0f);
    m.rotateDegrees(kAngle);
    m.scale(kScale, kScale);
    m.translate(-kW / 2.0f, -kH / 2.0f);
    const CMatrix2D inv = m.inverse();
    pixman_transform_t t;
    pixman_transform_init_identity(&t);
    // pixman takes 16.16 fixed point; the third row keeps the identity's 0, 0, 1 from
    // pixman_transform_init_identity.
    t.matrix[0][0] = pixman_double_to_fixed(inv.a);
    t.matrix[0][1] = pixman_double_to_fixed(inv.b);
    t.matrix[0][2] = pixman_double_to_fixed(inv.tx);
    t.matrix[1][0] = pixman_double_to_fixed(inv.c);
    t.matrix[1][1] = pixman_double_to_fixed(inv.d);
    t.matrix[1][2] = pixman_double_to_fixed(inv.ty);
    pixman_image_set_transform(p.src, &t);
    // Bilinear, to match ours' resampling.
    pixman_image_set_filter(p.src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, p.src, nullptr, p.dst, 0, 0, 0, 0, 0, 0, kW, kH);
        benchmark::DoNotOptimize(p.dstBits.data());
    }
}

// A 1280 x 720 background, three 800 x 1000 alpha sprites, a 1280 x 240 window at half
// opacity, into a 1280 x 720 frame.
void Scene_Ours(benchmark::State& state) {
    // Layers render in the order they are added: background, three sprites, then the window on
    // top.
    auto renderer = std::make_shared<CGdiRenderer>();
    renderer->create(kW, kH, ISurface::kFormatBGRX);
    std::vector<std::shared_ptr<CLayer>> layers;
    auto add = [&](std::shared_ptr<CSurface> s, float left, float top, float alpha) {
        auto l = renderer->createLayer();
        l->setSurface(std::move(s));
        l->setLeft(left);
        l->setTop(top);
        l->setAlpha(alpha);
        layers.push_back(l);
    };
    add(makePicture(kW, kH, 1), 0, 0, 1.0f);
    // One surface shared by all three sprite layers; at 1,000 rows high each loses at least 280
    // rows to the 720-row frame.
    auto sprite = makePicture(800, 1000, 2);
    add(sprite, -200, 0, 1.0f);
    add(sprite, 240, -100, 1.0f);
    add(sprite, 680, 20, 1.0f);
    // Placed at row 480, its 240 rows cover exactly the frame's bottom third, 480 to 719.
    add(makePicture(kW, 240, 2), 0, 480, 0.5f);
    for (auto _ : state) {
        for (auto& l : layers) {
            l->render(CMatrix2D(), 1.0f);
            l->clearHandledFlags();
        }
        benchmark::DoNotOptimize(renderer->getBits());
    }
}

// Registered in pairs so each "ours" line sits next to its "pixman" line; Scene_Ours has no pixman
// counterpart.
BENCHMARK(Copy_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(Copy_Pixman)->Unit(benchmark::kMicrosecond);
BENCHMARK(Over255_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(Over255_Pixman)->Unit(benchmark::kMicrosecond);
BENCHMARK(Over128_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(Over128_Pixman)->Unit(benchmark::kMicrosecond);
BENCHMARK(Add_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(Add_Pixman)->Unit(benchmark::kMicrosecond);
BENCHMARK(Multiply_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(Multiply_Pixman)->Unit(benchmark::kMicrosecond);
BENCHMARK(Screen_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(Screen_Pixman)->Unit(benchmark::kMicrosecond);
BENCHMARK(Rotated_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(Rotated_Pixman)->Unit(benchmark::kMicrosecond);
BENCHMARK(Scene_Ours)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace kadrell

BENCHMARK_MAIN();
