// Glyphs drawn by both renderers: an atlas page shown through picture layers (the page as the
// surface, the glyph's rectangle as the clip). The GPU renderer (Mesa under Xvfb) must match
// the software renderer, and a page goes to the GPU once per change, not once per glyph.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "data/file/CPackFile.h"
#include "graphics/CLayer.h"
#include "graphics/CSurface.h"
#include "graphics/image/CImageLoaders.h"
#include "support/BothRenderers.h"
#include "text/CFontRenderer.h"
#include "text/CFontResources.h"
#include "text/FontTestSupport.h"

namespace kadrell {
namespace {

constexpr int kWidth = 72;
constexpr int kHeight = 32;

class GlyphDrawTest : public test::BothRenderers<kWidth, kHeight> {
  protected:
    // Glyphs of each renderer live on its own pages.
    std::unique_ptr<CFontRenderer> fonts(std::shared_ptr<IGraphicsRenderer> renderer,
                                         CGlyphCache& cache) {
        auto made =
            std::make_unique<CFontRenderer>(makeFontChain(resources), std::move(renderer), cache);
        made->setEncodingMode(TextEncoding::Utf8);
        EXPECT_FALSE(made->setFont(test::kIpaGothic, 16, false, false, true, false));
        made->setShadow(true);
        made->setOutline(true);
        return made;
    }

    // Draws the glyphs side by side over a grey frame and returns the frame.
    std::unique_ptr<CSurface> drawLine(IGraphicsRenderer& renderer,
                                       const std::vector<CClippedSurface>& glyphs) {
        EXPECT_FALSE(renderer.beginFrame());
        renderer.clearTarget();
        auto background = renderer.createSurface();
        background->create(kWidth, kHeight, ISurface::kFormatBGRX);
        background->fill(0xFF808080);
        background->unlock();
        auto base = renderer.createLayer();
        base->setSurface(background);
        base->render(CMatrix2D(), 1.0f);
        float x = 1;
        for (const CClippedSurface& glyph : glyphs) {
            auto layer = renderer.createLayer();
            layer->setSurface(glyph.getSurface());
            layer->setClip(glyph.getRect());
            layer->setLeft(x);
            layer->setTop(2);
            layer->render(CMatrix2D(), 1.0f);
            x += glyph.getWidth();
        }
        auto frame = std::make_unique<CSurface>();
        renderer.captureFrame(*frame);
        return frame;
    }

    std::shared_ptr<CImageLoaders> loaders =
        std::make_shared<CImageLoaders>(std::make_shared<CKadrellPackFileFactory>());
    CFontResources resources{std::make_shared<CKadrellPackFileFactory>(), loaders};
};

TEST_F(GlyphDrawTest, BothRenderersDrawGlyphsWithTheirEffectsAlike) {
    CGlyphCache gpuCache, softCache;
    auto onGpu = fonts(gpu, gpuCache);
    auto onSoft = fonts(soft, softCache);
    std::vector<CClippedSurface> gpuGlyphs, softGlyphs;
    for (uint16_t code : {uint16_t{0x6F22}, uint16_t{'A'}, uint16_t{0x3042}}) {
        gpuGlyphs.push_back(onGpu->renderGlyph(code, 0xFFFFFF, 0x000000, 0x2040C0));
        softGlyphs.push_back(onSoft->renderGlyph(code, 0xFFFFFF, 0x000000, 0x2040C0));
    }
    const auto gpuFrame = drawLine(*gpu, gpuGlyphs);
    const auto softFrame = drawLine(*soft, softGlyphs);
    int worst = 0, inked = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* a = gpuFrame->getRow(y) + x * 4;
            const uint8_t* b = softFrame->getRow(y) + x * 4;
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(a[c] - b[c]));
            inked += b[0] != 0x80 || b[1] != 0x80 || b[2] != 0x80;
        }
    EXPECT_LE(worst, 2);
    EXPECT_GT(inked, 200); // the glyphs really are there
}

TEST_F(GlyphDrawTest, APageUploadsOnceForAllItsNewGlyphs) {
    CGlyphCache cache;
    auto onGpu = fonts(gpu, cache);
    std::vector<CClippedSurface> glyphs;
    for (uint16_t code : {uint16_t{'A'}, uint16_t{'B'}, uint16_t{'C'}})
        glyphs.push_back(onGpu->renderGlyph(code, 0xFFFFFF, 0x000000, 0x000000));
    ASSERT_EQ(glyphs[0].getSurface(), glyphs[2].getSurface());
    drawLine(*gpu, glyphs);
    EXPECT_EQ(gpu->uploadsThisFrame(), 2); // the background and the one page
    drawLine(*gpu, glyphs);
    EXPECT_EQ(gpu->uploadsThisFrame(), 1); // the new background only
    glyphs.push_back(onGpu->renderGlyph('D', 0xFFFFFF, 0x000000, 0x000000));
    drawLine(*gpu, glyphs);
    EXPECT_EQ(gpu->uploadsThisFrame(), 2);
}

} // namespace
} // namespace kadrell
