#include <gtest/gtest.h>

#include <memory>

#include "graphics/CLayer.h"
#include "graphics/CSurface.h"
#include "graphics/soft/CGdiRenderer.h"
#include "graphics/tree/CStage.h"
#include "input/CInput.h"
#include "input/CScriptedInputDevice.h"

namespace kadrell {
namespace {

constexpr int kGameWidth = 64;
constexpr int kGameHeight = 48;
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kBlack = 0x000000;

std::shared_ptr<CSurface> picture(int w, int h, int format, uint32_t value) {
    auto s = std::make_shared<CSurface>();
    EXPECT_FALSE(s->create(w, h, format));
    s->fill(value);
    return s;
}

class Stage : public ::testing::Test {
  protected:
    // A stage over a frame of the given size showing a game-sized opaque red picture.
    void make(int frameWidth, int frameHeight, bool sideCut = false,
              std::shared_ptr<ISurface> side = nullptr, bool powerSaving = false) {
        ASSERT_FALSE(renderer->create(frameWidth, frameHeight, ISurface::kFormatBGRX));
        renderer->fill(0xFF123456u); // whatever the window showed before
        root = std::make_shared<CLayerSet>(renderer);
        CStage::Settings settings;
        settings.width = kGameWidth;
        settings.height = kGameHeight;
        settings.sideCut = sideCut;
        settings.sidePicture = std::move(side);
        settings.powerSaving = powerSaving;
        stage = std::make_unique<CStage>(renderer, root, settings, &input);
        background = renderer->createLayer();
        background->setSurface(picture(kGameWidth, kGameHeight, ISurface::kFormatBGRX, 0xFF000000u | kRed));
        root->setLayer("bg", std::make_shared<CLayerSet>(renderer, std::shared_ptr<ILayer>(background)));
        stage->flip();
    }
    uint32_t at(int x, int y) const { return static_cast<uint32_t>(renderer->getPixel({x, y})) & 0xFFFFFF; }

    std::shared_ptr<CGdiRenderer> renderer = std::make_shared<CGdiRenderer>();
    CScriptedInputDevice device;
    CInput input{device};
    std::shared_ptr<CLayerSet> root;
    std::unique_ptr<CStage> stage;
    std::shared_ptr<CLayer> background;
};

TEST_F(Stage, ViewportPlacesTheGameAndBandsForEveryAspectRatio) {
    struct Case {
        int frameWidth, frameHeight;
        bool sideCut;
        float scale, offsetX, offsetY; // what the input is given
        int gameLeft, gameTop, gameRight, gameBottom; // red area in frame pixels, inclusive
        bool bands;
    };
    const Case cases[] = {
        {64, 48, false, 1, 0, 0, 0, 0, 63, 47, false},       // exact fit
        {128, 48, false, 1, 32, 0, 32, 0, 95, 47, true},     // wider: bands left and right
        {64, 96, false, 1, 0, 24, 0, 24, 63, 71, true},      // taller: bands above and below
        {128, 96, false, 0.5f, 0, 0, 0, 0, 127, 95, false},  // same shape, twice the size
        {128, 48, true, 0.5f, 0, -24, 0, 0, 127, 47, false}, // side cut: filled, overflow cut
        {64, 96, true, 0.5f, -32, 0, 0, 0, 63, 95, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frameWidth << "x" << c.frameHeight << " cut " << c.sideCut);
        make(c.frameWidth, c.frameHeight, c.sideCut);
        ASSERT_TRUE(stage->draw());
        EXPECT_FLOAT_EQ(input.getScale(), c.scale);
        EXPECT_FLOAT_EQ(input.getOffsetX(), c.offsetX);
        EXPECT_FLOAT_EQ(input.getOffsetY(), c.offsetY);
        EXPECT_EQ(stage->bandsVisible(), c.bands);
        for (int y = 0; y < c.frameHeight; ++y)
            for (int x = 0; x < c.frameWidth; ++x) {
                const bool inGame = x >= c.gameLeft && x <= c.gameRight && y >= c.gameTop && y <= c.gameBottom;
                ASSERT_EQ(at(x, y), inGame ? kRed : kBlack) << "pixel " << x << "," << y;
            }
    }
}

TEST_F(Stage, SidePictureIsTiledFromTheTopLeftOfEachBand) {
    auto side = picture(2, 1, ISurface::kFormatBGRA, 0xFF0000FFu); // blue, green
    side->getRow(0)[4] = 0x00;
    side->getRow(0)[5] = 0xFF;
    side->getRow(0)[6] = 0x00;
    make(128, 48, false, side);
    ASSERT_TRUE(stage->draw());
    for (int band : {0, 96})
        for (int x = 0; x < 32; ++x)
            EXPECT_EQ(at(band + x, 5), x % 2 == 0 ? 0x0000FFu : 0x00FF00u) << band + x;
    EXPECT_EQ(at(64, 5), kRed);
}

TEST_F(Stage, ARelayoutFollowsTheNewFrameSize) {
    make(64, 48);
    ASSERT_FALSE(renderer->create(64, 96, ISurface::kFormatBGRX));
    stage->updateViewport();
    ASSERT_TRUE(stage->draw());
    EXPECT_EQ(at(10, 10), kBlack);
    EXPECT_EQ(at(10, 30), kRed);
    EXPECT_FLOAT_EQ(input.getOffsetY(), 24);
}

TEST_F(Stage, PowerSavingDrawsOnlyChangedFramesAndAfterAFlip) {
    make(64, 48, false, nullptr, true);
    EXPECT_TRUE(stage->draw()) << "the first frame is always drawn";
    EXPECT_FALSE(stage->draw()) << "nothing changed";
    background->setLeft(1);
    EXPECT_TRUE(stage->draw());
    EXPECT_FALSE(stage->draw());

    // A staged layer is not shown, but the flip shows it.
    auto other = renderer->createLayer();
    other->setSurface(picture(4, 4, ISurface::kFormatBGRX, 0xFF00FF00u));
    root->setLayer("fg", std::make_shared<CLayerSet>(renderer, std::shared_ptr<ILayer>(other)));
    stage->draw();
    EXPECT_EQ(at(1, 1), kRed);
    stage->flip();
    EXPECT_TRUE(stage->draw());
    EXPECT_EQ(at(1, 1), 0x00FF00u);
    EXPECT_FALSE(stage->draw());

    stage->requestRedraw();
    EXPECT_TRUE(stage->draw());
    stage->setPowerSaving(false);
    EXPECT_TRUE(stage->draw()) << "without power saving every frame is drawn";
}

TEST_F(Stage, TheFrameIsClearedForTwoFramesThenPaintedOver) {
    make(64, 48);
    // Half-transparent white over nothing opaque: each frame drawn over the last gets lighter.
    background->setSurface(picture(kGameWidth, kGameHeight, ISurface::kFormatBGRA, 0x80FFFFFFu));
    ASSERT_TRUE(stage->draw());
    const uint32_t first = at(5, 5);
    ASSERT_TRUE(stage->draw());
    EXPECT_EQ(at(5, 5), first) << "still cleared";
    ASSERT_TRUE(stage->draw());
    EXPECT_GT(at(5, 5) & 0xFF, first & 0xFF) << "painted over the previous frame";

    // An empty root clears every frame.
    root->setLayer("bg", nullptr);
    stage->flip();
    ASSERT_TRUE(stage->draw());
    EXPECT_EQ(at(5, 5), kBlack);
}

} // namespace
} // namespace kadrell
