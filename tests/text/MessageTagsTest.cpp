// The message tags on a real engine and stage with the tiny fonts: the font stack, overflowing
// pages, ruby, the click-wait glyph, message-layer switching, the var tag's page queries, and
// the font property's text and stored forms.
#include <gtest/gtest.h>

#include <cstring>

#include "data/tags/MessageQueries.h"
#include "data/tags/VarTag.h"
#include "graphics/tags/StageFixture.h"
#include "text/CFontResources.h"
#include "text/TinyFont.h"
#include "text/tags/CMessageLayers.h"
#include "text/tags/CFontProperty.h"
#include "text/tags/MessageTags.h"

namespace kadrell {
namespace {

using test::StageFixture;

class MessageTags : public StageFixture {
  protected:
    MessageTags() {
        // The debug level is set before the fonts are written and the tags are bound.
        CDynamicVariables::instance().setInt("ini.DebugLevel", 3);
        test::writeTinyFonts(folder);
        // The var tag with the engine's message-layer queries.
        auto varTag = std::make_shared<CVarTag>(
            engine.variables(), engine.random(), TagErrorSink{},
            [this](const std::string& system, const CScriptBlock& block) {
                // The engine's text service is looked up on every query, not when the tag is
                // bound, so each query sees whichever service the engine holds at that moment.
                return runMessageQuery(*engine.services().text, engine.variables(), system, block);
            });
        // The binding lambda holds a copy of the shared pointer, which keeps the var tag alive as
        // long as the binding lasts; the second argument is ignored.
        engine.tags().bind("var", [varTag](CScriptBlock& block, bool) { varTag->run(block); });
        // bindMessageTags hands back a reference, and its address is kept so text(), records() and
        // find() can reach the message layers after the constructor returns.
        layers = &bindMessageTags(engine, *stage,
                                  std::make_shared<CFontResources>(
                                      std::make_shared<CKadrellPackFileFactory>(), loaders));
    }
    // This body runs before StageFixture's own teardown, so the engine still exists when its text
    // service is replaced with a plain ITextService.
    ~MessageTags() override { engine.services().text = std::make_unique<ITextService>(); }

    // Boots `script` after a message layer of the tiny face, 96 wide and two lines high.
    void run(const std::string& script, int frameCount = 2) {
        boot("[fontdefault face=t rubyface=r size=24 rubysize=8 width=96 height=64]\n"
             "[chgmsg id=msg]\n" +
             script);
        // Two frames let most scripts reach their stop. Tests with waits, resets or tweens ask for
        // more, and one that checks a half-finished fade asks for one.
        frames_(frameCount);
    }
    // Call this only after run(), because the msg layer comes from run()'s chgmsg prefix.
    CLinkableTextLayer& text() { return *layers->find("msg")->layer; }
    // Base characters on each line: "4|4".
    std::string lineCounts() {
        // An empty layer gives an empty string; the separator goes only between lines, so two
        // lines of four read "4|4".
        std::string out;
        for (const auto& line : text().lines()) {
            if (!out.empty()) out += "|";
            out += std::to_string(line->count);
        }
        return out;
    }

    // Points at the set that bindMessageTags returned; the fixture does not own it.
    CMessageLayers* layers = nullptr;
};

// Each test boots once: the script cache keeps the first main.iet.
TEST_F(MessageTags, TheFontStackPushesAndPops) {
    // The first close pops size 30 and restores 24. The second close finds only the bottom entry,
    // which is never popped, so it is reported instead.
    run("[font size=30]\n[/font]\n[/font]\n[stop]");
    EXPECT_EQ(text().getProperty().size, 24); // back to the size before
    EXPECT_TRUE(logged("対になるfontタグが見つかりません。"));
    EXPECT_EQ(layers->records("msg").fontStack.size(), 1u);
}

TEST_F(MessageTags, StackZeroReplacesTheBottomEntry) {
    // stack=0 writes the colour into the bottom entry instead of pushing, so the close that
    // follows has nothing to pop and the red colour survives it.
    run("[font color=FF0000 stack=0]\n[/font]\n[stop]");
    EXPECT_EQ(layers->records("msg").fontStack.size(), 1u);
    EXPECT_EQ(text().getProperty().color, 0xFF0000u);
    EXPECT_EQ(layers->records("msg").fontStack.back().property.color, 0xFF0000u);
    EXPECT_TRUE(logged("対になるfontタグが見つかりません。"));
}

TEST_F(MessageTags, AStyleAttributeReplacesTheWholeStyle) {
    // The second style does not add bold to shadow and outline: the value is exactly kStyleBold.
    run("[font style=shadow,outline]\n[font style=bold]\n[stop]");
    EXPECT_EQ(text().getProperty().style, CTextLayer::kStyleBold);
}

TEST_F(MessageTags, AnOverflowingPrintContinuesOnTheNextPageAfterAClick) {
    // Ten characters meet eight places. The first eight fill the page and s.overflowed is set, and
    // the var tag after the text waits until the click shows the last two.
    run("あいうえおかきくけこ\n[var name=f.after data=1]\n[stop]");
    EXPECT_EQ(lineCounts(), "4|4");
    EXPECT_EQ(var("s.overflowed"), "1");
    EXPECT_FALSE(has("f.after")); // waiting for the click before the next page
    // The page record keeps only what this page printed, not the whole text.
    EXPECT_EQ(layers->records("msg").page.back().get("data"), "あいうえおかきく");
    press(kClick);
    frames_(2);
    EXPECT_EQ(lineCounts(), "2");
    EXPECT_EQ(var("f.after"), "1");
    // After the page turn, the record is rebuilt from the remaining text alone.
    EXPECT_EQ(layers->records("msg").page.back().get("data"), "けこ");
}

TEST_F(MessageTags, WithOverflowSetTheRestIsDropped) {
    // overflow=1 keeps the same eight characters but drops the last two without waiting, so the
    // var tag runs within the first two frames.
    run("[font overflow=1]\nあいうえおかきくけこ\n[var name=f.after data=1]\n[stop]");
    EXPECT_EQ(lineCounts(), "4|4");
    EXPECT_EQ(var("f.after"), "1");
}

TEST_F(MessageTags, RubyShowsNothingUntilItCloses) {
    // While the ruby is open, the base text is held back and the line width reads 0. The close
    // lays out both base characters at size 24, so 2 × 24 = 48.
    run("[ruby text=かんじ]\n漢字\n[var name=f.count system=get_message_layer_line_width]\n"
        "[/ruby]\n[var name=f.after system=get_message_layer_line_width]\n[stop]");
    EXPECT_EQ(var("f.count"), "0");
    EXPECT_EQ(var("f.after"), "48");
    // The base and its reading end up in one block of the first line: two base characters and
    // three ruby characters.
    const auto& block = *text().lines()[0]->blocks[0];
    EXPECT_EQ(block.base.size(), 2u);
    EXPECT_EQ(block.ruby.size(), 3u);
}

TEST_F(MessageTags, UnpairedAndNestedRubyAreReported) {
    // The close comes first with nothing open, then the second open finds the first still open;
    // each problem logs its own message.
    run("[/ruby]\n[ruby text=a]\n[ruby text=b]\n[stop]");
    EXPECT_TRUE(logged("対になるrubyタグが見つかりません。"));
    EXPECT_TRUE(logged("rubyタグは二重にできません。"));
}

TEST_F(MessageTags, TheVarTagReadsThePageRecord) {
    run("[font size=24]\nHello, world\n[rt]\n[var name=f.w system=get_message_layer_width]\n"
        "[var name=f.t system=get_message_tags id=msg]\n"
        // After a page end only the font stack is left, with allfont.
        "[rp]\n[var name=f.none system=get_message_tags id=msg]\n"
        "[var name=f.all system=get_message_tags id=msg allfont=1]\n"
        "[var name=f.unknown system=get_message_tags id=nothing]\n[stop]");
    EXPECT_EQ(var("f.w"), "84"); // "Hello, " on the first line, "world" on the next
    // The page holds three records: the font push, the print with its comma escaped by a
    // backslash, and the rt.
    EXPECT_EQ(var("f.t.size"), "3");
    EXPECT_EQ(var("f.t.0"), "font,size,24");
    EXPECT_EQ(var("f.t.1"), "print,data,Hello\\, world");
    EXPECT_EQ(var("f.t.2"), "rt");
    // rp clears the page records, so without allfont the query is empty. With allfont, the two
    // font-stack entries come back, and the first carries the layer's 96 × 64 geometry.
    EXPECT_EQ(var("f.none.size"), "0");
    EXPECT_EQ(var("f.all.size"), "2");
    EXPECT_EQ(var("f.all.0").rfind("font,left,0,top,0,width,96,height,64,entirealpha,255,", 0), 0u);
    // An unknown layer id sets nothing at all, not even a size of 0.
    EXPECT_FALSE(has("f.unknown.size"));
}

TEST_F(MessageTags, AResetTakesTheTextAndThePageAway) {
    // The script runs twice. The first pass prints Hello, sets g.again and resets; the second pass
    // takes the if branch, reads the records and stops. Four frames cover both passes.
    run("[if estimate=$g.again==1][var name=g.tags system=get_message_tags id=msg][stop][/if]\n"
        "Hello\n[var name=g.again data=1]\n[reset]\n",
        4);
    EXPECT_EQ(var("g.again"), "1");
    // Nothing from before the reset is left, neither page records nor text width, while g.again
    // has kept its value.
    EXPECT_EQ(var("g.tags.size"), "0");
    EXPECT_EQ(text().getTextWidth(), 0.0f);
}

TEST_F(MessageTags, ChgmsgSwitchesLayersAndComesBack) {
    // The unnamed chgmsg gets a generated name with a digit in it. The first close returns to msg,
    // the extra closes are reported, and msg stays current.
    run("[chgmsg]\n[var name=f.random data=$s.current_message_layer]\n[/chgmsg]\n[/chgmsg]\n"
        "[/chgmsg]\n[stop]");
    EXPECT_NE(var("f.random"), "msg");
    EXPECT_NE(var("f.random").find_first_of("0123456789"), std::string::npos);
    EXPECT_EQ(var("s.current_message_layer"), "msg");
    EXPECT_TRUE(logged("対になるchgmsgタグが見つかりません。"));
}

TEST_F(MessageTags, ALayeredMessageLayerIsATweenTargetAndFollowsARename) {
    // layered=1 lets lytween address the layer as ~win. After the rename, both the layer record
    // and its tween follow the new name.
    run("[chgmsg id=win layered=1]\nあ\n[lytween id=~win param=left from=0 to=30 time=100]\n"
        "[lyrename id=win to=win2]\n[var name=f.name data=$s.current_message_layer]\n[stop]");
    EXPECT_EQ(var("f.name"), "win2");
    ASSERT_NE(layers->find("win2"), nullptr);
    EXPECT_EQ(layers->find("win"), nullptr);
    EXPECT_EQ(stage->tweenTargets().messageTweens("win2").size(), 1u);
    // After ten more frames, the tween has reached its end value of 30.
    frames_(10);
    EXPECT_FLOAT_EQ(layers->find("win2")->layer->getLeft(), 30);
}

TEST_F(MessageTags, LayeringPutsTheLayerIntoTheTreeAndTakesItOut) {
    // lydel takes win out of the tree, and the second chgmsg puts the record's node back.
    // layered=0 on gone removes it from the tree and clears its flag, while the record stays.
    run("[chgmsg id=win layered=1]\n[lydel id=win]\n[chgmsg id=win layered=1]\n"
        "[chgmsg id=gone layered=1]\n[chgmsg id=gone layered=0]\n[stop]");
    EXPECT_EQ(stage->findLayer("win"), layers->find("win")->node);
    EXPECT_EQ(stage->findLayer("gone"), nullptr);
    EXPECT_FALSE(layers->find("gone")->layered);
}

TEST_F(MessageTags, TheClickWaitGlyphShowsAtTheWaitAndUsesThePageGlyphBeforeRp) {
    // A 4 × 4 red picture, used for both click-wait layers.
    writePicture("g.png", 4, 4, 0xFFFF0000u);
    // With an appear animation, as games have: the click that ends one wait does not also
    // pass the next before its text is shown.
    run("[scetween mode=add type=in param=alpha diff=-255 time=30]\n[lyc id=line file=g.png]\n[lyc id=page file=g.png]\n"
        "[lyprop id=line visible=0]\n[lyprop id=page visible=0]\n[flip]\n"
        "[glyph layer=line rplayer=page left=2 homing=1]\nあい@\nう@\n[rp]\n[stop]",
        6);
    // Six frames bring the script to the first @ wait, where the line glyph shows and the page
    // glyph stays hidden.
    auto line = stage->findLayer("line");
    auto page = stage->findLayer("page");
    EXPECT_TRUE(line->getVisible());
    EXPECT_FALSE(page->getVisible());
    EXPECT_FLOAT_EQ(line->getLeft(), 48 + 2); // after the text, moved by left
    press(kClick);
    frames_(2);
    EXPECT_FALSE(line->getVisible());
    EXPECT_TRUE(page->getVisible()); // the next block ends the page
    // The page glyph sits after three characters, 3 × 24 = 72, and the left offset of 2 is not
    // added here.
    EXPECT_FLOAT_EQ(page->getLeft(), 72);
    press(kClick);
    frames_(2);
    // The click at the rp ends the page and hides the page glyph again.
    EXPECT_FALSE(page->getVisible());
}

TEST_F(MessageTags, ScetweenFillsTheListsAndTheDisplayStartsAtTheWait) {
    // Only one frame runs, so the lists are checked while the fade-in started by stop is still
    // going.
    run("[scetween mode=add type=in param=alpha diff=-255 time=100 delay=10]\n"
        "[scetween mode=add type=out param=entirexscale diff=50 msec=200 ease=easeout_quad]\n"
        "[scetween mode=add type=hide param=size]\n"
        "[scetween mode=add type=show param=left ease=whatever]\n"
        "あい\n[var name=f.before system=get_message_layer_width]\n[stop]",
        1);
    const auto& tweens = layers->records("msg").tweens;
    const CTextLayer::CTweenInfo& in = tweens.at("in").at(0);
    // diff is stored as a fraction: alpha -255 becomes -1 here, and entirexscale 50 becomes 0.5
    // below.
    EXPECT_FLOAT_EQ(in.diff, -1.0f);
    EXPECT_FALSE(in.out);
    const CTextLayer::CTweenInfo& out = tweens.at("out").at(0);
    // The entire prefix sets the entire flag and leaves the plain kXScale param. msec is taken as
    // the time, easeout_quad is ease 2, and an out type sets out.
    EXPECT_TRUE(out.entire);
    EXPECT_EQ(out.param, CTextLayer::CTweenInfo::kXScale);
    EXPECT_FLOAT_EQ(out.diff, 0.5f);
    EXPECT_EQ(out.time, 200);
    EXPECT_EQ(out.ease, 2);
    EXPECT_TRUE(out.out);
    // An unknown param reads as kNone, and an unknown ease name reads as 31.
    EXPECT_EQ(tweens.at("hide").at(0).param, CTextLayer::CTweenInfo::kNone);
    EXPECT_EQ(tweens.at("show").at(0).ease, 31);
    // The stop started the "in" list: the text fades in over the next frames.
    EXPECT_FALSE(text().isDisplayDone());
    // With delay 10 and time 100, the fade-in is done after twelve more frames.
    frames_(12);
    EXPECT_TRUE(text().isDisplayDone());
}

TEST_F(MessageTags, ScetweenInitEmptiesAList) {
    // init empties the in list that the first line filled, and an unknown type creates no list.
    // Backlog types are kept on the layer set, not in the msg records.
    run("[scetween mode=add type=in param=alpha diff=-255 time=100]\n[scetween mode=init type=in]\n"
        "[scetween mode=add type=elsewhere param=alpha]\n"
        "[scetween mode=add type=backlog_up_in param=alpha diff=-255]\n[stop]");
    EXPECT_TRUE(layers->records("msg").tweens.at("in").empty());
    EXPECT_EQ(layers->records("msg").tweens.count("elsewhere"), 0u);
    ASSERT_EQ(layers->backlogTweens("backlog_up_in").size(), 1u);
    EXPECT_FALSE(layers->backlogTweens("backlog_up_in")[0].out);
}

TEST_F(MessageTags, ALinkRunsItsTargetWhenClicked) {
    // The test marks the link's first character as pressed directly; three frames let the jump to
    // *chosen run its var tag.
    run("[link label=chosen]\nあ\n[/link]\n[stop]\n*chosen\n[var name=f.chosen data=1]\n[stop]");
    ASSERT_EQ(text().links().size(), 1u);
    text().links()[0]->chars()[0]->pressed = true;
    frames_(3);
    EXPECT_EQ(var("f.chosen"), "1");
}

TEST(FontProperty, TheTextFormOfTheDefaultAndOfChangedValues) {
    // toText() is read with the engine encoding set to UTF-8.
    setEngineEncoding(TextEncoding::Utf8);
    CFontProperty property;
    // The default property's text starts with the 640 × 480 geometry and full entire alpha, and
    // ends with an empty style.
    const std::string text = property.toText();
    EXPECT_EQ(text.rfind("font,left,0,top,0,width,640,height,480,entirealpha,255,", 0), 0u);
    const std::string tail = ",hung,1,layermode,normal,align,left,style,";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

    CScriptBlock font("font");
    // Each value tests a different rule of apply(): a hex colour, a fractional left, a style with
    // an unknown word, and a size past the limit.
    font.setAttributes({{"alpha", "128"}, {"xscale", "150"}, {"color", "0x00ff00"},
                        {"left", "0.5"}, {"align", "equalize"}, {"layermode", "screen"},
                        {"style", "single,strikeout,bogus"}, {"size", "300"}});
    property.apply(font);
    const std::string changed = property.toText();
    // The colour is written back as 0xFF00, the bogus style word is dropped, the comma between
    // style words is escaped, and size 300 is clamped to 44.
    for (const char* part : {",alpha,128,", ",xscale,150,", ",color,0xFF00,", ",left,0.5,",
                             ",align,equalize", ",layermode,screen", ",style,single\\,strikeout",
                             ",size,44,"})
        EXPECT_NE(changed.find(part), std::string::npos) << part;
    CScriptBlock nonsense("font");
    // align=middle leaves equalize in place, and layermode reads 4 afterwards.
    nonsense.setAttributes({{"align", "middle"}, {"layermode", "overlay"}});
    property.apply(nonsense);
    EXPECT_EQ(property.property.align, CTextLayer::kAlignEqualize);
    EXPECT_EQ(property.property.layermode, 4);
}

TEST(FontProperty, BothStoredLayoutsReadBack) {
    setEngineEncoding(TextEncoding::Utf8);
    CFontProperty property;
    property.property.alpha = 0.5f;
    property.property.face = "t";
    property.property.style = CTextLayer::kStyleBold;
    property.property.overflow = 1;
    // store() and load() round-trip the current layout, including the float alpha, face, style and
    // overflow.
    EXPECT_EQ(CFontProperty::load(property.store()), property);

    // The older layout: integers in script units, no version field.
    CFontProperty::StoredFields old = property.store();
    // With field 35 gone, load() reads the remaining fields by the older layout.
    old.erase(35);
    // The four bytes of the integer in host byte order, the form the older fields hold.
    auto integer = [](int32_t v) {
        std::vector<uint8_t> bytes(4);
        std::memcpy(bytes.data(), &v, 4);
        return bytes;
    };
    old[16] = integer(51);  // alpha 51/255
    old[17] = integer(200); // xscale 200 %
    old[3] = integer(10);   // left
    // The older integers are converted: alpha 51 / 255 = 0.2, xscale 200 / 100 = 2.0, and left
    // stays 10. Fields left as stored, such as face, read back unchanged.
    const CFontProperty read = CFontProperty::load(old);
    EXPECT_FLOAT_EQ(read.property.alpha, 0.2f);
    EXPECT_FLOAT_EQ(read.property.xscale, 2.0f);
    EXPECT_FLOAT_EQ(read.property.left, 10);
    EXPECT_EQ(read.property.face, "t");
}

} // namespace
} // namespace kadrell
