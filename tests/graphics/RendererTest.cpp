/*
 * Tests the software renderer CGdiRenderer and the blend kernels behind it. The Renderer fixture
 * makes a 16 by 4 BGRX frame, wraps pictures in layers from createLayer, renders them with an
 * identity matrix and reads back single pixels with px or the whole frame with frameBytes. The
 * cases cover blend modes that must leave the frame exact, colour keys, the first draw into an
 * offscreen target with a pending clear, transparency on alpha targets, transition masks, clipping
 * and sampling at pixel centres, resampling of turned and scaled pictures and its cache, and
 * extreme placements. The last tests drive init and present through a fake window and compare the
 * two variants of each blend kernel.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "graphics/CLayer.h"
#include "graphics/soft/CGdiRenderer.h"
#include "graphics/soft/SoftKernels.h"

namespace kadrell {
namespace {

uint32_t px(const ISurface& s, int x, int y) {
    // Reads one pixel as a 32-bit value.
    return static_cast<uint32_t>(s.getPixel({x, y}));
}

std::shared_ptr<CSurface> makePicture(int w, int h, int format, uint32_t value) {
    auto s = std::make_shared<CSurface>();
    // create returns false on success; the surface is then filled with one value.
    EXPECT_FALSE(s->create(w, h, format));
    s->fill(value);
    return s;
}

class Renderer : public ::testing::Test {
  protected:
    // The frame is 16 by 4 pixels of 4 bytes, which fillFramePattern relies on.
    void SetUp() override { ASSERT_FALSE(renderer->create(16, 4, ISurface::kFormatBGRX)); }
    std::shared_ptr<CLayer> layerOf(std::shared_ptr<ISurface> picture) {
        auto layer = renderer->createLayer();
        layer->setSurface(std::move(picture));
        return layer;
    }
    // Every byte of the frame different, so a changed pixel shows.
    void fillFramePattern() {
        for (int y = 0; y < renderer->getHeight(); ++y)
            for (int x = 0; x < 16 * 4; ++x)
                renderer->getRow(y)[x] = static_cast<uint8_t>(x * 37 + y * 91 + 5);
    }
    std::vector<uint8_t> frameBytes() {
        const uint8_t* p = renderer->getBits();
        // Copies the whole frame so that two renders can be compared byte for byte.
        return {p, p + renderer->getByteSize()};
    }
    std::shared_ptr<CGdiRenderer> renderer = std::make_shared<CGdiRenderer>();
};

TEST_F(Renderer, ScreenWithBlackAndMultiplyWithWhiteLeaveTheFrame) {
    struct Case {
        int mode;
        uint32_t rgb;
    };
    // Screen with black and multiply with white must be exact identities for both picture formats,
    // for coverage 255 and 128 in the top byte, and for alpha 1 and 0.5; any rounding drift would
    // change a byte.
    for (Case c : {Case{kLayerModeScreen, 0x000000}, Case{kLayerModeMultiply, 0xFFFFFF}})
        for (int format : {1, 2})
            for (uint32_t w : {255u, 128u})
                for (float alpha : {1.0f, 0.5f}) {
                    fillFramePattern();
                    const auto before = frameBytes();
                    auto layer = layerOf(makePicture(16, 4, format, (w << 24) | c.rgb));
                    layer->setLayerMode(c.mode);
                    layer->setAlpha(alpha);
                    layer->render(CMatrix2D(), 1.0f);
                    EXPECT_EQ(frameBytes(), before) << "mode " << c.mode << " format " << format
                                                    << " w " << w << " alpha " << alpha;
                }
}

TEST_F(Renderer, FullyOpaqueAlphaPixelLandsExactly) {
    renderer->fill(0);
    auto layer = layerOf(makePicture(16, 4, 2, 0xFFFFFFFF));
    layer->render(CMatrix2D(), 1.0f);
    // Opaque white must reach 0xFFFFFF exactly in normal mode and in add mode, with no rounding
    // down.
    EXPECT_EQ(px(*renderer, 5, 2) & 0xFFFFFF, 0xFFFFFFu);
    layer->setLayerMode(kLayerModeAdd);
    renderer->fill(0);
    layer->render(CMatrix2D(), 1.0f);
    EXPECT_EQ(px(*renderer, 5, 2) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(Renderer, ColorKeySkipsKeyPixels) {
    renderer->fill(0x00102030);
    auto picture = makePicture(4, 1, 2, 0x00ABCDEF); // alpha 0 is not coverage here
    // Only pixel 1 differs from the key; every other pixel matches it.
    reinterpret_cast<uint32_t*>(picture->getRow(0))[1] = 0xFF123456;
    auto layer = layerOf(picture);
    layer->setLayerMode(kLayerModeColorKey);
    layer->setColorKey(0xABCDEF);
    layer->render(CMatrix2D(), 1.0f);
    // Key pixels leave the frame as it was; pixel 1 is written with its colour bytes.
    EXPECT_EQ(px(*renderer, 0, 0), 0x00102030u);
    EXPECT_EQ(px(*renderer, 1, 0), 0x00123456u);
    EXPECT_EQ(px(*renderer, 2, 0), 0x00102030u);
}

TEST_F(Renderer, FirstDrawIntoAFreshTargetReplacesIt) {
    auto off = makePicture(6, 3, 2, 0x55667788);
    renderer->setRenderTarget(off);
    // With a clear pending, the first draw clears the whole target, writes the source bytes
    // unblended inside the placement and resets the pending count to 0.
    renderer->setClearPending(1);
    auto layer = layerOf(makePicture(2, 2, 2, 0x40C08020));
    layer->setLeft(1);
    layer->setTop(1);
    layer->render(CMatrix2D(), 1.0f);
    EXPECT_EQ(renderer->getClearPending(), 0);
    // The 2 by 2 picture at left 1, top 1 covers pixels (1,1) to (2,2); everything else is cleared
    // to 0.
    EXPECT_EQ(px(*off, 0, 0), 0u);          // outside the placement: cleared
    EXPECT_EQ(px(*off, 1, 1), 0x40C08020u); // inside: the source bytes, not a blend
    EXPECT_EQ(px(*off, 2, 2), 0x40C08020u);
    EXPECT_EQ(px(*off, 3, 2), 0u);
    // The next draw blends.
    layer->render(CMatrix2D(), 1.0f);
    // With no clear pending any more, the second draw blends onto the first.
    EXPECT_NE(px(*off, 1, 1), 0x40C08020u);

    // An opaque picture keeps its opacity on an alpha target.
    renderer->setClearPending(1);
    auto opaque = layerOf(makePicture(2, 2, 1, 0x00112233));
    opaque->render(CMatrix2D(), 1.0f);
    // The opaque picture lands with alpha 0xFF; (5,0) lies outside its 2 by 2 placement and stays
    // cleared.
    EXPECT_EQ(px(*off, 0, 0), 0xFF112233u);
    EXPECT_EQ(px(*off, 5, 0), 0u);

    // At partial opacity the layer lands on the cleared target with its opacity.
    renderer->setClearPending(1);
    opaque->setAlpha(128 / 255.0f);
    opaque->render(CMatrix2D(), 1.0f);
    // A layer alpha of 128/255 leaves 0x80 in the target's alpha byte.
    EXPECT_EQ(px(*off, 0, 0), 0x80112233u);
    renderer->setRenderTarget(nullptr);
    EXPECT_EQ(renderer->getRenderTarget(), nullptr);
}

TEST_F(Renderer, AlphaTargetKeepsPixelsWhoseResultWouldBeTransparent) {
    auto off = makePicture(3, 1, 2, 0x000A141E); // transparent, with colour bytes
    renderer->setRenderTarget(off);
    struct Case {
        uint32_t source;
        float alpha;
        uint32_t expected;
    };
    // Coverage 1 scaled by 100/255 is about 0.39 of a step, and the target pixel is kept; scaled
    // by 128/255 it is about 0.50, and the pixel is written.
    for (Case c : {Case{0x00FFFFFF, 1.0f, 0x000A141E},         // transparent over transparent
                   Case{0x01FFFFFF, 100 / 255.0f, 0x000A141E}, // 0.39 of a step: kept
                   Case{0x01FFFFFF, 128 / 255.0f, 0x00FFFFFF}, // 0.50 of a step: written
                   Case{0xFF405060, 1.0f, 0xFF405060}}) {
        off->fill(0x000A141E);
        auto layer = layerOf(makePicture(3, 1, 2, c.source));
        layer->setAlpha(c.alpha);
        layer->render(CMatrix2D(), 1.0f);
        EXPECT_EQ(px(*off, 1, 0), c.expected) << std::hex << c.source;
    }
}

TEST_F(Renderer, TransitionMaskCoverage) {
    // Mask values 0, 32, ..., 224 across an opaque white picture over black.
    auto mask = std::make_shared<CSurface>();
    ASSERT_FALSE(mask->create(8, 1, 0));
    for (int x = 0; x < 8; ++x)
        mask->getRow(0)[x] = static_cast<uint8_t>(x * 32);
    struct Case {
        int vague, step;
        std::array<int, 8> blue;
    };
    // Vague 0 at step 100 gives a hard edge: mask values 0 to 96 show fully and 128 upward not at
    // all. Vague 32 softens it, giving 143 at 96 and 15 at 128. Vague -1 uses the mask as plain
    // coverage, just below each mask value.
    for (Case c : {Case{0, 100, {255, 255, 255, 255, 0, 0, 0, 0}}, // hard edge at the step
                   Case{32, 100, {255, 255, 255, 143, 15, 0, 0, 0}},
                   Case{-1, 0, {0, 31, 63, 95, 127, 159, 191, 223}}}) { // plain mask
        renderer->fill(0);
        auto layer = layerOf(makePicture(8, 1, 1, 0xFFFFFF));
        ASSERT_TRUE(layer->setMaskSurface(mask));
        layer->setMaskTransition(c.vague, c.step);
        layer->render(CMatrix2D(), 1.0f);
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(px(*renderer, x, 0) & 0xFF, uint32_t(c.blue[x]))
                << "vague " << c.vague << " x " << x;
    }
    // With vague 32 and step 100, coverage is full at 68 (100 - 32), zero at 132 (100 + 32), and
    // falls in between, to 252 at 69.
    EXPECT_EQ(soft::transitionCoverage(68, 32, 100), 255);
    EXPECT_EQ(soft::transitionCoverage(69, 32, 100), 252);
    EXPECT_EQ(soft::transitionCoverage(132, 32, 100), 0);
}

// A clipped, masked picture placed between pixels, partly off the frame: every frame pixel
// shows the picture pixel under its centre where the mask lets it through, black elsewhere.
TEST_F(Renderer, ClippedMaskedPictureSamplesUnderEachPixelCentre) {
    constexpr int kW = 6, kH = 5;
    auto picture = makePicture(kW, kH, ISurface::kFormatBGRX, 0);
    auto mask = std::make_shared<CSurface>();
    ASSERT_FALSE(mask->create(kW, kH, ISurface::kFormatGray8));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            reinterpret_cast<uint32_t*>(picture->getRow(y))[x] =
                0xFF000000u | uint32_t(0x10 * (x + 1)) << 16 | uint32_t(0x10 * (y + 1)) << 8 | 0x40;
            // The mask blocks every pixel with (x + y) divisible by 3.
            mask->getRow(y)[x] = (x + y) % 3 == 0 ? 0 : 255;
        }
    // Only the picture region starting at clip.left(), clip.top() and of the clip's width and
    // height is drawn, at the layer's position.
    const TRect<float> clip(1, 1, 4, 3);
    // Fractional placements, one partly off the top-left, one off the right edge of the 16-pixel
    // frame, and one on half pixels.
    for (auto [left, top] : {std::pair{2.3f, 1.7f}, {-1.6f, 0.4f}, {13.8f, 2.2f}, {5.5f, 2.5f}}) {
        renderer->fill(0);
        auto layer = layerOf(picture);
        ASSERT_TRUE(layer->setMaskSurface(mask));
        layer->setClip(clip);
        layer->setLeft(left);
        layer->setTop(top);
        layer->render(CMatrix2D(), 1.0f);
        for (int y = 0; y < renderer->getHeight(); ++y)
            for (int x = 0; x < renderer->getWidth(); ++x) {
                // u and v give the frame pixel's centre in clip space. Inside the clip, the source
                // pixel is floor(u) and floor(v) offset by the clip's corner, shown only where the
                // mask is 255.
                const double u = x + 0.5 - left, v = y + 0.5 - top;
                uint32_t expected = 0;
                if (u >= 0 && u < clip.width() && v >= 0 && v < clip.height()) {
                    const int col = int(clip.left()) + int(std::floor(u));
                    const int row = int(clip.top()) + int(std::floor(v));
                    if (mask->getRow(row)[col] == 255) expected = px(*picture, col, row) & 0xFFFFFF;
                }
                ASSERT_EQ(px(*renderer, x, y) & 0xFFFFFF, expected)
                    << "at " << left << "," << top << " pixel " << x << "," << y;
            }
    }
}

TEST_F(Renderer, TranslationSnapsToThePixelCentreRule) {
    // A one-pixel picture lands on the frame column x where x + 0.5 - left lies in [0, 1). For 2.5
    // that is x = 2 (0.5), since x = 3 gives 1.0. For 2.6 it is x = 3 (0.9). For -0.4 it is x = 0
    // (0.9).
    for (auto [left, expectedX] : {std::pair{2.4f, 2}, {2.5f, 2}, {2.6f, 3}, {-0.4f, 0}}) {
        renderer->fill(0);
        auto layer = layerOf(makePicture(1, 1, 1, 0xFFFFFF));
        layer->setLeft(left);
        layer->render(CMatrix2D(), 1.0f);
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(px(*renderer, x, 0) & 0xFFFFFF, x == expectedX ? 0xFFFFFFu : 0u)
                << left << " x " << x;
    }
}

TEST_F(Renderer, RotatedAndScaledPicturesAreResampled) {
    // 3 x 2 distinct opaque pixels turned 90 degrees clockwise at left 10: the picture's
    // column u lands on row u and its row v on column 9 - v.
    auto picture = std::make_shared<CSurface>();
    ASSERT_FALSE(picture->create(3, 2, 1));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            reinterpret_cast<uint32_t*>(picture->getRow(y))[x] = 0x010101u * (40 * y + 10 * x + 5);
    renderer->fill(0);
    auto layer = layerOf(picture);
    layer->setLeft(10);
    layer->setRotate(90);
    layer->render(CMatrix2D(), 1.0f);
    for (int u = 0; u < 3; ++u)
        for (int v = 0; v < 2; ++v)
            EXPECT_EQ(px(*renderer, 9 - v, u) & 0xFFFFFF, 0x010101u * (40 * v + 10 * u + 5))
                << u << "," << v;
    // Columns 10 and 7 lie outside the turned picture's columns 8 and 9.
    EXPECT_EQ(px(*renderer, 10, 0) & 0xFFFFFF, 0u);
    EXPECT_EQ(px(*renderer, 7, 0) & 0xFFFFFF, 0u);

    // Black and white doubled: bilinear steps between the texel centres, clamped at the ends.
    renderer->fill(0x00FF0000);
    auto bw = std::make_shared<CSurface>();
    ASSERT_FALSE(bw->create(2, 1, 1));
    reinterpret_cast<uint32_t*>(bw->getRow(0))[1] = 0xFFFFFF;
    auto wide = layerOf(bw);
    wide->setXScale(2);
    wide->render(CMatrix2D(), 1.0f);
    // Frame centres map to source positions (x + 0.5) / 2 - 0.5: -0.25 clamps to black, 0.25 gives
    // 63, 0.75 gives 191, and 1.25 clamps to white 255.
    const uint32_t expected[5] = {0, 63, 191, 255, 0};
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(px(*renderer, x, 0) & 0xFFFFFF, expected[x] * 0x010101u) << x;
    EXPECT_EQ(px(*renderer, 4, 0) & 0xFFFFFF, 0xFF0000u); // past the picture: untouched
}

TEST_F(Renderer, ResampledPictureIsReusedAtANewPlacementAndRebuiltWhenDirty) {
    auto picture = makePicture(2, 2, 1, 0x00FF00);
    auto layer = layerOf(picture);
    layer->setXScale(2);
    layer->render(CMatrix2D(), 1.0f);
    layer->clearHandledFlags();
    // The picture changes without a dirty flag, so the resampled copy is not rebuilt.
    picture->fill(0x0000FF); // not announced: the cached copy is still drawn
    renderer->fill(0);
    layer->setLeft(5);
    layer->render(CMatrix2D(), 1.0f);
    layer->clearHandledFlags();
    // At left 5 the doubled 2-pixel picture covers columns 5 to 8, still green from the cached
    // copy.
    EXPECT_EQ(px(*renderer, 4, 0) & 0xFFFFFF, 0u);
    EXPECT_EQ(px(*renderer, 5, 0) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(px(*renderer, 8, 1) & 0xFFFFFF, 0x00FF00u);
    // The appearance bit forces a rebuild from the current blue pixels.
    layer->addDirtyFlags(kDirtyAppearance);
    layer->render(CMatrix2D(), 1.0f);
    EXPECT_EQ(px(*renderer, 5, 0) & 0xFFFFFF, 0x0000FFu);
    // A parent turning the layer also rebuilds it, even without the dirty bit.
    layer->clearHandledFlags();
    picture->fill(0xFF0000);
    renderer->fill(0);
    // A non-identity parent matrix forces a rebuild even though no dirty bit is set.
    layer->render(CMatrix2D(1, 0, 0, 0, 2, 0), 1.0f);
    EXPECT_EQ(px(*renderer, 5, 3) & 0xFFFFFF, 0xFF0000u);
}

TEST_F(Renderer, DrawingClipsAgainstTheTarget) {
    renderer->fill(0);
    auto layer = layerOf(makePicture(40, 40, 1, 0xFFFFFF));
    layer->setLeft(-20);
    // The 40 by 40 picture spans rows -37 to 2, so row 2 is its last covered row and row 3 stays
    // black.
    layer->setTop(-37);
    layer->render(CMatrix2D(), 1.0f);
    EXPECT_EQ(px(*renderer, 15, 2) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(px(*renderer, 15, 3) & 0xFFFFFF, 0u);
    // Far away or huge: nothing drawn, nothing broken.
    layer->setLeft(1e30f);
    layer->render(CMatrix2D(), 1.0f);
    layer->setLeft(0);
    layer->setRotate(10);
    layer->setXScale(1e20f);
    layer->render(CMatrix2D(), 1.0f);
    layer->setXScale(1e-30f);
    layer->render(CMatrix2D(), 1.0f);
    layer->setXScale(1);
    layer->setAlpha(1e30f);
    layer->render(CMatrix2D(1, 0, std::nanf(""), 0, 1, 0), 1.0f);
    layer->render(CMatrix2D(), 1.0f);
    // The final identity render covers row 3, with the alpha of 1e30 drawn as full opacity.
    EXPECT_EQ(px(*renderer, 15, 3) & 0xFFFFFF, 0xFFFFFFu); // an opacity above 1 draws as 1
}

TEST_F(Renderer, ColorKeyBitIsHandledByDrawing) {
    auto layer = layerOf(makePicture(2, 2, 1, 0));
    layer->setLayerMode(kLayerModeColorKey);
    layer->setColorKey(0x10);
    layer->render(CMatrix2D(), 1.0f);
    layer->clearHandledFlags();
    // The draw handles the colour-key bit, so clearHandledFlags leaves no flags set.
    EXPECT_EQ(layer->getDirtyFlags(), 0);
}

TEST_F(Renderer, CaptureCopiesTheFrame) {
    fillFramePattern();
    CSurface shot;
    renderer->captureFrame(shot);
    EXPECT_EQ(shot.getFormat(), 1);
    ASSERT_EQ(shot.getWidth(), 16);
    ASSERT_EQ(shot.getHeight(), 4);
    EXPECT_EQ(std::vector<uint8_t>(shot.getBits(), shot.getBits() + shot.getByteSize()),
              frameBytes());
    // clearTarget zeroes the frame.
    renderer->clearTarget();
    EXPECT_EQ(px(*renderer, 3, 3), 0u);
    EXPECT_EQ(renderer->createSurface()->getFormat(), 2);
}

// Records what the renderer hands to present: the rectangle when exactly one is passed, otherwise
// an empty one. restore switches the client rect to restoredRect.
class CFakeWindow : public IRenderWindow {
  public:
    TRect<int> getClientRect() const override { return rect; }
    bool isMinimized() const override { return minimized; }
    void restore() override {
        restored = true;
        rect = restoredRect;
    }
    void present(const ISurface& frame, std::span<const TRect<int>> rects) override {
        presented = rects.size() == 1 ? rects[0] : TRect<int>{};
        presentedWidth = frame.getWidth();
    }
    TRect<int> rect, restoredRect, presented;
    bool minimized = false, restored = false;
    int presentedWidth = 0;
};

TEST(RendererInit, FrameFollowsTheClientArea) {
    CFakeWindow empty;
    // init returns true on failure, here for an empty client area.
    EXPECT_TRUE(std::make_shared<CGdiRenderer>()->init(&empty));

    CFakeWindow minimized;
    minimized.minimized = true;
    minimized.restoredRect = {0, 0, 64, 48};
    auto r = std::make_shared<CGdiRenderer>();
    // A minimized window is restored first, and the frame takes the restored 64 by 48 size.
    ASSERT_FALSE(r->init(&minimized));
    EXPECT_TRUE(minimized.restored);
    EXPECT_EQ(r->getWidth(), 64);
    EXPECT_EQ(r->getHeight(), 48);
    EXPECT_EQ(r->getFormat(), 1);
    EXPECT_FALSE(r->beginFrame());
    r->endFrame();
    // endFrame presents the whole frame as one rectangle.
    EXPECT_EQ(minimized.presented, TRect<int>(0, 0, 64, 48));
    r->present({60, 40, 10, 10});
    // present clips the rectangle to the frame: 64 - 60 = 4 wide and 48 - 40 = 8 high.
    EXPECT_EQ(minimized.presented, TRect<int>(60, 40, 4, 8));

    CFakeWindow stillEmpty;
    stillEmpty.minimized = true;
    // If restoring still leaves an empty area, init fails.
    EXPECT_TRUE(std::make_shared<CGdiRenderer>()->init(&stillEmpty));
}

TEST(Kernels, BaselineAndWideVectorsAgree) {
    std::mt19937 rng(7);
    std::vector<uint32_t> src(37), dst(37);
    // Every mode, with and without source alpha, at opacities 255, 200 and 1, over 20 random
    // rounds of 37 pixels each.
    for (int mode : {0, 1, 2, 3, 4})
        for (bool alpha : {false, true})
            for (int opacity : {255, 200, 1}) {
                for (int round = 0; round < 20; ++round) {
                    for (size_t i = 0; i < src.size(); ++i) {
                        src[i] = rng();
                        dst[i] = rng();
                    }
                    // Pixel 3 gets full coverage and pixel 4 none, so both special paths run in
                    // every round.
                    src[3] |= 0xFF000000u; // fully covering pixels take their own path
                    src[4] &= 0x00FFFFFFu;
                    // The last parameter comes from pixel 5's colour bytes, so at least one pixel
                    // matches it.
                    soft::BlendParams p{mode, alpha, opacity, src[5] & 0xFFFFFF};
                    auto a = dst, b = dst;
                    soft::selectKernel(1, p, true)(a.data(), src.data(), int(src.size()), p);
                    soft::selectKernel(1, p, false)(b.data(), src.data(), int(src.size()), p);
                    // Both kernel variants must produce the same destination bytes.
                    ASSERT_EQ(a, b) << "mode " << mode << " alpha " << alpha << " A " << opacity;
                }
            }
}

} // namespace
} // namespace kadrell
