// The backlog on a real engine and stage with the tiny fonts: pages written by rp and read back
// through the var queries, page mode opened and stepped with keys and the wheel, voice lines
// replayed, the scrolling column's layout and clamping, and the save form.
#include <gtest/gtest.h>

#include "text/tags/BacklogRecords.h"
#include "text/tags/TextRecords.h"
#include "data/tags/MessageQueries.h"
#include "data/tags/VarTag.h"
#include "graphics/tags/StageFixture.h"
#include "input/CKadrellInput.h"
#include "text/CFontResources.h"
#include "text/TinyFont.h"
#include "text/tags/BacklogQueries.h"
#include "text/tags/CBacklogService.h"
#include "text/tags/CMessageLayers.h"
#include "text/tags/MessageTags.h"

namespace kadrell {
namespace {

using test::StageFixture;

constexpr int kArrowUp = 38;
constexpr int kArrowDown = 40;
constexpr int kEscape = 27;

class Backlog : public StageFixture {
  protected:
    Backlog() {
        CDynamicVariables::instance().setInt("ini.DebugLevel", 3);
        test::writeTinyFonts(folder);
        auto varTag = std::make_shared<CVarTag>(
            engine.variables(), engine.random(), TagErrorSink{},
            [this](const std::string& system, const CScriptBlock& block) {
                return runMessageQuery(*engine.services().text, engine.variables(), system, block) ||
                       runBacklogQuery(engine, system, block);
            });
        engine.tags().bind("var", [varTag](CScriptBlock& block, bool) { varTag->run(block); });
        layers = &bindMessageTags(engine, *stage,
                                  std::make_shared<CFontResources>(
                                      std::make_shared<CKadrellPackFileFactory>(), loaders));
        service = &installBacklog(engine, *stage, *layers);
        // Voices as the sound tags keep them: on the page record. Their replay plays seplay.
        for (const char* name : {"voice", "/voice"})
            engine.tags().bind(name, [this](CScriptBlock& block, bool quiet) {
                if (!quiet) layers->currentRecords().page.push_back(block);
            });
        engine.tags().bind("seplay", [this](CScriptBlock& block, bool) { played.push_back(block.get("file")); });
    }
    ~Backlog() override {
        engine.services().backlog = std::make_unique<IBacklogService>();
        engine.services().text = std::make_unique<ITextService>();
    }

    // Boots `script` after a message layer of the tiny face. The script cache keeps what it
    // read, so every boot of one test gets its own file.
    void run(const std::string& script, int frameCount = 2) {
        const std::string name = "boot" + std::to_string(boots++) + ".iet";
        CDynamicVariables::instance().setString("ini.Boot", name);
        boot("", {{name, "[fontdefault face=t rubyface=r size=24 rubysize=8 width=96 height=64]\n"
                         "[chgmsg id=msg]\n" +
                             script}});
        frames_(frameCount);
    }
    void wheel(int notches) {
        engine.input().wheelTurned(notches);
        frames_(2);
    }
    CBackLog& backlog() { return service->backlog(); }
    CMessageLayers::Entry& shownIn() { return *layers->find("backlog"); }
    // The text of the backlog layer's first block, as printed.
    std::size_t shownCharacters() { return static_cast<std::size_t>(shownIn().layer->characterCount()); }

    CMessageLayers* layers = nullptr;
    CBacklogService* service = nullptr;
    std::vector<std::string> played;
    int boots = 0;
};

// ---- writing pages ----

TEST_F(Backlog, PagesKeepTheFontsTheyReachBackTo) {
    run("[backlog includefont=1]\n"
        "[font size=20]\n[font size=22]\nA\n[rp]\n"
        // Reaches one entry below its start: the stored stack holds the top two.
        "[/font]\nB\n[font color=FF0000]\nC\n[/font]\n[rp]\n"
        "[var name=f.p0 system=get_backlog_tags page=0 allfont=1]\n"
        "[var name=f.p1 system=get_backlog_tags page=1 allfont=1]\n"
        "[var name=f.plain system=get_backlog_tags page=1]\n[stop]");
    EXPECT_EQ(var("f.p0.size"), "4"); // the default font, font, font, print
    EXPECT_EQ(var("f.p0.0").find(",size,24,"), var("f.p0.0").find(",size,"));
    EXPECT_EQ(var("f.p1.size"), "7");
    EXPECT_NE(var("f.p1.0").find(",size,20,"), std::string::npos);
    EXPECT_NE(var("f.p1.1").find(",size,22,"), std::string::npos);
    EXPECT_EQ(var("f.p1.2"), "/font");
    EXPECT_EQ(var("f.p1.3"), "print,data,B");
    EXPECT_EQ(var("f.p1.4"), "font,color,FF0000");
    EXPECT_EQ(var("f.plain.size"), "5");
    EXPECT_EQ(var("f.plain.0"), "/font");
}

TEST_F(Backlog, WhatAPageKeeps) {
    struct Case {
        const char* script;
        const char* size;
        const char* firstTag; // of the last page, fonts included
    };
    const Case cases[] = {
        // Without include fonts the font tags and the stack are left out.
        {"[font size=20]\nA\n[/font]\n[rp]\n", "1", "print,data,A"},
        // A page with nothing printed is not kept.
        {"A\n[rp]\n[rp]\n[rt]\n[rp]\n", "1", "print,data,A"},
        {"[var name=s.backlog.annotation data=note]\nA\n[rt]\nB\n[rp]\n", "1", "print,annotation,note,data,A"},
        // writebacklog turns the default off; rp's own attribute still writes.
        {"[writebacklog]\nA\n[rp]\nB\n[rp backlog=1]\n", "1", "print,data,B"},
        {"[writebacklog mode=1]\nA\n[rp]\nB\n[rp backlog=0]\n", "1", "print,data,A"},
        {"[backloglayer write=0]\nA\n[rp]\n", "0", ""},
        {"A\n[rp]\nB\n[rp]\n[backlog clear=1]\n", "0", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        service->reset();
        engine.variables().SetString("s.backlog.annotation", "");
        run(std::string(c.script) + "[var name=f.size system=get_backlog_size]\n"
                                    "[var name=f.last system=get_backlog_tags page=0 allfont=1]\n[stop]");
        EXPECT_EQ(var("f.size"), c.size);
        if (*c.firstTag) {
            EXPECT_EQ(var("f.last.0"), c.firstTag);
        }
    }
}

TEST_F(Backlog, TheHundredAndSecondPagePushesOutTheFirst) {
    std::string script;
    for (int i = 0; i < 102; ++i) {
        const std::string number = std::to_string(i); // not "P" + a temporary: GCC 12 -O3 warns (-Wrestrict)
        script += "P" + number + "\n[rp]\n";
    }
    run(script + "[var name=f.size system=get_backlog_size]\n"
                 "[var name=f.first system=get_backlog_tags page=0]\n"
                 "[var name=f.last system=get_backlog_tags page=100]\n"
                 "[var name=f.none system=get_backlog_tags page=101]\n"
                 "[backloglayer get_page_size=f.pages]\n[stop]");
    EXPECT_EQ(var("f.size"), "101");
    EXPECT_EQ(var("f.pages"), "101");
    EXPECT_EQ(var("f.first.0"), "print,data,P1");
    EXPECT_EQ(var("f.last.0"), "print,data,P101");
    EXPECT_FALSE(has("f.none.size"));
}

// ---- page mode ----

TEST_F(Backlog, KeysAndTheWheelStepThroughThePages) {
    run("A\n[rp]\nBB\n[rp]\nCCC\n[rp]\n[stop]");
    ASSERT_EQ(backlog().pageCount(), 3u);
    press(kArrowUp);
    ASSERT_EQ(engine.status(), CKadrell::Backlog);
    EXPECT_EQ(backlog().firstDisplayed(), 2);
    EXPECT_EQ(shownCharacters(), 3u);
    // The message windows are hidden, the one showing the backlog is not.
    EXPECT_FALSE(layers->find("msg")->node->getVisible());
    EXPECT_TRUE(shownIn().node->getVisible());

    wheel(1);
    EXPECT_EQ(backlog().firstDisplayed(), 1);
    EXPECT_EQ(shownCharacters(), 2u);
    press(kArrowUp);
    press(kArrowUp); // the oldest page stays
    EXPECT_EQ(backlog().firstDisplayed(), 0);
    EXPECT_EQ(engine.status(), CKadrell::Backlog);
    press(kArrowDown);
    wheel(-1);
    EXPECT_EQ(backlog().firstDisplayed(), 2);
    wheel(-1); // newer than the newest: the backlog closes
    EXPECT_EQ(engine.status(), CKadrell::Stopped);
    EXPECT_EQ(backlog().firstDisplayed(), -1);
    EXPECT_TRUE(layers->find("msg")->node->getVisible());

    wheel(1);
    EXPECT_EQ(engine.status(), CKadrell::Backlog);
    press(kEscape);
    EXPECT_EQ(engine.status(), CKadrell::Stopped);
}

TEST_F(Backlog, AnEmptyBacklogDoesNotOpen) {
    run("[stop]");
    press(kArrowUp);
    EXPECT_EQ(engine.status(), CKadrell::Stopped);
    EXPECT_EQ(layers->find("backlog"), nullptr);
}

TEST_F(Backlog, ReplayedFontsFollowIncludeFontAndExcludeBacklog) {
    struct Case {
        const char* script;
        uint32_t color; // of the backlog layer after replay
    };
    const Case cases[] = {
        {"[font color=00FF00]\nA\n[rp]\n", 0xFFFFFF},
        {"[backlog includefont=1]\n[font color=00FF00]\nA\n[rp]\n", 0x00FF00},
        {"[backlog includefont=1]\n[font color=00FF00 exclude_backlog=1]\nA\n[rp]\n", 0xFFFFFF},
        {"[backlog includefont=1]\n[font color=00FF00 exclude_backlog=0]\nA\n[rp]\n", 0x00FF00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        service->reset();
        // Each case starts on the default font: the records of the message layer outlive a boot.
        run("[fontinit]\n[rp]\n" + std::string(c.script) + "[stop]");
        press(kArrowUp);
        ASSERT_EQ(engine.status(), CKadrell::Backlog);
        EXPECT_EQ(shownIn().layer->getProperty().color, c.color);
        press(kEscape);
    }
}

TEST_F(Backlog, AVoiceLineBecomesALinkThatPlaysItAgain) {
    run("[voice file=v1.ogg]\nA\n[/voice]\nB\n[rp]\n[stop]");
    press(kArrowUp);
    ASSERT_EQ(engine.status(), CKadrell::Backlog);
    CLinkableTextLayer& shown = *shownIn().layer;
    ASSERT_EQ(shown.links().size(), 1u);
    EXPECT_EQ(shown.links()[0]->chars().size(), 1u); // B is after the link
    EXPECT_TRUE(played.empty());
    shown.links()[0]->chars()[0]->pressed = true;
    frames_(2);
    EXPECT_EQ(played, std::vector<std::string>{"v1.ogg"});
    EXPECT_EQ(engine.status(), CKadrell::Backlog);
}

TEST_F(Backlog, APairedLayerShowsThePagesOfItsMessageLayer) {
    run("[backlog layer=own]\nA\n[rp]\n[stop]");
    press(kArrowUp);
    ASSERT_EQ(engine.status(), CKadrell::Backlog);
    ASSERT_NE(layers->find("own"), nullptr);
    EXPECT_EQ(layers->find("own")->layer->characterCount(), 1);
    EXPECT_EQ(layers->find("backlog"), nullptr);
    EXPECT_EQ(var("s.current_message_layer"), "msg");
}

// ---- scroll mode ----

// Heights 200, 300 and 400 with margins 10, 20 and 10 on a 720-pixel view.
class BacklogColumn : public ::testing::Test {
  protected:
    static constexpr float kViewHeight = 720;
    BacklogColumn()
        : column(nullptr, nullptr, [] {
              return CBackLog::Quad{TPoint<float>(0, 0), TPoint<float>(1279, 0),
                                    TPoint<float>(1279, kViewHeight - 1), TPoint<float>(0, kViewHeight - 1)};
          }) {}
    void addPage(float height) {
        CBackLog::CPage page;
        page.right = 99;
        page.bottom = height - 1;
        column.addStoredPage(page, {CScriptBlock("print")}, {});
    }
    void update() { column.update(CMatrix2D(), 1.0f); }

    CBackLog column;
};

TEST_F(BacklogColumn, PagesStackFromTheMarginsWithTheNewestAtTheBottom) {
    for (float height : {200.0f, 300.0f, 400.0f}) addPage(height);
    column.setMargins(10, 20, 10);
    update();
    EXPECT_FLOAT_EQ(column.page(0).offset, 10);
    EXPECT_FLOAT_EQ(column.page(1).offset, 230);
    EXPECT_FLOAT_EQ(column.page(2).offset, 550);
    EXPECT_FLOAT_EQ(column.scrollLimit(), -260);
    EXPECT_FLOAT_EQ(column.getTop(), -260);
    // The view shows 260…979: the first page is out of it.
    EXPECT_EQ(column.firstDisplayed(), 1);
    EXPECT_EQ(column.lastDisplayed(), 2);

    struct Step {
        float top, expected;
        int first, last;
    };
    const Step steps[] = {
        {0, 0, 0, 2},        // view 0…719: all three
        {100, 0, 0, 2},      // clamped to the top end
        {-1000, -260, 1, 2}, // and to the bottom end
        {-221, -221, 1, 2},  // 221…940: the first page ends at 209
        {-209, -209, 0, 2},  // touching counts as meeting
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.top);
        column.setTop(step.top);
        update();
        EXPECT_FLOAT_EQ(column.getTop(), step.expected);
        EXPECT_EQ(column.firstDisplayed(), step.first);
        EXPECT_EQ(column.lastDisplayed(), step.last);
    }
}

TEST_F(BacklogColumn, AColumnShorterThanTheViewDoesNotScroll) {
    addPage(100);
    update();
    EXPECT_FLOAT_EQ(column.scrollLimit(), 620);
    EXPECT_FLOAT_EQ(column.getTop(), 620);
    column.setTop(0);
    EXPECT_FLOAT_EQ(column.getTop(), 620);
    column.close();
    EXPECT_EQ(column.firstDisplayed(), -1);
    EXPECT_FLOAT_EQ(column.scrollLimit(), 0);
}

TEST_F(Backlog, BindingPutsTheColumnIntoTheTree) {
    run("[backloglayer id=bl bind=1]\n[var name=f.unbound data=$s.current_message_layer]\n"
        "A\n[rp]\nB\n[rp]\n[backloglayer id=bl bind=1 set_margin_top=5]\n[flip]\n@\n"
        "[backloglayer get_displayed_page_min=f.min get_displayed_page_max=f.max "
        "get_scroll_max=f.limit page=1 get_page_offset=f.offset]\n"
        "[backloglayer id=bl bind=0]\n[flip]\n[stop]");
    // Like any layer it shows from the flip on.
    ASSERT_NE(stage->findLayer("bl"), nullptr);
    EXPECT_EQ(backlog().firstDisplayed(), 0);
    EXPECT_EQ(backlog().lastDisplayed(), 1);
    EXPECT_TRUE(backlog().page(0).rendered);
    EXPECT_FLOAT_EQ(backlog().page(0).offset, 5);
    // Two pages of one line are taller than the 48-pixel screen: the newest ends at its bottom.
    const float content = 5 + backlog().page(0).height() + backlog().page(1).height();
    EXPECT_FLOAT_EQ(backlog().scrollLimit(), kHeight - content);
    press(kClick);
    EXPECT_EQ(var("f.min"), "0");
    EXPECT_EQ(var("f.max"), "1");
    EXPECT_EQ(var("f.limit"), std::to_string(static_cast<int>(kHeight - content)));
    EXPECT_EQ(var("f.offset"), std::to_string(5 + static_cast<int>(backlog().page(0).height())));
    EXPECT_EQ(stage->findLayer("bl"), nullptr);
    EXPECT_EQ(backlog().firstDisplayed(), -1);
}

// ---- save form ----

TEST_F(Backlog, TheSaveFormBringsPagesSettingsAndAnimationsBack) {
    run("[backlog includefont=1 layer=own]\n[writebacklog]\n"
        "[scetween mode=add type=backlog_up_in param=alpha diff=-255 time=100]\n"
        "[var name=s.backlog.annotation data=note]\n[font size=20]\nA\n[rp backlog=1]\nB\n[rp backlog=1]\n[stop]");
    ASSERT_EQ(backlog().pageCount(), 2u);
    for (bool raw : {false, true}) {
        for (bool include : {true, false}) {
            SCOPED_TRACE(std::string(raw ? "raw" : "tabled") + (include ? ", with pages" : ", without"));
            CSerializer writer = CSerializer::writer(raw);
            registerTextExtensions(writer);
            writer.putInt(5, 0);
            saveBacklogRecords(writer, *service, include);
            const CMemory stream = writer.finish();

            CBacklogService loaded(engine, *stage, *layers);
            CSerializer reader = CSerializer::reader(stream, raw);
            registerTextExtensions(reader);
            int32_t first = 0;
            reader.getInt(5, first);
            applyBacklogRecords(readBacklogRecords(reader), loaded);
            EXPECT_FALSE(reader.failed());
            EXPECT_FALSE(loaded.settings().writeByDefault);
            EXPECT_TRUE(loaded.settings().includeFonts);
            EXPECT_EQ(loaded.settings().paired.at("msg"), "own");
            const bool pages = include || raw;
            ASSERT_EQ(loaded.backlog().pageCount(), pages ? 2u : 0u);
            if (!pages) continue;
            for (std::size_t i = 0; i < 2; ++i) {
                EXPECT_EQ(loaded.backlog().pageBlocks(i), backlog().pageBlocks(i));
                EXPECT_EQ(loaded.backlog().pageFonts(i), backlog().pageFonts(i));
                EXPECT_EQ(loaded.backlog().page(i).annotation, "note");
                EXPECT_FLOAT_EQ(loaded.backlog().page(i).bottom, backlog().page(i).bottom);
            }
            loaded.syncTweens();
            ASSERT_EQ(loaded.backlog().tweens(CBackLog::kUpIn).size(), 1u);
            EXPECT_EQ(loaded.backlog().tweens(CBackLog::kUpIn)[0].time, 100);
        }
    }
}

TEST_F(Backlog, AHostileSaveFormKeepsAtMostTheLimit) {
    run("[stop]");
    // Far more pages than the backlog keeps, with lists of different lengths.
    CSerializer writer = CSerializer::writer(false);
    writer.putInt(5, 0);
    struct Forged {
        void save(CSerializer& s) const {
            s.putU32(7, 300);
            for (int i = 0; i < 300; ++i) {
                struct Page {
                    void save(CSerializer& p) const { p.putFloat(0, 0); p.putFloat(3, 9); }
                };
                s.putObject(0, Page{});
            }
            s.putU32(1, 150);
            for (int i = 0; i < 150; ++i) s.putObjects(0, std::vector<CScriptBlock>{CScriptBlock("print")});
            s.putU32(2, 150);
            for (int i = 0; i < 150; ++i) s.putObjects(0, std::vector<FontRecord>{});
        }
    };
    writer.putObject(31, Forged{});
    CSerializer reader = CSerializer::reader(writer.finish(), false);
    registerTextExtensions(reader);
    applyBacklogRecords(readBacklogRecords(reader), *service);
    // 150 whole pages (the rest lack blocks and fonts), of which the newest 101 stay.
    ASSERT_EQ(backlog().pageCount(), CBackLog::kMaxPages);
    EXPECT_FLOAT_EQ(backlog().page(0).bottom, 9);
}

} // namespace
} // namespace kadrell
