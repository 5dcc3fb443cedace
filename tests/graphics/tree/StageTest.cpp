/*
 * These tests check how CStage draws a game-sized scene into a software renderer's frame. They
 * cover placement with black bands or a side cut, the scale and offsets it gives the input, and
 * power saving that skips unchanged frames. They also cover a two-page model, where staged layer
 * changes show only after flip(), the cross-fade and rule transitions run through
 * transitionLayer(), and screenshots. The fixture's make() must run first: it builds the renderer,
 * the root set, the stage and a red background, then flips so the red page is the shown one.
 */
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

// The game is 64 x 48 (4:3). Each frame size in the cases is compared with this shape.
constexpr int kGameWidth = 64;
constexpr int kGameHeight = 48;
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kBlack = 0x000000;

// Makes a surface and fills every pixel with value. create reports success as false.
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
        // This is not black, so any pixel that the stage leaves undrawn fails the red-or-black
        // checks below.
        renderer->fill(0xFF123456u); // whatever the window showed before
        root = std::make_shared<CLayerSet>(renderer);
        CStage::Settings settings;
        settings.width = kGameWidth;
        settings.height = kGameHeight;
        settings.sideCut = sideCut;
        settings.sidePicture = std::move(side);
        settings.powerSaving = powerSaving;
        // The stage gets the input so that it can give it the viewport's scale and offsets, which
        // the viewport test reads back.
        stage = std::make_unique<CStage>(renderer, root, settings, &input);
        background = renderer->createLayer();
        background->setSurface(picture(kGameWidth, kGameHeight, ISurface::kFormatBGRX, 0xFF000000u | kRed));
        // The background goes in under the name "bg", which later tests replace or clear.
        root->setLayer("bg", std::make_shared<CLayerSet>(renderer, std::shared_ptr<ILayer>(background)));
        // Without this flip the background would only be staged, and draw() would not show it.
        stage->flip();
    }
    // Drops the top byte so that only the colour channels are compared.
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
    // At 128 x 48 the height fits at scale 1, and the 64 columns are centred at offset 32. With
    // side cut the frame is filled instead: the game is doubled to 128 x 96, the input scale
    // becomes 0.5, and the 48 overflowing rows are split, giving an offset of -24.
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
                // Every pixel outside the game must be black, so the bands cover the non-black
                // fill from make().
                ASSERT_EQ(at(x, y), inGame ? kRed : kBlack) << "pixel " << x << "," << y;
            }
    }
}

TEST_F(Stage, SidePictureIsTiledFromTheTopLeftOfEachBand) {
    // The fill sets pixel 0 to blue. Bytes 4..6 are pixel 1's three colour bytes, set to green.
    auto side = picture(2, 1, ISurface::kFormatBGRA, 0xFF0000FFu); // blue, green
    side->getRow(0)[4] = 0x00;
    side->getRow(0)[5] = 0xFF;
    side->getRow(0)[6] = 0x00;
    make(128, 48, false, side);
    ASSERT_TRUE(stage->draw());
    // Both bands start at an even column (0 and 96), so each band begins on the blue pixel.
    for (int band : {0, 96})
        for (int x = 0; x < 32; ++x)
            EXPECT_EQ(at(band + x, 5), x % 2 == 0 ? 0x0000FFu : 0x00FF00u) << band + x;
    EXPECT_EQ(at(64, 5), kRed);
}

TEST_F(Stage, ARelayoutFollowsTheNewFrameSize) {
    make(64, 48);
    // The frame grows to 64 x 96, and updateViewport() centres the game again, 24 rows down: row
    // 10 is in the top band and row 30 shows the game.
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
    // Moving the layer is a change, so the next draw paints once.
    background->setLeft(1);
    EXPECT_TRUE(stage->draw());
    EXPECT_FALSE(stage->draw());

    // A staged layer is not shown, but the flip shows it.
    auto other = renderer->createLayer();
    other->setSurface(picture(4, 4, ISurface::kFormatBGRX, 0xFF00FF00u));
    root->setLayer("fg", std::make_shared<CLayerSet>(renderer, std::shared_ptr<ILayer>(other)));
    // The new layer is only staged, so this draw still shows red at (1, 1).
    stage->draw();
    EXPECT_EQ(at(1, 1), kRed);
    stage->flip();
    EXPECT_TRUE(stage->draw());
    EXPECT_EQ(at(1, 1), 0x00FF00u);
    EXPECT_FALSE(stage->draw());

    // requestRedraw() forces one frame even though nothing changed.
    stage->requestRedraw();
    EXPECT_TRUE(stage->draw());
    stage->setPowerSaving(false);
    EXPECT_TRUE(stage->draw()) << "without power saving every frame is drawn";
}

TEST_F(Stage, EveryFrameIsDrawnFromBlack) {
    // Half-transparent white over nothing opaque: painted over the frame before, each frame
    // would come out lighter than the last.
    make(64, 48);
    background->setSurface(picture(kGameWidth, kGameHeight, ISurface::kFormatBGRA, 0x80FFFFFFu));
    ASSERT_TRUE(stage->draw());
    const uint32_t first = at(5, 5);
    EXPECT_EQ(first, 0x7F7F7Fu); // 128 x 255 >> 8 in each channel
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_TRUE(stage->draw());
        EXPECT_EQ(at(5, 5), first) << frame;
    }
    // A layer moved away leaves black where nothing else is.
    background->setLeft(10);
    // The layer now starts at column 10, and (5, 5) has nothing under it.
    ASSERT_TRUE(stage->draw());
    EXPECT_EQ(at(5, 5), kBlack);
}

TEST_F(Stage, ACollectionChangedAndFlippedOnItsOwnIsDrawnWithPowerSaving) {
    make(64, 48, false, nullptr, true);
    auto collection = std::make_shared<CLayerSet>(renderer);
    // The collection sits beside the root. Its own flips count as changes for power saving.
    stage->addCollection(collection);
    ASSERT_TRUE(stage->draw());
    EXPECT_FALSE(stage->draw());
    // A layer joins the collection, which flips by itself, as the engine's own do.
    auto green = renderer->createLayer();
    green->setSurface(picture(4, 4, ISurface::kFormatBGRX, 0xFF00FF00u));
    collection->setLayer("mark", std::make_shared<CLayerSet>(renderer, std::shared_ptr<ILayer>(green)));
    collection->flip();
    EXPECT_TRUE(stage->draw());
    EXPECT_EQ(at(1, 1), 0x00FF00u);
    EXPECT_FALSE(stage->draw());
    // It leaves: no setter ran, yet the frame changes.
    collection->setLayer("mark", nullptr);
    collection->flip();
    EXPECT_TRUE(stage->draw());
    EXPECT_EQ(at(1, 1), kRed);
}

// ---- transitions ----

constexpr uint32_t kGreen = 0x00FF00;

// Adds a staged green page and a rule picture to the Stage fixture.
class StageTransition : public Stage {
  protected:
    // The red page is shown; a green one of the game size is staged on the back page.
    void stageGreen(int frameWidth = kGameWidth, int frameHeight = kGameHeight, bool powerSaving = false) {
        make(frameWidth, frameHeight, false, nullptr, powerSaving);
        staged = renderer->createLayer();
        staged->setSurface(picture(kGameWidth, kGameHeight, ISurface::kFormatBGRX, 0xFF000000u | kGreen));
        // No flip follows, so red stays shown and green waits on the back page.
        root->setLayer("bg", std::make_shared<CLayerSet>(renderer, std::shared_ptr<ILayer>(staged)));
    }
    // A game-sized rule whose value is 4 x the column.
    std::shared_ptr<CSurface> columnRule() {
        // Column 63 gives 252, so the rule values rise from left to right.
        auto rule = picture(kGameWidth, kGameHeight, ISurface::kFormatGray8, 0);
        for (int y = 0; y < kGameHeight; ++y)
            for (int x = 0; x < kGameWidth; ++x)
                rule->getRow(y)[x] = static_cast<uint8_t>(4 * x);
        return rule;
    }
    std::shared_ptr<CLayer> staged;
};

// Allows a difference of 1 in each channel, for rounding in the blends.
void expectColour(uint32_t actual, uint32_t expected, const char* what) {
    for (int shift : {0, 8, 16})
        EXPECT_NEAR(static_cast<int>((actual >> shift) & 0xFF), static_cast<int>((expected >> shift) & 0xFF), 1)
            << what << std::hex << ": got " << actual << ", expected " << expected;
}

TEST_F(StageTransition, ACrossFadeLaysTheBackPageOverTheShownOneAtItsAlpha) {
    stageGreen();
    stage->beginCrossFade();
    EXPECT_EQ(stage->transitionState(), CStage::kCrossFade);
    ASSERT_TRUE(stage->draw());
    EXPECT_EQ(at(5, 5), kRed) << "alpha 0 at the start";
    stage->transitionLayer()->setAlpha(0.5f);
    ASSERT_TRUE(stage->draw());
    // Half of 0xFF from each page gives 0x7F in the red and green channels.
    expectColour(at(5, 5), 0x7F7F00, "half way: the average of both pages");
    stage->transitionLayer()->setAlpha(1.0f);
    ASSERT_TRUE(stage->draw());
    EXPECT_EQ(at(5, 5), kGreen);
    stage->flip();
    EXPECT_EQ(stage->transitionState(), CStage::kNoTransition);
    ASSERT_TRUE(stage->draw());
    EXPECT_EQ(at(5, 5), kGreen) << "after the flip the back page is the shown one";
}

TEST_F(StageTransition, ChangesToTheBackPageReachTheSnapshotOnTheNextFrame) {
    // Also through the viewport's scaling, where the renderer keeps a resampled copy.
    for (int frameWidth : {kGameWidth, 2 * kGameWidth}) {
        SCOPED_TRACE(frameWidth);
        // At width 128 the height becomes 96, so the game is scaled by 2.
        stageGreen(frameWidth, frameWidth * kGameHeight / kGameWidth);
        stage->beginCrossFade();
        stage->transitionLayer()->setAlpha(1.0f);
        ASSERT_TRUE(stage->draw());
        EXPECT_EQ(at(5, 5), kGreen);
        // The back page changes without a flip, and the next frame shows it.
        staged->setSurface(picture(kGameWidth, kGameHeight, ISurface::kFormatBGRX, 0xFF0000FFu));
        ASSERT_TRUE(stage->draw());
        EXPECT_EQ(at(5, 5), 0x0000FFu);
        // Nothing changed since: the snapshot is not repainted, yet still shown.
        ASSERT_TRUE(stage->draw());
        EXPECT_EQ(at(5, 5), 0x0000FFu);
    }
}

TEST_F(StageTransition, AnEmptyBackPageFadesToBlack) {
    make(kGameWidth, kGameHeight);
    // With "bg" cleared, the back page is empty, and full alpha shows black.
    root->setLayer("bg", nullptr);
    stage->beginCrossFade();
    stage->transitionLayer()->setAlpha(1.0f);
    ASSERT_TRUE(stage->draw());
    EXPECT_EQ(at(5, 5), kBlack);
}

TEST_F(StageTransition, ARuleTransitionTurnsPixelsOverInRuleOrder) {
    struct Case {
        int vague, step;
        int column; // rule value 4 x column
        uint32_t expected;
    };
    // With vague 0 a pixel turns over when its rule value is at most the step: column 25 is 100
    // and turns at step 100, and column 26 is 104 and does not. With vague 64 and step 128, rule
    // 128 is half covered, rule 64 is fully covered and rule 192 is not covered.
    const Case cases[] = {
        {0, 0, 0, kGreen},          // rule 0 turns over first
        {0, 0, 1, kRed},
        {0, 100, 25, kGreen},       // a hard edge right at the step
        {0, 100, 26, kRed},
        {0, -1, 0, kRed},           // everything hidden at the start
        {0, 255, 63, kGreen},       // everything shown at the end
        {64, 128, 32, 0x7F7F00},    // the middle of a soft band: half covered
        {64, 128, 16, kGreen},      // rule 64 = step - vague: fully covered
        {64, 128, 48, kRed},        // rule 192 = step + vague: not at all
        {64, -64, 0, kRed},         // the first step shows nothing yet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "vague " << c.vague << " step " << c.step << " column " << c.column);
        stageGreen();
        ASSERT_TRUE(stage->setRulePicture(columnRule()));
        stage->beginRuleTransition(c.vague);
        // beginRuleTransition starts the step at minus the vague value.
        EXPECT_EQ(stage->transitionStep(), -c.vague);
        stage->setTransitionStep(c.step);
        ASSERT_TRUE(stage->draw());
        expectColour(at(c.column, 10), c.expected, "pixel");
    }
}

TEST_F(StageTransition, TheFlipAfterARuleTransitionTakesTheMaskAway) {
    stageGreen();
    ASSERT_TRUE(stage->setRulePicture(columnRule()));
    stage->beginRuleTransition(16);
    ASSERT_TRUE(stage->draw());
    EXPECT_EQ(stage->transitionLayer()->getMaskSurface(), stage->rulePicture());
    stage->flip();
    EXPECT_EQ(stage->transitionLayer()->getMaskSurface(), nullptr);
    EXPECT_EQ(stage->transitionLayer()->getMaskTransition().vague, -1);
    // A cross-fade afterwards is not masked.
    root->setLayer("bg", nullptr);
    stage->beginCrossFade();
    stage->transitionLayer()->setAlpha(1.0f);
    ASSERT_TRUE(stage->draw());
    // Column 63 has rule 252. Black there shows that the whole back page is drawn at full alpha,
    // with no leftover mask.
    EXPECT_EQ(at(63, 10), kBlack);
}

TEST_F(StageTransition, ASmallerRulePictureIsTiledAcrossAndDown) {
    make(kGameWidth, kGameHeight);
    // Before any game-sized rule was used: the initial rule picture has the game size.
    ASSERT_TRUE(stage->rulePicture());
    EXPECT_EQ(stage->rulePicture()->getWidth(), kGameWidth);
    EXPECT_EQ(stage->rulePicture()->getHeight(), kGameHeight);
    // A 5 x 3 rule with value 10 times the row plus the column, so the tiling can be checked at
    // every pixel.
    auto small = picture(5, 3, ISurface::kFormatGray8, 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            small->getRow(y)[x] = static_cast<uint8_t>(10 * y + x);
    ASSERT_TRUE(stage->setRulePicture(small));
    const ISurface& rule = *stage->rulePicture();
    EXPECT_EQ(rule.getWidth(), kGameWidth) << "the rule picture keeps its size";
    for (int y = 0; y < kGameHeight; ++y)
        for (int x = 0; x < kGameWidth; ++x)
            ASSERT_EQ(rule.getRow(y)[x], 10 * (y % 3) + x % 5) << x << "," << y;

    // A game-sized one replaces it; a non-greyscale one changes nothing.
    auto full = columnRule();
    ASSERT_TRUE(stage->setRulePicture(full));
    EXPECT_EQ(stage->rulePicture(), full);
    // A BGRX picture is refused with false, and the current rule stays.
    EXPECT_FALSE(stage->setRulePicture(picture(kGameWidth, kGameHeight, ISurface::kFormatBGRX, 0)));
    EXPECT_EQ(stage->rulePicture(), full);
}

TEST_F(StageTransition, TransitionFramesAreAlwaysDrawnAndTheInputPassWaits) {
    make(kGameWidth, kGameHeight, false, nullptr, true);
    ASSERT_TRUE(stage->draw());
    EXPECT_FALSE(stage->draw());
    stage->beginCrossFade();
    EXPECT_TRUE(stage->draw());
    // While a transition runs, draw() paints even with nothing changed.
    EXPECT_TRUE(stage->draw()) << "nothing changed, but a transition runs";

    // The input pass is where a draggable layer notices the pointer over it.
    background->setInput(&input);
    background->setDraggable(true);
    device.setCursor({5, 5});
    // The cursor at (5, 5) lies over the background, so a pass that ran would mark it as under the
    // pointer.
    input.update(1000);
    stage->inputPass();
    EXPECT_FALSE(background->wasPointerOver()) << "no input pass while a transition runs";

    stage->flip();
    // The flip ends the transition, paints one more frame, and lets input passes run again.
    EXPECT_TRUE(stage->draw()) << "the flip forces one more frame";
    EXPECT_FALSE(stage->draw());
    stage->inputPass();
    EXPECT_TRUE(background->wasPointerOver());
}

// ---- screenshots ----

TEST_F(Stage, ResamplingIsBilinearInFixedPointAndHalvesStrongReductions) {
    // Builds a one-row Gray8 surface from the given values.
    auto row = [](std::initializer_list<int> values) {
        auto s = std::make_shared<CSurface>();
        EXPECT_FALSE(s->create(static_cast<int>(values.size()), 1, ISurface::kFormatGray8));
        int x = 0;
        for (int v : values) s->getRow(0)[x++] = static_cast<uint8_t>(v);
        return s;
    };
    // Resamples the whole source row onto a row of the given width and returns its values.
    auto resampled = [](const ISurface& source, int width) {
        CSurface out;
        EXPECT_FALSE(out.create(width, 1, ISurface::kFormatGray8));
        CStage::resample(source, 0, 0, static_cast<float>(source.getWidth()), 1, out);
        std::vector<int> values;
        for (int x = 0; x < width; ++x) values.push_back(out.getRow(0)[x]);
        return values;
    };
    // Positions in 16.16, weights from bits 8-15; the right neighbour is clamped to the last
    // column.
    EXPECT_EQ(resampled(*row({0, 255}), 4), (std::vector<int>{0, 128, 255, 255}));
    // Three columns onto four steps by 0.75: positions 0, 0.75, 1.5 and 2.25 give 0, 75 and 150,
    // and the last, clamped, gives 200.
    EXPECT_EQ(resampled(*row({0, 100, 200}), 4), (std::vector<int>{0, 75, 150, 200}));
    // Exactly half: one bilinear pass; a quarter: halved first. Both land on every other pixel.
    EXPECT_EQ(resampled(*row({10, 20, 30, 40}), 2), (std::vector<int>{10, 30}));
    // Eight onto two lands on columns 0 and 4, giving 10 and 50.
    EXPECT_EQ(resampled(*row({10, 20, 30, 40, 50, 60, 70, 80}), 2), (std::vector<int>{10, 50}));
    // Nothing for an empty rectangle.
    CSurface out;
    ASSERT_FALSE(out.create(2, 1, ISurface::kFormatGray8));
    out.fill(7);
    // A source rectangle of zero width leaves out untouched, still 7.
    CStage::resample(*row({1, 2}), 0, 0, 0, 1, out);
    EXPECT_EQ(out.getRow(0)[0], 7);
}

TEST_F(Stage, TheScreenshotLeavesTheBandsOut) {
    struct Case {
        int frameWidth, frameHeight;
        bool sideCut;
    };
    // In every case only red may show, including a frame four times the game size and one with a
    // side cut.
    const Case cases[] = {{64, 48, false}, {128, 48, false}, {64, 96, false}, {256, 192, false}, {128, 48, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frameWidth << "x" << c.frameHeight << " cut " << c.sideCut);
        make(c.frameWidth, c.frameHeight, c.sideCut);
        EXPECT_FALSE(stage->hasScreenshot());
        // getScreenshot returns null until takeScreenshot() has run.
        EXPECT_EQ(stage->getScreenshot(16, 12), nullptr) << "nothing taken yet";
        ASSERT_TRUE(stage->draw());
        stage->takeScreenshot();
        const auto shot = stage->getScreenshot(16, 12);
        ASSERT_TRUE(shot);
        EXPECT_EQ(shot->getWidth(), 16);
        EXPECT_EQ(shot->getHeight(), 12);
        EXPECT_EQ(shot->getFormat(), ISurface::kFormatBGRX);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x)
                ASSERT_EQ(static_cast<uint32_t>(shot->getPixel({x, y})) & 0xFFFFFF, kRed) << x << "," << y;
    }
}

TEST_F(Stage, TheScreenshotKeepsTheFrameOfItsMoment) {
    make(64, 48);
    ASSERT_TRUE(stage->draw());
    stage->takeScreenshot();
    // The background changes after the shot, but the stored shot stays red.
    background->setSurface(picture(kGameWidth, kGameHeight, ISurface::kFormatBGRX, 0xFF0000FFu));
    ASSERT_TRUE(stage->draw());
    EXPECT_EQ(static_cast<uint32_t>(stage->getScreenshot(8, 8)->getPixel({3, 3})) & 0xFFFFFF, kRed);
    // A width of zero gives null.
    EXPECT_EQ(stage->getScreenshot(0, 8), nullptr);
}

} // namespace
} // namespace kadrell
