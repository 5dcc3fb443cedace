// A text layer drawn by both renderers: a line with ruby, a shadow and characters half-way
// through their fade, over a grey frame. The GPU renderer (Mesa under Xvfb) must match the
// software renderer.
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
#include "text/CLinkableTextLayer.h"
#include "text/FontTestSupport.h"
#include "tween/CTweenRegistry.h"

namespace kadrell {
namespace {

constexpr int kWidth = 200;
constexpr int kHeight = 72;

class TextDrawTest : public test::BothRenderers<kWidth, kHeight> {
  protected:
    // Draws a grey frame and the text over it; returns the frame.
    std::unique_ptr<CSurface> draw(std::shared_ptr<IGraphicsRenderer> renderer, CGlyphCache& cache) {
        auto fonts = std::make_shared<CFontRenderer>(makeFontChain(resources), renderer, cache);
        CTweenRegistry tweens;
        CLinkableTextLayer text(fonts, renderer, &tweens);
        text.setEncoding(TextEncoding::Utf8);
        CTextLayer::CProperty p;
        p.face = p.rubyface = test::kIpaGothic;
        p.size = 20;
        p.rubysize = 9;
        p.left = 4;
        p.top = 4;
        p.width = kWidth - 8;
        p.style = CTextLayer::kStyleShadow;
        p.shadowcolor = 0x102040;
        p.color = 0xFFF0C0;
        text.setProperty(p);
        // Base 2 x 21 pixels (with the shadow), ruby 3 x 10: the ruby spreads with whole-pixel
        // gaps of 3, since the renderers round fractional places differently.
        text.addBlock("漢字", "かんじ");
        text.print("の光。ABC");
        text.newLine(false);
        text.print("半分だけ");
        CTextLayer::CTweenInfo fade;
        fade.param = CTextLayer::CTweenInfo::kAlpha;
        fade.diff = -1;
        fade.time = 1000;
        text.startDisplay({fade}, false);
        tweens.updateTweens(1000);
        tweens.updateTweens(1500); // every character at half its alpha

        EXPECT_FALSE(renderer->beginFrame());
        renderer->clearTarget();
        auto background = renderer->createSurface();
        background->create(kWidth, kHeight, ISurface::kFormatBGRX);
        background->fill(0xFF808080);
        background->unlock();
        auto base = renderer->createLayer();
        base->setSurface(background);
        base->render(CMatrix2D(), 1.0f);
        text.render(CMatrix2D(), 1.0f);
        auto frame = std::make_unique<CSurface>();
        renderer->captureFrame(*frame);
        return frame;
    }

    std::shared_ptr<CImageLoaders> loaders =
        std::make_shared<CImageLoaders>(std::make_shared<CKadrellPackFileFactory>());
    CFontResources resources{std::make_shared<CKadrellPackFileFactory>(), loaders};
};

TEST_F(TextDrawTest, BothRenderersDrawAFadingLineWithRubyAlike) {
    CGlyphCache gpuCache, softCache;
    const auto onGpu = draw(gpu, gpuCache);
    const auto onSoft = draw(soft, softCache);
    int worst = 0, inked = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* a = onGpu->getRow(y) + x * 4;
            const uint8_t* b = onSoft->getRow(y) + x * 4;
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(a[c] - b[c]));
            inked += b[0] != 0x80 || b[1] != 0x80 || b[2] != 0x80;
        }
    EXPECT_LE(worst, 3);
    EXPECT_GT(inked, 800); // the text really is there
}

} // namespace
} // namespace kadrell
