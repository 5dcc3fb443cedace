// Composited bytes for every (target format, layer mode, source kind, opacity), worked out by
// hand from the kernel equations. Target pixel B,G,R = 100,150,200; source 200,50,255; an
// alpha source has w = 192; partial opacity is A = 128.
#include <gtest/gtest.h>

#include <array>

#include "graphics/CLayer.h"
#include "graphics/soft/CGdiRenderer.h"

namespace kadrell {
namespace {

struct BlendCase {
    int targetFormat;
    int mode;
    bool alphaSource;
    int opacity;
    std::array<int, 4> expected; // B, G, R, fourth byte
};

// Nineteen pixels: whole vector groups of every width used, plus a tail.
constexpr int kRow = 19;
constexpr uint32_t kTarget1 = 0x7FC89664; // fourth byte 0x7F must survive on format 1
constexpr uint32_t kTarget2 = 0x80C89664; // alpha 128

class BlendTable : public ::testing::TestWithParam<BlendCase> {};

TEST_P(BlendTable, MatchesTheEquations) {
    const BlendCase& c = GetParam();
    auto renderer = std::make_shared<CGdiRenderer>();
    ASSERT_FALSE(renderer->create(kRow, 1, ISurface::kFormatBGRX));
    auto off = std::make_shared<CSurface>();
    ASSERT_FALSE(off->create(kRow, 1, ISurface::kFormatBGRA));
    ISurface& target = c.targetFormat == 1 ? static_cast<ISurface&>(*renderer) : *off;
    if (c.targetFormat == 2) renderer->setRenderTarget(off);
    target.fill(c.targetFormat == 1 ? kTarget1 : kTarget2);

    auto picture = std::make_shared<CSurface>();
    ASSERT_FALSE(picture->create(kRow, 1, c.alphaSource ? 2 : 1));
    // A format-1 source's fourth byte is not coverage: 0x00 here must not matter.
    picture->fill(c.alphaSource ? 0xC0FF32C8 : 0x00FF32C8);

    auto layer = renderer->createLayer();
    layer->setSurface(picture);
    layer->setLayerMode(c.mode);
    layer->setColorKey(0x123456); // differs from the source in mode 3
    layer->setAlpha(c.opacity / 255.0f);
    layer->render(CMatrix2D(), 1.0f);

    for (int x = 0; x < kRow; ++x) {
        const int64_t p = target.getPixel({x, 0});
        const std::array<int, 4> got = {int(p & 0xFF), int((p >> 8) & 0xFF), int((p >> 16) & 0xFF),
                                        int((p >> 24) & 0xFF)};
        EXPECT_EQ(got, c.expected) << "pixel " << x;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kernels, BlendTable,
    ::testing::Values(
        // format-1 target, integer kernels
        BlendCase{1, 0, false, 255, {200, 50, 255, 0x7F}},
        BlendCase{1, 0, false, 128, {150, 100, 227, 0x7F}},
        BlendCase{1, 0, true, 255, {175, 75, 241, 0x7F}},
        BlendCase{1, 0, true, 128, {137, 112, 220, 0x7F}},
        BlendCase{1, 1, false, 255, {255, 200, 255, 0x7F}},
        BlendCase{1, 1, false, 128, {200, 175, 255, 0x7F}},
        BlendCase{1, 1, true, 255, {250, 187, 255, 0x7F}},
        BlendCase{1, 1, true, 128, {175, 168, 255, 0x7F}},
        BlendCase{1, 4, false, 255, {222, 171, 255, 0x7F}},
        BlendCase{1, 4, false, 128, {161, 161, 228, 0x7F}},
        BlendCase{1, 4, true, 255, {192, 166, 242, 0x7F}},
        BlendCase{1, 4, true, 128, {146, 158, 221, 0x7F}},
        BlendCase{1, 2, false, 255, {78, 29, 200, 0x7F}},
        BlendCase{1, 2, false, 128, {89, 89, 200, 0x7F}},
        BlendCase{1, 2, true, 255, {84, 59, 200, 0x7F}},
        BlendCase{1, 2, true, 128, {92, 105, 200, 0x7F}},
        BlendCase{1, 3, false, 255, {200, 50, 255, 0x7F}},
        BlendCase{1, 3, false, 128, {150, 100, 227, 0x7F}},
        BlendCase{1, 3, true, 255, {200, 50, 255, 0x7F}},
        BlendCase{1, 3, true, 128, {150, 100, 227, 0x7F}},
        // format-2 target (alpha 128), straight-alpha equations, results truncated
        BlendCase{2, 0, false, 255, {200, 50, 255, 255}},
        BlendCase{2, 0, false, 128, {166, 83, 236, 191}},
        BlendCase{2, 0, true, 255, {185, 64, 247, 223}},
        BlendCase{2, 0, true, 128, {154, 95, 230, 175}},
        BlendCase{2, 1, false, 255, {227, 125, 255, 255}},
        BlendCase{2, 1, false, 128, {185, 133, 236, 191}},
        BlendCase{2, 1, true, 255, {209, 128, 247, 223}},
        BlendCase{2, 1, true, 128, {169, 136, 230, 175}},
        BlendCase{2, 4, false, 255, {210, 110, 255, 255}},
        BlendCase{2, 4, false, 128, {173, 123, 236, 191}},
        BlendCase{2, 4, true, 255, {195, 116, 247, 223}},
        BlendCase{2, 4, true, 128, {160, 128, 230, 175}},
        BlendCase{2, 2, false, 255, {138, 39, 227, 255}},
        BlendCase{2, 2, false, 128, {126, 76, 218, 191}},
        BlendCase{2, 2, true, 255, {133, 55, 223, 223}},
        BlendCase{2, 2, true, 128, {121, 89, 214, 175}},
        // colour key: the source alpha is not coverage
        BlendCase{2, 3, false, 255, {200, 50, 255, 255}},
        BlendCase{2, 3, false, 128, {166, 83, 236, 191}},
        BlendCase{2, 3, true, 255, {200, 50, 255, 255}},
        BlendCase{2, 3, true, 128, {166, 83, 236, 191}}));

} // namespace
} // namespace kadrell
