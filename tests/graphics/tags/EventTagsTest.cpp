/*
 * Exercises the event tags. These cover seton and delon handlers on layers for click, rollover,
 * rollout and drag, how pointer input is routed among overlapping layers, and what label, call and
 * handler do when a handler runs. They also cover the save record these tags keep and engine-wide
 * handlers for keys, window buttons, modes and media. The fixture binds var to set a variable and
 * adds hit to append its what attribute to hits, so a test reads the order in which handlers ran
 * from one list. addPicture puts a layer straight on the stage, and run executes a tag outside any
 * script; its quiet flag acts as replay.
 */
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "graphics/CLayer.h"
#include "graphics/CSurface.h"
#include "graphics/tags/StageFixture.h"

using namespace kadrell;
using kadrell::test::StageFixture;

namespace {

// Handlers in these tests mostly use `handler=hit what=…`, which queues a `hit` tag that
// writes down `what`, so a test sees which handlers ran and in what order.
class EventTags : public StageFixture {
  protected:
    EventTags() {
        engine.tags().bind("var", [this](CScriptBlock& block, bool) {
            engine.variables().SetString(block.get("name"), block.get("data"));
        });
        engine.tags().add("hit",
                          [this](CScriptBlock& block, bool) { hits.push_back(block.get("what")); });
    }

    // A shown picture layer whose top-left corner is at (x, y).
    std::shared_ptr<CKadrellLayer> addPicture(const std::string& path, float x, float y, int width,
                                              int height) {
        auto surface = std::make_shared<CSurface>();
        EXPECT_FALSE(surface->create(width, height, ISurface::kFormatBGRA));
        surface->fill(0xFF808080u);
        auto content = renderer->createLayer();
        content->setSurface(surface);
        auto node = stage->makePicture(content);
        node->setLeft(x);
        node->setTop(y);
        // Flipping puts the node on the shown page at once, so hit tests can find it without a
        // script flip.
        stage->root().setLayer(path, node);
        stage->flip();
        return node;
    }

    void moveTo(int x, int y) { device.setCursor({x, y}); }
    // Button down on one frame, up on the next.
    void clickAt(int x, int y) {
        moveTo(x, y);
        press(kClick);
    }
    // Runs a tag the way the script would, outside any script.
    void run(const std::string& name, const CScriptBlock::Attributes& attributes,
             bool quiet = false) {
        CScriptBlock block(name, 1);
        block.setAttributes(attributes);
        engine.execute(block, quiet);
    }

    std::vector<std::string> hits;
};

using Hits = std::vector<std::string>;

// Two layers overlap at (20, 20); "front" is above "back".
class OverlappingLayers : public EventTags {
  protected:
    void SetUp() override {
        boot("[stop]\n");
        // back spans 10–29 and front spans 15–34 on both axes, so (20, 20) lies in both.
        addPicture("back", 10, 10, 20, 20);
        addPicture("front", 15, 15, 20, 20);
        frame();
    }
};

TEST_F(OverlappingLayers, OnlyTheTopmostNonPenetratingHandlerTakesTheClickOrRollover) {
    struct Case {
        const char* event;
        const char* frontPenetration; // null: attribute absent
        Hits expected;
    };
    // Only penetration=1 on front lets the event pass on to back; an absent value and 0 both stop
    // it at front.
    const Case cases[] = {
        {"click", nullptr, {"front"}},        {"click", "0", {"front"}},
        {"click", "1", {"front", "back"}},    {"rollover", nullptr, {"front"}},
        {"rollover", "1", {"front", "back"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.event) + " " + (c.frontPenetration ? c.frontPenetration : "-"));
        hits.clear();
        const std::string tag = std::string("seton") + c.event;
        CScriptBlock::Attributes front{{"id", "front"}, {"handler", "hit"}, {"what", "front"}};
        if (c.frontPenetration) front.emplace_back("penetration", c.frontPenetration);
        run(tag, front);
        run(tag, {{"id", "back"}, {"handler", "hit"}, {"what", "back"}});
        // The cursor rests outside for a frame, so the rollover case sees the pointer enter at
        // (20, 20) rather than already being there.
        moveTo(0, 0);
        frame();
        clickAt(20, 20);
        EXPECT_EQ(hits, c.expected);
        // Both handlers are removed, so the next case starts with none.
        run(std::string("delon") + c.event, {{"id", "front"}});
        run(std::string("delon") + c.event, {{"id", "back"}});
    }
}

TEST_F(OverlappingLayers, AClickOutsideEveryLayerRunsNothingAndARemovedHandlerStaysSilent) {
    run("setonclick", {{"id", "back"}, {"handler", "hit"}, {"what", "back"}});
    // (5, 40) is outside both layers, and (12, 12) is inside back only.
    clickAt(5, 40);
    EXPECT_TRUE(hits.empty());
    clickAt(12, 12);
    EXPECT_EQ(hits, Hits{"back"});
    run("delonclick", {{"id", "back"}});
    clickAt(12, 12);
    // After delonclick the same click adds nothing.
    EXPECT_EQ(hits, Hits{"back"});
}

TEST_F(OverlappingLayers, RollOverAndRollOutRunOnEnteringAndLeaving) {
    run("setonrollover", {{"id", "back"}, {"handler", "hit"}, {"what", "over"}});
    run("setonrollout", {{"id", "back"}, {"handler", "hit"}, {"what", "out"}});
    moveTo(12, 12);
    // Three frames over the layer still give one rollover.
    frames_(3);
    EXPECT_EQ(hits, Hits{"over"});
    moveTo(50, 40);
    frames_(3);
    EXPECT_EQ(hits, (Hits{"over", "out"}));
}

// ---- what a handler does when it runs ----

class ClickHandlers : public EventTags {
  protected:
    void bootWithButton(const std::string& script,
                        const std::map<std::string, std::string>& files = {}) {
        boot(script, files);
        // A 16x16 layer at the origin, so (5, 5) hits it.
        addPicture("btn", 0, 0, 16, 16);
        frame();
    }
};

TEST_F(ClickHandlers, AClickDuringStopJumpsToTheLabel) {
    bootWithButton(
        "[setonclick id=btn label=hit]\n[stop]\n*hit\n[var name=f.hit data=1]\n[stop]\n");
    EXPECT_FALSE(has("f.hit"));
    clickAt(5, 5);
    EXPECT_EQ(var("f.hit"), "1");
    EXPECT_EQ(engine.status(), CKadrell::Stopped);
}

TEST_F(ClickHandlers, ACallingHandlerComesBackToTheStop) {
    bootWithButton("[setonclick id=btn label=sub call=1]\n[stop]\n"
                   "*sub\n[var name=f.sub data=1]\n[return]\n");
    clickAt(5, 5);
    EXPECT_EQ(var("f.sub"), "1");
    // The return unwound the call the handler made, and the engine is stopped again.
    EXPECT_TRUE(engine.callStack().empty());
    EXPECT_EQ(engine.status(), CKadrell::Stopped);
}

TEST_F(ClickHandlers, ALabelAloneMeansTheFileThatSetTheHandler) {
    // By the time of the click the engine stands in another file, which has no such label.
    bootWithButton("[setonclick id=btn label=hit]\n[jump file=other.iet]\n"
                   "*hit\n[var name=f.hit data=main]\n[stop]\n",
                   {{"other.iet", "[stop]\n*hit\n[var name=f.hit data=other]\n[stop]\n"}});
    // This confirms the engine has moved to other.iet before the click.
    EXPECT_EQ(engine.caret().file, "other.iet");
    clickAt(5, 5);
    EXPECT_EQ(var("f.hit"), "main");
}

TEST_F(ClickHandlers, AHandlerTagRunsAsASubroutineAndComesBack) {
    bootWithButton("[setonclick id=btn handler=hit what=clicked]\n[stop]\n");
    const CKadrell::CCaret before = engine.caret();
    clickAt(5, 5);
    EXPECT_EQ(hits, Hits{"clicked"});
    EXPECT_TRUE(engine.callStack().empty());
    EXPECT_EQ(engine.caret().file, before.file);
    // The caret is back where it was before the click, at the same file and index.
    EXPECT_EQ(engine.caret().index, before.index);
    EXPECT_EQ(engine.status(), CKadrell::Stopped);
}

TEST_F(ClickHandlers, AClickDuringATransitionRunsOnceTheEngineCanStartIt) {
    bootWithButton("[setonclick id=btn handler=hit what=clicked]\n[stop]\n");
    // While the status is forced to TransitionWait the click is held. Once the status is Stopped
    // it runs within two frames.
    engine.forceStatus(CKadrell::TransitionWait);
    clickAt(5, 5);
    frames_(3);
    EXPECT_TRUE(hits.empty());
    engine.forceStatus(CKadrell::Stopped);
    frames_(2);
    EXPECT_EQ(hits, Hits{"clicked"});
}

TEST_F(ClickHandlers, ClicksWhileHiddenAreDroppedNotDeferred) {
    bootWithButton("[setonclick id=btn handler=hit what=clicked]\n[stop]\n");
    // A click made while Hidden never runs, even after the status returns to Stopped.
    engine.forceStatus(CKadrell::Hidden);
    clickAt(5, 5);
    engine.forceStatus(CKadrell::Stopped);
    frames_(3);
    EXPECT_TRUE(hits.empty());
}

TEST_F(ClickHandlers, SetonOnAMissingLayerDoesNothing) {
    bootWithButton("[setonclick id=nothere handler=hit what=x]\n[delonclick id=nothere]\n[stop]\n");
    // A missing layer gets no record at all.
    EXPECT_EQ(saveData.layerRecord("nothere"), nullptr);
    clickAt(5, 5);
    EXPECT_TRUE(hits.empty());
}

// ---- dragging ----

TEST_F(EventTags, DragHandlersRunAndTheLayerStaysInsideItsDragArea) {
    boot("[lyc id=knob width=8 height=8 color=808080]\n"
         "[lyprop id=knob left=10 top=10 draggable=1 dragarea=\"0,0,20,10\"]\n"
         "[setondragin id=knob handler=hit what=in]\n[setondrag id=knob handler=hit what=drag]\n"
         "[setondragout id=knob handler=hit what=out]\n[flip]\n[stop]\n");
    frame();
    const auto knob = stage->findLayer("knob");
    ASSERT_NE(knob, nullptr);

    moveTo(12, 12);
    device.setKeyDown(kClick, true);
    frame();
    EXPECT_EQ(hits, Hits{"in"});
    // The grab is 2 px inside the knob. dragarea "0,0,20,10" limits left to 0–20 and top to 0–10,
    // so 38, 28 becomes 20, 10.
    moveTo(40, 30); // unclamped: left 38, top 28
    frame();
    EXPECT_EQ(knob->getLeft(), 20.0f);
    EXPECT_EQ(knob->getTop(), 10.0f);
    moveTo(0, 0); // unclamped: left -2, top -2
    // The move and the release come in the same frame: the knob clamps to 0, 0, and drag and then
    // out run.
    device.setKeyDown(kClick, false);
    frame();
    EXPECT_EQ(knob->getLeft(), 0.0f);
    EXPECT_EQ(knob->getTop(), 0.0f);
    EXPECT_EQ(hits, (Hits{"in", "drag", "out"}));
    frames_(2);
    // Later frames run no more drag handlers.
    EXPECT_EQ(hits.size(), 3u);
}

// ---- save records of pointer handlers ----

TEST_F(ClickHandlers, ARecordKeepsOnlyTheNewestSetonOrDelonOfEachKind) {
    bootWithButton("[setonclick id=btn label=first]\n[setonrollover id=btn label=over]\n"
                   "[setonclick id=btn label=second]\n[stop]\n");
    const CSaveData::BlockList* record = saveData.layerRecord("btn");
    ASSERT_NE(record, nullptr);
    // Each kind keeps one entry. The second setonclick replaced the first and moved after
    // setonrollover.
    ASSERT_EQ(record->size(), 2u);
    EXPECT_EQ((*record)[0].name(), "setonrollover");
    EXPECT_EQ((*record)[1].name(), "setonclick");
    EXPECT_EQ((*record)[1].get("label"), "second");
    // The label is stored with the file that set it, main.iet.
    EXPECT_EQ((*record)[1].get("file"), "main.iet");

    run("delonclick", {{"id", "btn"}});
    ASSERT_EQ(record->size(), 2u);
    // delonclick takes the click entry's place in the record.
    EXPECT_EQ((*record)[1].name(), "delonclick");

    // Replayed tags change handlers but not the record.
    run("setonclick", {{"id", "btn"}, {"label", "again"}}, true);
    ASSERT_EQ(record->size(), 2u);
    EXPECT_EQ((*record)[1].name(), "delonclick");
    EXPECT_NE(stage->findLayer("btn")->getEventHandler(kEventClick), nullptr);
}

TEST_F(ClickHandlers, ReplayingTheRecordRebuildsTheHandlers) {
    bootWithButton(
        "[setonclick id=btn handler=hit what=old]\n[setonclick id=btn handler=hit what=new]\n"
        "[setondrag id=btn handler=hit what=drag]\n[delondrag id=btn]\n[stop]\n");
    const CSaveData::BlockList recorded = *saveData.layerRecord("btn");
    // The fresh layer starts with no handlers. Replaying the copied record gives it only the
    // newest click handler, and no drag handler because delondrag came last.
    addPicture("btn", 0, 0, 16, 16); // a fresh layer, as loading a game makes
    EXPECT_EQ(stage->findLayer("btn")->getEventHandler(kEventClick), nullptr);
    for (CScriptBlock block : recorded)
        engine.execute(block, true);
    EXPECT_EQ(stage->findLayer("btn")->getEventHandler(kEventDrag), nullptr);
    clickAt(5, 5);
    EXPECT_EQ(hits, Hits{"new"});
}

// ---- engine-wide handlers ----

class EngineEvents : public EventTags {
  protected:
    void SetUp() override {
        boot("[stop]\n");
        frame();
    }
};

TEST_F(EngineEvents, PushHandlersWithAndWithoutRepeatLiveInSeparateMaps) {
    run("setonpush", {{"key", "13"}, {"label", "plain"}});
    run("setonpush", {{"key", "13"}, {"keyrepeat", "1"}, {"label", "held"}});
    run("setonpush", {{"key", "27"}, {"keyrepeat", "0"}, {"label", "esc"}});
    const auto& plain = engine.keyHandlers(false);
    const auto& repeat = engine.keyHandlers(true);
    // One map serves handlers with key repeat and one serves handlers without; keyrepeat=0 counts
    // as without, so key 27 appears only in the plain map.
    ASSERT_EQ(plain.count(13), 1u);
    ASSERT_EQ(repeat.count(13), 1u);
    EXPECT_EQ(plain.at(13).get("label"), "plain");
    EXPECT_EQ(plain.at(13).get("file"), "main.iet");
    EXPECT_EQ(repeat.at(13).get("label"), "held");
    EXPECT_EQ(plain.count(27), 1u);
    EXPECT_EQ(repeat.count(27), 0u);

    // delonpush removes key 13 from both maps and leaves 27.
    run("delonpush", {{"key", "13"}});
    EXPECT_EQ(plain.count(13), 0u);
    EXPECT_EQ(repeat.count(13), 0u);
    EXPECT_EQ(plain.count(27), 1u);
}

TEST_F(EngineEvents, APushHandlerRunsOnItsKey) {
    run("setonpush", {{"key", "65"}, {"handler", "hit"}, {"what", "a"}});
    // The handler keyed 65 runs when kKeyA is pressed.
    press(kKeyA);
    EXPECT_EQ(hits, Hits{"a"});
}

TEST_F(EngineEvents, WindowButtonHandlersByButtonAndTheDefault) {
    run("setonwindowbutton", {{"button", "0"}, {"handler", "hit"}, {"what", "close"}});
    run("setonwindowbutton", {{"handler", "hit"}, {"what", "any"}});
    // windowButton reports true when a handler takes the button. Button 2 has none of its own, so
    // the default takes it; the queued handlers run on the next frame, in order.
    EXPECT_TRUE(engine.windowButton(0));
    EXPECT_TRUE(engine.windowButton(2));
    frame();
    EXPECT_EQ(hits, (Hits{"close", "any"}));

    hits.clear();
    run("delonwindowbutton", {{"button", "0"}});
    EXPECT_TRUE(engine.windowButton(0));
    frame();
    EXPECT_EQ(hits, Hits{"any"});

    // Removing with no button clears the default, after which button 0 is not handled.
    run("delonwindowbutton", {});
    EXPECT_FALSE(engine.windowButton(0));
    EXPECT_TRUE(engine.eventHandler(CKadrell::OnWindowButton).empty());
}

TEST_F(EngineEvents, SingleSlotEventsAreSetAndCleared) {
    // Each slot is set and then cleared in turn, checking that setting one leaves every other slot
    // empty.
    const std::pair<const char*, CKadrell::EventSlot> slots[] = {
        {"automodein", CKadrell::OnAutoModeIn},
        {"automodeout", CKadrell::OnAutoModeOut},
        {"commandskipin", CKadrell::OnCommandSkipIn},
        {"commandskipout", CKadrell::OnCommandSkipOut},
        {"controlskipin", CKadrell::OnControlSkipIn},
        {"controlskipout", CKadrell::OnControlSkipOut},
        {"hidein", CKadrell::OnHideIn},
        {"hideout", CKadrell::OnHideOut},
        {"backlogin", CKadrell::OnBacklogIn},
        {"backlogout", CKadrell::OnBacklogOut},
        {"dirchg", CKadrell::OnDirChg},
        {"soundfinish", CKadrell::OnSoundFinish},
    };
    for (const auto& [name, slot] : slots) {
        SCOPED_TRACE(name);
        run(std::string("seton") + name, {{"label", name}});
        const CScriptBlock& handler = engine.eventHandler(slot);
        EXPECT_EQ(handler.get("label"), name);
        EXPECT_EQ(handler.get("file"), "main.iet");
        for (const auto& [other, otherSlot] : slots)
            if (otherSlot != slot) {
                EXPECT_TRUE(engine.eventHandler(otherSlot).empty()) << other;
            }
        run(std::string("delon") + name, {});
        EXPECT_TRUE(engine.eventHandler(slot).empty());
    }
}

TEST_F(EngineEvents, AnInstalledModeHandlerRunsWhenTheModeChanges) {
    run("setonautomodein", {{"handler", "hit"}, {"what", "auto"}});
    // The handler runs on the frame after the mode change.
    engine.automode(true, true);
    frame();
    EXPECT_EQ(hits, Hits{"auto"});
}

TEST_F(EngineEvents, SoundFinishWithAnIdLeavesTheDefaultHandlerAlone) {
    run("setonsoundfinish", {{"label", "default"}});
    run("setonsoundfinish", {{"id", "voice"}, {"label", "voice"}});
    // delonsoundfinish with an id leaves the default handler in place.
    run("delonsoundfinish", {{"id", "voice"}});
    EXPECT_EQ(engine.eventHandler(CKadrell::OnSoundFinish).get("label"), "default");
}

// A stub media source that reports playing and keeps each finish handler it is given, empty ones
// included.
class RecordingMedia : public ILayerMediaSource {
  public:
    void refreshFrame(ILayer&) override {}
    bool isPlaying() const override { return true; }
    void setFinishHandler(CScriptBlock handler) override { handlers.push_back(std::move(handler)); }
    std::vector<CScriptBlock> handlers;
};

TEST_F(EngineEvents, VideoFinishGoesToTheLayersMediaSource) {
    auto movie = addPicture("movie", 0, 0, 8, 8);
    addPicture("still", 0, 0, 8, 8);
    auto media = std::make_shared<RecordingMedia>();
    movie->setMediaSource(media);

    run("setonvideofinish", {{"id", "movie"}, {"label", "done"}});
    run("setonvideofinish", {{"id", "still"}, {"label", "done"}});   // no media: nothing
    run("setonvideofinish", {{"id", "nothere"}, {"label", "done"}}); // no layer: nothing
    ASSERT_EQ(media->handlers.size(), 1u);
    EXPECT_EQ(media->handlers[0].get("label"), "done");
    EXPECT_EQ(media->handlers[0].get("file"), "main.iet");
    // The handler goes to the layer's media source and not to the engine-wide slot. The layer
    // without media and the missing layer add nothing.
    EXPECT_TRUE(engine.eventHandler(CKadrell::OnVideoFinish).empty());

    run("delonvideofinish", {{"id", "movie"}});
    ASSERT_EQ(media->handlers.size(), 2u);
    // delonvideofinish hands the source an empty block.
    EXPECT_TRUE(media->handlers[1].empty());
}

} // namespace
