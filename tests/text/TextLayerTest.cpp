// Text layer layout with the tiny fonts: line breaking with the prohibition rules, ruby
// placement, alignment, indentation, display animations and the link highlight, position by
// position.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "data/file/CPackFile.h"
#include "graphics/image/CImageLoaders.h"
#include "graphics/image/CPng.h"
#include "graphics/soft/CGdiRenderer.h"
#include "text/CFontRenderer.h"
#include "text/CFontResources.h"
#include "text/CLinkableTextLayer.h"
#include "text/TinyFont.h"
#include "tween/CTweenRegistry.h"

namespace kadrell {
namespace {

using Property = CTextLayer::CProperty;
using TweenInfo = CTextLayer::CTweenInfo;

class TextLayerTest : public ::testing::Test {
  protected:
    void SetUp() override { test::writeTinyFonts(folder); }

    // A layer of `width` x `height` with the tiny faces; `edit` changes its property.
    std::unique_ptr<CLinkableTextLayer> makeLayer(float width, float height,
                                                  void (*edit)(Property&) = nullptr) {
        auto fonts = std::make_shared<CFontRenderer>(makeFontChain(resources), graphics, cache);
        auto layer = std::make_unique<CLinkableTextLayer>(fonts, graphics, &tweens,
                                                          [this] { return draws++ * 7919u % 65536; });
        layer->setEncoding(TextEncoding::Utf8);
        Property p;
        p.face = "t";
        p.rubyface = "r";
        p.width = width;
        p.height = height;
        if (edit) edit(p);
        layer->setProperty(p);
        return layer;
    }

    // The serial numbers of the base characters line by line: "0 1|2".
    static std::string lines(const CTextLayer& layer) {
        std::string out;
        for (const auto& line : layer.lines()) {
            if (&line != &layer.lines().front()) out += "|";
            std::string row;
            for (const auto& block : line->blocks)
                for (const auto& c : block->base) {
                    if (!row.empty()) row += " ";
                    row += std::to_string(c->serial);
                }
            out += row;
        }
        return out;
    }

    test::TempGameFolder folder;
    std::shared_ptr<CGdiRenderer> graphics = std::make_shared<CGdiRenderer>();
    std::shared_ptr<CImageLoaders> loaders = [] {
        auto made = std::make_shared<CImageLoaders>(std::make_shared<CKadrellPackFileFactory>());
        made->addLoader(std::make_shared<CPng>());
        return made;
    }();
    CFontResources resources{std::make_shared<CKadrellPackFileFactory>(), loaders};
    CGlyphCache cache;
    CTweenRegistry tweens;
    uint32_t draws = 1;
};

TEST_F(TextLayerTest, LineBreakingFollowsTheProhibitionRules) {
    struct Case {
        const char* name;
        float width;
        bool hung;
        const char* text;
        const char* expected;
    } cases[] = {
        // "。" at the exact end of a line hangs after "え"; without hanging "え" moves down with it.
        {"hanging", 96, true, "あいうえ。か", "0 1 2 3 4|5"},
        {"push-out", 96, false, "あいうえ。か", "0 1 2|3 4 5"},
        // "「" as the last block that still fits moves down with the character after it.
        {"foot moves down", 96, true, "あいう「え", "0 1 2|3 4"},
        // Push-out needs two blocks: the single "あ" stays and "。" starts the line.
        {"push-out needs two blocks", 24, false, "あ。", "0|1"},
        // Two prohibited in a row are pushed together.
        {"ASCII push-out", 36, false, "a b!", "0 1|2 3"},
        {"plain wrap", 48, true, "あいうえお", "0 1|2 3|4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto layer = makeLayer(c.width, 480, nullptr);
        Property p = layer->getProperty();
        p.hung = c.hung;
        layer->setProperty(p);
        EXPECT_GE(layer->print(c.text), 0);
        EXPECT_EQ(lines(*layer), c.expected);
    }
}

TEST_F(TextLayerTest, ALineFeedLetsTheNextCharacterStartTheLine) {
    auto layer = makeLayer(96, 480);
    EXPECT_EQ(layer->print("あ\n。"), 2);
    EXPECT_EQ(lines(*layer), "0|1"); // no hanging right after an explicit break
    // Without the break "。" would hang on the line before it.
    auto wrapped = makeLayer(24, 480);
    wrapped->print("あ。");
    EXPECT_EQ(lines(*wrapped), "0 1|");
}

TEST_F(TextLayerTest, BlocksAreWordsLettersOrSingleCharacters) {
    auto layer = makeLayer(480, 480);
    layer->print("ab1あ");
    const auto& blocks = layer->lines()[0]->blocks;
    ASSERT_EQ(blocks.size(), 3u); // "ab", "1", "あ"
    EXPECT_FLOAT_EQ(blocks[0]->width, 24);
    EXPECT_EQ(blocks[1]->base.size(), 1u);
    layer->clear();
    layer->setWordParts({"あ", "い"});
    layer->print("あいうあ");
    EXPECT_EQ(layer->lines()[0]->blocks.size(), 3u); // "あい", "う", "あ"
}

TEST_F(TextLayerTest, AWordWiderThanTheLayerIsRefusedWhole) {
    auto layer = makeLayer(96, 480);
    std::size_t rest = 99;
    EXPECT_EQ(layer->print("ab ABCDEFGHI", &rest), CTextLayer::kTooWide); // 9 x 12 > 96
    EXPECT_EQ(rest, 3u);
    EXPECT_EQ(layer->characterCount(), 3); // "ab" and the space stay, the word is gone
    EXPECT_EQ(lines(*layer), "0 1 2");
    EXPECT_EQ(layer->print("ABCDEFGH"), 11); // 8 x 12 fits a line of its own
}

TEST_F(TextLayerTest, AFullLayerRefusesTheBlockAndSaysWhereToGoOn) {
    auto layer = makeLayer(96, 64); // two lines of 32
    std::size_t rest = 0;
    EXPECT_EQ(layer->print("あいうえおかきくけこ", &rest), CTextLayer::kNoRoom);
    EXPECT_EQ(rest, 8u * 3); // "け" in UTF-8
    EXPECT_EQ(layer->characterCount(), 8);
    // A bracket that would move down to a line that does not fit stays where it is.
    auto full = makeLayer(96, 32);
    EXPECT_EQ(full->print("あいう「え", &rest), CTextLayer::kNoRoom);
    EXPECT_EQ(lines(*full), "0 1 2 3");
}

TEST_F(TextLayerTest, RubySpreadsTheNarrowerRowWithEqualGaps) {
    struct Case {
        const char* base;
        const char* ruby;
        float width;
        std::vector<float> baseX, rubyX;
    } cases[] = {
        {"字", "あいうえ", 32, {4}, {0, 8, 16, 24}},                       // ruby wider
        {"漢字", "かん", 48, {0, 24}, {32.f / 3, 32.f / 3 * 2 + 8}},       // base wider
        {"漢", "かんじ", 24, {0}, {0, 8, 16}},                             // equal
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ruby);
        auto layer = makeLayer(480, 480);
        ASSERT_GE(layer->addBlock(c.base, c.ruby), 0);
        const auto& block = *layer->lines()[0]->blocks[0];
        EXPECT_FLOAT_EQ(block.width, c.width);
        ASSERT_EQ(block.base.size(), c.baseX.size());
        for (std::size_t i = 0; i < c.baseX.size(); ++i)
            EXPECT_NEAR(block.base[i]->x, c.baseX[i], 1e-4);
        for (std::size_t i = 0; i < c.rubyX.size(); ++i)
            EXPECT_NEAR(block.ruby[i]->x, c.rubyX[i], 1e-4);
        EXPECT_FLOAT_EQ(block.ruby[0]->y, 0);
        EXPECT_FLOAT_EQ(block.base[0]->y, 8); // below the ruby row
        EXPECT_FLOAT_EQ(block.height, 32);
    }
}

TEST_F(TextLayerTest, ShadowAndOutlineGrowTheBlock) {
    auto layer = makeLayer(480, 480, [](Property& p) {
        p.style = CTextLayer::kStyleShadow | CTextLayer::kStyleOutline;
        p.spacetop = 1;
        p.spacemiddle = 2;
        p.spacebottom = 3;
    });
    layer->print("あ");
    const auto& block = *layer->lines()[0]->blocks[0];
    EXPECT_FLOAT_EQ(block.height, 8 + 1 + 2 + 24 + 3 + 2 + 4);
    EXPECT_FLOAT_EQ(block.base[0]->y, 8 + 1 + 2 + 1 + 2);
}

TEST_F(TextLayerTest, AlignmentPlacesTheBlocksOfALine) {
    struct Case {
        int align;
        const char* text;
        std::vector<float> x;
    } cases[] = {
        {CTextLayer::kAlignLeft, "あいう", {0, 24, 48}},
        {CTextLayer::kAlignCenter, "あいう", {12, 36, 60}},
        {CTextLayer::kAlignRight, "あいう", {24, 48, 72}},
        {CTextLayer::kAlignEqualize, "あいう", {0, 36, 72}},
        {CTextLayer::kAlignEqualize, "あ", {0}}, // one block aligns left
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.align) + c.text);
        auto layer = makeLayer(96, 480);
        Property p = layer->getProperty();
        p.align = c.align;
        layer->setProperty(p);
        layer->print(c.text);
        layer->layout();
        const auto& blocks = layer->lines()[0]->blocks;
        ASSERT_EQ(blocks.size(), c.x.size());
        for (std::size_t i = 0; i < c.x.size(); ++i)
            EXPECT_FLOAT_EQ(blocks[i]->getLeft(), c.x[i]);
    }
}

TEST_F(TextLayerTest, LayoutStacksLinesAndCentresTheEntireAnchor) {
    auto layer = makeLayer(96, 480, [](Property& p) {
        p.left = 10;
        p.top = 20;
    });
    layer->print("あ\n\nい"); // an empty line between
    layer->layout();
    const auto& lines = layer->lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_FLOAT_EQ(lines[1]->height, 32); // the empty line has the full height
    EXPECT_FLOAT_EQ(lines[2]->getTop(), 20 + 64);
    EXPECT_FLOAT_EQ(lines[2]->getLeft(), 10);
    EXPECT_FLOAT_EQ(layer->getTextHeight(), 96);
    EXPECT_FLOAT_EQ(layer->getTextWidth(), 24);
    EXPECT_FLOAT_EQ(layer->getProperty().entireanchorx, 12);
    EXPECT_FLOAT_EQ(layer->getProperty().entireanchory, 48);
    // A block of the last line turns around the middle of the whole text.
    EXPECT_FLOAT_EQ(lines[2]->blocks[0]->getAnchorY(), 48 - 64);
    // A soft break on an empty line does nothing.
    layer->newLine(false);
    layer->newLine(true);
    EXPECT_EQ(layer->lines().size(), 4u);
}

TEST_F(TextLayerTest, VerticalLinesTurnAroundTheTextOrigin) {
    auto layer = makeLayer(96, 480, [](Property& p) { p.vertical = true; });
    layer->print("あいうえお");
    layer->layout();
    for (const auto& line : layer->lines())
        EXPECT_FLOAT_EQ(line->getRotate(), 90);
    // The second line turns around the origin too: its anchor is the text origin.
    EXPECT_FLOAT_EQ(layer->lines()[1]->getAnchorY(), -32);
}

TEST_F(TextLayerTest, AnOpenerIndentsTheFollowingLinesWithinItsRange) {
    struct Case {
        int range;
        const char* text;
        float secondLineIndent; // width of the empty indent block, 0 for none
    } cases[] = {
        {0, "あ「いうえおか」", 48},
        {0, "「いうえおか」", 24},
        {1, "あ「いうえおか」", 0}, // the opener is the second character: beyond range 1
        {2, "あ「いうえおか」", 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.range) + c.text);
        auto layer = makeLayer(120, 480);
        layer->setIndent({{"「", "」"}}, c.range, false);
        layer->print(c.text);
        const auto& second = *layer->lines().at(1);
        const bool indented = !second.blocks.empty() && second.blocks[0]->indent;
        EXPECT_FLOAT_EQ(indented ? second.blocks[0]->width : 0, c.secondLineIndent);
    }
    // After the closer, lines start at the left again.
    auto layer = makeLayer(120, 480);
    layer->setIndent({{"「", "」"}}, 0, false);
    layer->print("「い」うえおかきく");
    EXPECT_FALSE(layer->lines().at(1)->blocks[0]->indent);
}

TEST_F(TextLayerTest, AttachedObjectsGoAfterTheTextOrBelowTheLine) {
    auto layer = makeLayer(96, 480);
    layer->print("あい");
    TPoint<float> at = layer->attachPoint(24);
    EXPECT_FLOAT_EQ(at.x, 48);
    EXPECT_FLOAT_EQ(at.y, 0);
    layer->print("うえ。"); // "。" hangs past the end
    at = layer->attachPoint(24);
    EXPECT_FLOAT_EQ(at.x, 0);
    EXPECT_FLOAT_EQ(at.y, 32);
}

TEST_F(TextLayerTest, AppearTweensStartFromTheirOffsetAndRunByDisplayIndex) {
    auto layer = makeLayer(480, 480);
    layer->print("あい");
    TweenInfo fade;
    fade.param = TweenInfo::kAlpha;
    fade.diff = -1;
    fade.time = 100;
    fade.delay = 50;
    layer->startDisplay({fade}, true);
    const auto& blocks = layer->lines()[0]->blocks;
    EXPECT_FLOAT_EQ(blocks[0]->base[0]->getAlpha(), 0); // at once
    EXPECT_FALSE(layer->isDisplayDone());
    tweens.updateTweens(1000);
    tweens.updateTweens(1050);
    EXPECT_FLOAT_EQ(blocks[0]->base[0]->getAlpha(), 0.5f);
    EXPECT_FLOAT_EQ(blocks[1]->base[0]->getAlpha(), 0); // waits 50 ms more
    tweens.updateTweens(1100);
    EXPECT_FLOAT_EQ(blocks[1]->base[0]->getAlpha(), 0.5f);
    // Text printed later animates on its own; what was shown stays.
    layer->print("う");
    layer->startDisplay({fade}, true);
    EXPECT_FLOAT_EQ(blocks[0]->base[0]->getAlpha(), 1.0f);
    layer->finishDisplay();
    EXPECT_TRUE(layer->isDisplayDone());
    EXPECT_FLOAT_EQ(blocks[1]->base[0]->getAlpha(), 1.0f);
    EXPECT_FLOAT_EQ(layer->lines()[0]->blocks[2]->base[0]->getAlpha(), 1.0f);
}

TEST_F(TextLayerTest, RubyAndRandomDisplayOrders) {
    auto layer = makeLayer(480, 480);
    layer->addBlock("漢字", "かんじ");
    TweenInfo slide;
    slide.param = TweenInfo::kLeft;
    slide.diff = 10;
    slide.time = 0;
    slide.delay = 30;
    layer->startDisplay({slide}, false);
    tweens.updateTweens(1000);
    tweens.updateTweens(1001);
    const auto& block = *layer->lines()[0]->blocks[0];
    // Ruby (spread at x 6, 20, 34) has indices i x 2/3: delays 0, 20 and 40 ms; the base
    // characters 0 and 30 ms.
    EXPECT_FLOAT_EQ(block.ruby[0]->getLeft(), 6);
    EXPECT_FLOAT_EQ(block.ruby[1]->getLeft(), 20 + 10);
    EXPECT_FLOAT_EQ(block.base[1]->getLeft(), 24 + 10);
    tweens.updateTweens(1021);
    EXPECT_FLOAT_EQ(block.ruby[1]->getLeft(), 20);
    EXPECT_FLOAT_EQ(block.ruby[2]->getLeft(), 34 + 10);
    layer->finishDisplay();

    // A random order is a permutation of the plain one, from the given generator.
    auto shuffled = makeLayer(480, 480);
    shuffled->print("あいうえおかきく");
    TweenInfo fade;
    fade.param = TweenInfo::kAlpha;
    fade.diff = -1;
    fade.time = 0;
    fade.delay = 10;
    fade.randomdelay = true;
    shuffled->startDisplay({fade}, false);
    std::vector<int> shownAt(8, -1);
    for (uint32_t t = 0; t <= 80; t += 10) {
        tweens.updateTweens(2000 + t);
        const auto& line = *shuffled->lines()[0];
        for (std::size_t i = 0; i < 8; ++i)
            if (shownAt[i] < 0 && line.blocks[i]->base[0]->getAlpha() == 1.0f)
                shownAt[i] = static_cast<int>(t);
    }
    std::vector<int> sorted = shownAt;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80}));
    EXPECT_NE(shownAt, sorted);
}

TEST_F(TextLayerTest, ClearWithTweensKeepsTheOldPageUntilItHasGone) {
    auto layer = makeLayer(480, 480);
    layer->print("あい");
    layer->startDisplay({}, true);
    TweenInfo out;
    out.param = TweenInfo::kAlpha;
    out.diff = -1;
    out.time = 100;
    out.out = true;
    layer->clear({out});
    ASSERT_EQ(layer->fadingLines().size(), 1u);
    EXPECT_EQ(layer->characterCount(), 0);
    EXPECT_EQ(lines(*layer), "");
    EXPECT_FALSE(layer->isHideDone());
    tweens.updateTweens(1000);
    tweens.updateTweens(1100);
    EXPECT_TRUE(layer->isHideDone());
    EXPECT_FLOAT_EQ(layer->fadingLines()[0]->blocks[0]->base[0]->getAlpha(), 0);
    layer->clear();
    EXPECT_TRUE(layer->fadingLines().empty());
}

TEST_F(TextLayerTest, APlainLinkPulsesWhileHoveredAndSettlesAtZero) {
    auto layer = makeLayer(480, 480);
    int clicked = 0;
    layer->beginLink([&] { ++clicked; });
    layer->print("あい");
    layer->endLink();
    layer->print("う");
    ASSERT_EQ(layer->links().size(), 1u);
    const auto& link = *layer->links()[0];
    ASSERT_EQ(link.chars().size(), 2u);
    ILayer& highlight = *link.chars()[0]->hoverPicture();
    EXPECT_FLOAT_EQ(highlight.getWidth(), 24);
    EXPECT_FLOAT_EQ(highlight.getHeight(), 24);
    EXPECT_EQ(highlight.getLayerMode(), kLayerModeAdd);

    auto frame = [&](uint32_t now) {
        tweens.updateTweens(now);
        layer->update(CMatrix2D(), 1.0f);
    };
    link.chars()[1]->hovered = true;
    frame(1000); // the link sees the pointer and starts the pulse
    frame(1000);
    frame(1250);
    EXPECT_NEAR(highlight.getAlpha(), 0.25f, 1e-5);
    frame(1500);
    EXPECT_NEAR(highlight.getAlpha(), 0.5f, 1e-5);
    frame(1750);
    EXPECT_NEAR(highlight.getAlpha(), 0.25f, 1e-5); // on its way back
    frame(2250);
    EXPECT_NEAR(highlight.getAlpha(), 0.25f, 1e-5); // and up again
    link.chars()[1]->hovered = false;
    frame(2300); // rising: finishes this stroke, then comes back down once
    frame(2500);
    EXPECT_NEAR(highlight.getAlpha(), 0.5f, 1e-5);
    frame(3000);
    frame(3100);
    EXPECT_FLOAT_EQ(highlight.getAlpha(), 0);
    EXPECT_EQ(tweens.size(), 0u);
    EXPECT_EQ(clicked, 0);

    link.chars()[0]->pressed = true;
    frame(3200);
    EXPECT_EQ(clicked, 1);
    EXPECT_FALSE(link.chars()[0]->pressed);
    layer->clear();
    EXPECT_TRUE(layer->links().empty());
}

TEST_F(TextLayerTest, AColouredLinkSwapsToItsOtherPicture) {
    auto layer = makeLayer(480, 480);
    layer->beginColouredLink([] {}, {0xFF0000});
    layer->print("あ");
    layer->endLink();
    const auto& c = *layer->links()[0]->chars()[0];
    ASSERT_TRUE(c.hoverPicture());
    EXPECT_FALSE(c.hoverPicture()->getClip() == c.glyph->getClip()); // drawn again in red
    EXPECT_FLOAT_EQ(c.hoverPicture()->getWidth(), 24);
}

} // namespace
} // namespace kadrell
