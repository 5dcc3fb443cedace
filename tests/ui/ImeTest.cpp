// The capture's drawing into a text layer: committed text, the underlined composition, the
// cursor and the candidate list, with the tiny fonts whose sizes are known.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data/file/CPackFile.h"
#include "graphics/image/CImageLoaders.h"
#include "graphics/image/CPng.h"
#include "graphics/soft/CGdiRenderer.h"
#include "text/CFontRenderer.h"
#include "text/CFontResources.h"
#include "text/CTextLayer.h"
#include "text/TinyFont.h"
#include "ui/CIme.h"

namespace kadrell {
namespace {

class Ime : public ::testing::Test {
  protected:
    // Each test gets the tiny fonts and a 600x200 layer set to face "t". Every change the capture
    // reports is recorded, and its finish is recorded as "(finished)".
    void SetUp() override {
        test::writeTinyFonts(folder);
        auto fonts = std::make_shared<CFontRenderer>(makeFontChain(resources), graphics, cache);
        layer = std::make_shared<CTextLayer>(fonts, graphics, nullptr);
        layer->setEncoding(TextEncoding::Utf8);
        CTextLayer::CProperty p;
        p.face = "t";
        p.width = 600;
        p.height = 200;
        layer->setProperty(p);
        ime.setChangeHandler([this](const std::string& text) { changes.push_back(text); });
        ime.setFinishHandler([this] { changes.push_back("(finished)"); });
    }

    // Line by line ("|" between lines), each block's character count, "u" when underlined.
    std::string shown() const {
        std::string out;
        for (const auto& line : layer->lines()) {
            if (!out.empty()) out += "|";
            std::string row;
            for (const auto& block : line->blocks) {
                // Blocks with no characters are left out.
                if (block->base.empty()) continue;
                if (!row.empty()) row += " ";
                row += std::to_string(block->base.size());
                if (block->style & CTextLayer::kStyleUnderline) row += "u";
            }
            out += row;
        }
        return out;
    }

    test::TempGameFolder folder;
    std::shared_ptr<CGdiRenderer> graphics = std::make_shared<CGdiRenderer>();
    // The PNG loader lets the glyphs that `writeTinyFonts` stored as PNG be decoded.
    std::shared_ptr<CImageLoaders> loaders = [] {
        auto made = std::make_shared<CImageLoaders>(std::make_shared<CKadrellPackFileFactory>());
        made->addLoader(std::make_shared<CPng>());
        return made;
    }();
    CFontResources resources{std::make_shared<CKadrellPackFileFactory>(), loaders};
    CGlyphCache cache;
    std::shared_ptr<CTextLayer> layer;
    CIme ime{TextEncoding::Utf8};
    std::vector<std::string> changes;
};

TEST_F(Ime, TheDefaultIsShownWithTheCursor) {
    ime.start(layer, "ab");
    // "ab" is one run of letters, then the cursor.
    EXPECT_EQ(shown(), "2 1");
    // 36 pixels is two 12-pixel letters plus 12 more for the cursor.
    EXPECT_FLOAT_EQ(layer->getLastLineWidth(), 3 * 12);
    EXPECT_EQ(changes, std::vector<std::string>{"ab"});
}

TEST_F(Ime, TheCompositionIsUnderlinedAfterTheCommittedText) {
    ime.start(layer, "ab");
    ASSERT_TRUE(ime.compose("かん"));
    // Each composed kana is its own underlined block, with the committed text before them and the
    // cursor after.
    EXPECT_EQ(shown(), "2 1u 1u 1");
    // The composition is not committed: the variable does not get it.
    EXPECT_EQ(changes.back(), "ab");

    // `true` commits the text: the underline goes and the change handler gets the whole text.
    ASSERT_TRUE(ime.typeText("漢字", true));
    EXPECT_EQ(shown(), "2 1 1 1");
    EXPECT_EQ(ime.text(), "ab漢字");
    EXPECT_EQ(changes.back(), "ab漢字");
    EXPECT_EQ(ime.composition(), "");
}

TEST_F(Ime, CandidatesGoOnTheNextLineWithTheChosenOneInBrackets) {
    ime.start(layer, "");
    ime.compose("かん");
    // Choosing index 1 puts that candidate into the composition.
    ASSERT_TRUE(ime.showCandidates({"かん", "漢", "感"}, 1));
    EXPECT_EQ(ime.composition(), "漢");
    // The composition, no cursor; below, the same as printing the candidates as they read.
    const std::string withCandidates = shown();
    const float candidatesWidth = layer->getLastLineWidth();
    layer->clear();
    layer->print("漢");
    layer->newLine(false);
    layer->print("かん [漢] 感 ");
    // Dropping the leading "1|" of the reprint leaves its second line. That line must match the
    // candidate line exactly, and the first line shows the composition underlined.
    EXPECT_EQ(withCandidates, "1u|" + shown().substr(2));
    EXPECT_FLOAT_EQ(candidatesWidth, layer->getLastLineWidth());
    // Clearing the composition clears the candidates, and only the cursor is left.
    ime.compose("");
    EXPECT_EQ(shown(), "1");
    EXPECT_TRUE(ime.candidates().empty());
}

TEST_F(Ime, AnOpenInputMethodTypesOnlyThroughItsResults) {
    ime.start(layer, "a");
    // While the input method is open, plain keys and uncommitted text are ignored, and only
    // committed text is added.
    ime.setInputMethodOpen(true);
    ime.typeCharacter('x');
    ime.typeText("y", false);
    EXPECT_EQ(ime.text(), "a");
    ime.typeText("z", true);
    EXPECT_EQ(ime.text(), "az");
    // Backspace and Enter still work.
    ime.typeCharacter(8);
    EXPECT_EQ(ime.text(), "a");
}

TEST_F(Ime, EnterHandsOverTheTextThenFinishesAndNothingIsTakenAfter) {
    ime.start(layer, "a");
    changes.clear();
    // Enter reports the text once more, then finishes. After that, text and Backspace are both
    // refused.
    ASSERT_TRUE(ime.typeCharacter(13));
    EXPECT_EQ(changes, (std::vector<std::string>{"a", "(finished)"}));
    EXPECT_TRUE(ime.isFinished());
    EXPECT_FALSE(ime.typeText("b", false));
    EXPECT_FALSE(ime.typeCharacter(8));
    EXPECT_EQ(ime.text(), "a");
}

TEST_F(Ime, WithoutALayerTheCaptureTakesNothing) {
    // With no layer, every key is refused, the text is left unchanged, and the capture never
    // finishes.
    ime.start(nullptr, "a");
    EXPECT_FALSE(ime.typeText("b", false));
    EXPECT_FALSE(ime.typeCharacter(13));
    EXPECT_FALSE(ime.isFinished());
    EXPECT_EQ(ime.text(), "a");
}

} // namespace
} // namespace kadrell
