/*
 * Exercises the anime tag, which builds an animation layer from init, add and end tags; the tests
 * cover frame timing and looping, placement, clicks on the shown frame, error reporting, save
 * records, replay, debug skip and lyedit. The fixture writes three solid 4x4 pictures, boots a
 * script that ends in a stop, draws once and takes the engine time as the clock origin. at() then
 * runs and draws a frame at an offset from that origin, and expectShown samples one pixel at each
 * step. Helpers read frame times from the fore or back page, the name:mode list kept in the save
 * record, and how many holders a cached picture has.
 */
#include <string>
#include <vector>

#include "graphics/anime/CAnimationLayer.h"
#include "graphics/tags/CLayerEventHandler.h"
#include "graphics/tags/StageFixture.h"

using namespace kadrell;
using kadrell::test::StageFixture;

namespace {

// Messages the tests look for with logged(), so they must match the engine's log text exactly:
// unreadable file, unknown animation id, and bad mode value.
const std::string kFileNotFound = "指定されたファイルは見つからないか、非対応形式です。";
const std::string kAnimationNotFound = "指定されたアニメーションが見つかりません。";
const std::string kBadMode = "modeパラメータが不正です。";

// Colors as pixel() reports them, without the top byte that writePicture is given.
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kBlue = 0x0000FF;

// Red from 0, green from 100, blue from 200, the end at 300.
const std::string kExample = "[anime mode=init id=a file=r.png]\n"
                             "[anime mode=add id=a file=g.png time=100]\n"
                             "[anime mode=add id=a file=b.png time=200]\n"
                             "[anime mode=end id=a time=300]\n";

// One expected sample: pixel(x, y) should read `color` at `ms` after the clock origin.
struct Shown {
    uint32_t ms;
    uint32_t color;
};

class AnimeTag : public StageFixture {
  protected:
    AnimeTag() {
        writePicture("r.png", 4, 4, 0xFF000000 | kRed);
        writePicture("g.png", 4, 4, 0xFF000000 | kGreen);
        writePicture("b.png", 4, 4, 0xFF000000 | kBlue);
    }
    // Boots the script (ended by a stop) and draws its first frame; an animation shown there
    // starts its clock then.
    void run(const std::string& script) {
        // The appended stop halts the script after the tags, so the frames the test drives later
        // only advance clocks and input.
        boot(script + "\n[stop]\n");
        frameAndDraw();
        // Taken after the first draw, so an animation shown on that frame counts its frame times
        // from here, and at(100) lines up with a time=100 in the script.
        start = engine.now();
    }
    // Runs and draws the frame `ms` after the start.
    void at(uint32_t ms) {
        // Offsets are measured from start, not from the previous call, so stepping from 299 to
        // 1180 moves the clock 881 ms in a single frame.
        engine.frame(start + ms);
        stage->stage().draw();
    }
    // The default point (1, 1) lies inside a 4x4 frame at the layer's origin; a failure names the
    // sample's time.
    void expectShown(const std::vector<Shown>& steps, int x = 1, int y = 1) {
        for (const Shown& step : steps) {
            at(step.ms);
            EXPECT_EQ(pixel(x, y), step.color) << step.ms << " ms";
        }
    }
    // Null when no layer has the id or when the chosen page is not a CAnimationLayer; back picks
    // the staged page that the next flip shows.
    std::shared_ptr<CAnimationLayer> animation(const std::string& id, bool back = false) {
        auto layer = stage->findLayer(id);
        if (!layer) return nullptr;
        return std::dynamic_pointer_cast<CAnimationLayer>(back ? layer->getBackPage()
                                                               : layer->getForePage());
    }
    // Key times in the order getFrames iterates them; a null animation gives an empty list, so a
    // missing layer fails the comparison instead of crashing.
    static std::vector<int32_t> frameTimes(const std::shared_ptr<CAnimationLayer>& anime) {
        std::vector<int32_t> times;
        if (anime)
            for (const auto& [time, frame] : anime->getFrames())
                times.push_back(time);
        return times;
    }
    // Each recorded block becomes "name:mode", for example "anime:add"; a tag with no mode gives
    // "lyc:". No record gives an empty list.
    std::vector<std::string> record(const std::string& id) const {
        std::vector<std::string> tags;
        if (const auto* list = saveData.layerRecord(id))
            for (const CScriptBlock& block : *list)
                tags.push_back(block.name() + ":" + block.get("mode"));
        return tags;
    }
    // Uses of a cached picture besides this look at it.
    int useCount(const std::string& file) {
        auto picture = surfaces->get(file);
        // get takes a use of its own, which is subtracted and then released. A picture held by two
        // frames therefore reports 2.
        const int count = surfaces->getUseCount(picture) - 1;
        surfaces->release(picture);
        return count;
    }

    uint32_t start = 0;
};

// ---- timing ----

TEST_F(AnimeTag, FramesFollowTheFrameClockAndLoopInPhase) {
    // The 99/100 and 199/200 pairs pin both edges, so each frame holds from its own time up to,
    // but not including, the next frame's time. The end at 300 sets the cycle length.
    run(kExample + "[flip]");
    expectShown({{0, kRed},
                 {99, kRed},
                 {100, kGreen},
                 {199, kGreen},
                 {200, kBlue},
                 {299, kBlue},
                 {300, kRed},
                 {450, kGreen},
                 // Late: 1180 = three cycles + 280, green passed unseen.
                 {1180, kBlue},
                 // The restarts kept the phase: 1320 = four cycles + 120.
                 {1320, kGreen}});
}

TEST_F(AnimeTag, LoopCountThenTheLastFrameStays) {
    run("[anime mode=init id=a file=r.png loop=1]\n"
        "[anime mode=add id=a file=g.png time=100]\n"
        "[anime mode=add id=a file=b.png time=200]\n"
        "[anime mode=end id=a time=300]\n[flip]");
    // loop=1 gives one repeat after the first pass. 310 and 450 fall in the repeat (red 300–399,
    // green 400–499), and from 600 on the last frame, blue, stays, as 650 and 2000 show.
    expectShown({{310, kRed}, {450, kGreen}, {650, kBlue}, {2000, kBlue}});
}

TEST_F(AnimeTag, WithoutEndTheLastFrameStays) {
    // Time 0 belongs to init; a second frame at 100 replaces the first one there.
    run("[anime mode=init id=a file=r.png]\n"
        "[anime mode=add id=a file=b.png time=0]\n"
        "[anime mode=add id=a file=g.png time=100]\n"
        "[anime mode=add id=a file=b.png time=100]\n[flip]");
    EXPECT_EQ(frameTimes(animation("a")), (std::vector<int32_t>{0, 100}));
    // With no end tag nothing loops, so blue from 100 is still shown at 5000.
    expectShown({{50, kRed}, {100, kBlue}, {5000, kBlue}});
}

TEST_F(AnimeTag, TheClockStartsWhenTheAnimationIsFirstShown) {
    run(kExample);
    at(500); // staged: not shown yet
    // Before the flip the animation exists only on the back page, so nothing is drawn there and
    // the pixel reads 0.
    EXPECT_EQ(pixel(1, 1), 0u);
    exec("flip", {}, false);
    // exec draws nothing, so the first draw is at(0), which runs at now + 1000; that draw first
    // shows the animation, and 99 and 100 count from it.
    start = engine.now() + 1000;
    expectShown({{0, kRed}, {99, kRed}, {100, kGreen}});
}

// ---- placement ----

TEST_F(AnimeTag, FramesArePlacedRelativeToTheAnimation) {
    writePicture("big.png", 8, 6, 0xFF0000FF);
    // Frames are painted over the last one: a black background shows what went away.
    run("[lyc id=0 width=64 height=48 color=000000]\n[anime mode=init id=a file=r.png]\n"
        "[anime mode=add id=a file=g.png time=100 left=10]\n"
        "[anime mode=add id=a file=big.png time=200]\n"
        "[lyprop id=a left=20 top=10]\n[flip]");
    // The layer sits at left 20, top 10, so (21, 11) lies inside the red frame.
    expectShown({{0, kRed}}, 21, 11);
    EXPECT_EQ(pixel(1, 1), 0u);
    // The green frame's left=10 is added to the layer's 20: 20 + 10 + 1 = 31.
    expectShown({{100, kGreen}}, 31, 11);
    EXPECT_EQ(pixel(21, 11), 0u);
    // Its size is that of its first frame, whatever frame is shown.
    at(200);
    auto layer = stage->findLayer("a");
    // big.png is 8x6 and shown at 200, yet the layer still reports 4x4.
    EXPECT_EQ(layer->getWidth(), 4.0f);
    EXPECT_EQ(layer->getHeight(), 4.0f);
}

TEST_F(AnimeTag, AddGoesToTheStagedAnimation) {
    // The lyprop and add after the flip change only the back page.
    run("[anime mode=init id=a file=r.png]\n[flip]\n"
        "[lyprop id=a left=5]\n[anime mode=add id=a file=g.png time=100]");
    EXPECT_EQ(frameTimes(animation("a")), (std::vector<int32_t>{0}));
    EXPECT_EQ(frameTimes(animation("a", true)), (std::vector<int32_t>{0, 100}));
    // The shown copy has no frame at 100, so it is still red at 150.
    expectShown({{150, kRed}});
    // The copy is first drawn at at(200), so its times count from 200: red at 299 and green at
    // 300. It sits at left 5, hence x = 6.
    exec("flip", {}, false);
    // Copied before the shown one had started, the staged copy starts its clock when shown.
    expectShown({{200, kRed}, {299, kRed}, {300, kGreen}}, 6, 1);
}

// ---- input ----

TEST_F(AnimeTag, InputGoesToTheFrameShown) {
    // The label the handler jumps to runs var, so a click becomes visible as f.clicked.
    engine.tags().bind("var", [this](CScriptBlock& block, bool) {
        engine.variables().SetString(block.get("name"), block.get("data"));
    });
    // (2, 2) lies inside the 4x4 frame at the layer origin.
    device.setCursor({2, 2});
    boot(kExample + "[flip]\n[stop]\n*clicked\n[var name=f.clicked data=1]\n[stop]\n");
    frameAndDraw();
    start = engine.now();
    CScriptBlock handler("lyevent");
    handler.setAttributes({{"file", "main.iet"}, {"label", "clicked"}});
    // Only the frame keyed 100, green, gets the click handler, which jumps to label clicked in
    // main.iet.
    const auto& green = animation("a")->getFrames().at(100);
    green->setEventHandler(kEventClick,
                           std::make_shared<CLayerEventHandler>(*stage, handler, false));
    green->setEventEnabled(kEventClick, true);
    // The button is down for one frame and up from the next; four more frames follow at 10 ms
    // steps, so click(110) draws at 110 and then 120 through 150.
    auto click = [&](uint32_t ms) {
        device.setKeyDown(kClick, true);
        at(ms);
        device.setKeyDown(kClick, false);
        for (uint32_t next = ms + 10; next <= ms + 40; next += 10)
            at(next);
    };
    // At 10 ms the red frame is shown.
    click(10);
    EXPECT_EQ(var("f.clicked"), "") << "the red frame has no handler";
    click(110);
    EXPECT_EQ(var("f.clicked"), "1");
}

// ---- errors ----

TEST_F(AnimeTag, ErrorsAreReportedAndChangeNothing) {
    struct Case {
        const char* tag;
        // Bound by reference to the namespace-level message constants, which outlive the array.
        const std::string& message;
    };
    const Case cases[] = {
        {"[anime mode=play id=a file=g.png]", kBadMode},
        {"[anime id=a file=g.png]", kBadMode},
        {"[anime mode=add id=missing file=g.png time=100]", kAnimationNotFound},
        {"[anime mode=add id=p file=g.png time=100]", kAnimationNotFound},
        {"[anime mode=end id=p time=100]", kAnimationNotFound},
        {"[anime mode=end time=100]", kAnimationNotFound},
        {"[anime mode=init id=a file=missing.png]", kFileNotFound},
        {"[anime mode=init id=a]", kFileNotFound},
        {"[anime mode=add id=a file=missing.png time=100]", kFileNotFound},
        {"[anime mode=init id=a file=g.png mask=missing.png]", kFileNotFound},
        {"[anime mode=add id=a file=g.png mask=missing.png time=100]", kFileNotFound},
    };
    for (const Case& c : cases) {
        // Log, save data and loaded scripts are reset for each case, so a message or record left
        // by an earlier case cannot satisfy this one.
        log.clear();
        saveData = CSaveData();
        engine.scripts().clear();
        // p is a plain lyc layer, so the cases that name p as an animation must fail with the
        // not-found message.
        run(std::string("[lyc id=p width=4 height=4 color=0000FF]\n[lyprop id=p left=20]\n"
                        "[anime mode=init id=a file=r.png]\n[flip]\n") +
            c.tag + "\n[flip]");
        EXPECT_TRUE(logged(c.message)) << c.tag;
        EXPECT_EQ(frameTimes(animation("a")), (std::vector<int32_t>{0})) << c.tag;
        EXPECT_EQ(pixel(1, 1), kRed) << c.tag;
        EXPECT_EQ(record("a"), (std::vector<std::string>{"anime:init"})) << c.tag;
        // Layer p's record must also stay as made: its lyc, then its lyprop.
        EXPECT_EQ(record("p"), (std::vector<std::string>{"lyc:", "lyprop:"})) << c.tag;
        EXPECT_EQ(useCount("g.png"), 0) << c.tag << ": a failed frame gives its picture back";
    }
}

// ---- records ----

TEST_F(AnimeTag, RecordsAnimedelAndTheCache) {
    run("[anime mode=init id=a file=r.png]\n[lyprop id=a left=3]\n"
        "[anime mode=add id=a file=g.png time=100]\n[anime mode=add id=a file=g.png time=200]\n"
        "[anime mode=end id=a time=300]\n[flip]");
    EXPECT_EQ(record("a"), (std::vector<std::string>{"anime:init", "lyprop:", "anime:add",
                                                     "anime:add", "anime:end"}));
    // r.png is held once, by the init frame; g.png twice, by the frames at 100 and 200.
    EXPECT_EQ(useCount("r.png"), 1);
    EXPECT_EQ(useCount("g.png"), 2);

    // A new init starts the record anew, and the replaced animation lets its pictures go.
    exec("anime", {{"mode", "init"}, {"id", "a"}, {"file", "b.png"}}, false);
    exec("flip", {}, false);
    // The new init also dropped the lyprop, so the record holds only the init.
    EXPECT_EQ(record("a"), (std::vector<std::string>{"anime:init"}));
    EXPECT_EQ(useCount("r.png"), 0);
    EXPECT_EQ(useCount("g.png"), 0);

    // A frame replaced at its time gives its picture back.
    exec("anime", {{"mode", "add"}, {"id", "a"}, {"file", "g.png"}, {"time", "100"}}, false);
    // The second add at 100 replaces the first. g.png returns to 0 and r.png is held once, by the
    // new frame, since the old animation gave its r.png back.
    exec("anime", {{"mode", "add"}, {"id", "a"}, {"file", "r.png"}, {"time", "100"}}, false);
    EXPECT_EQ(useCount("g.png"), 0);
    EXPECT_EQ(useCount("r.png"), 1);

    exec("animedel", {{"id", "a"}}, false);
    // animedel drops the record at once, while the shown layer keeps holding b.png.
    EXPECT_FALSE(saveData.layerRecord("a"));
    EXPECT_EQ(useCount("b.png"), 1) << "still shown until the flip";
    exec("flip", {}, false);
    EXPECT_FALSE(stage->findLayer("a"));
    EXPECT_EQ(useCount("b.png"), 0);
    EXPECT_EQ(useCount("r.png"), 0);
}

TEST_F(AnimeTag, ReplayRebuildsTheAnimationAndRecordsNothing) {
    run("[anime mode=init id=a file=r.png loop=1]\n[lyprop id=a left=8]\n"
        "[anime mode=add id=a file=g.png time=100]\n"
        "[anime mode=add id=a file=b.png time=200]\n"
        "[anime mode=end id=a time=300]\n[flip]");
    at(250);
    // The record is copied before clearLayers, and at 250 the animation is part-way through its
    // first pass.
    const std::vector<CScriptBlock> recorded = *saveData.layerRecord("a");
    stage->clearLayers();
    for (const CScriptBlock& block : recorded) {
        CScriptBlock copy = block;
        engine.execute(copy, true);
    }
    exec("flip", {}, false);
    EXPECT_EQ(saveData.layerRecord("a")->size(), recorded.size());
    auto anime = animation("a");
    EXPECT_EQ(frameTimes(anime), (std::vector<int32_t>{0, 100, 200, 300}));
    EXPECT_EQ(anime->getLoops(), 1);
    // Its clock starts again where it is first shown.
    start = engine.now() + 1000;
    // loop=1 again: 350 and 450 fall in the repeat, and blue holds from 600, so 700 reads blue.
    // left=8 puts the sample at x = 9.
    expectShown({{0, kRed}, {100, kGreen}, {350, kRed}, {450, kGreen}, {700, kBlue}}, 9, 1);
}

TEST_F(AnimeTag, DebugSkipMakesAnEmptyLayerAndKeepsTheTags) {
    boot("[stop]\n");
    frame();
    // With a skip target set, the tags build a layer with no surface even though missing.png
    // cannot be read, and they log neither message.
    engine.setDebugSkipTarget(1000);
    exec("anime", {{"mode", "init"}, {"id", "a"}, {"file", "missing.png"}}, false);
    exec("anime", {{"mode", "add"}, {"id", "a"}, {"file", "missing.png"}, {"time", "100"}}, false);
    exec("anime", {{"mode", "end"}, {"id", "a"}, {"time", "300"}}, false);
    engine.setDebugSkipTarget(0);
    auto layer = stage->findLayer("a");
    ASSERT_TRUE(layer);
    EXPECT_FALSE(layer->getSurface());
    EXPECT_EQ(record("a"), (std::vector<std::string>{"anime:init", "anime:add", "anime:end"}));
    EXPECT_FALSE(logged(kFileNotFound));
    EXPECT_FALSE(logged(kAnimationNotFound));
}

// ---- pixel editing ----

TEST_F(AnimeTag, LyeditEditsEveryFrameAndLeavesTheCache) {
    // keep shows the same g.png at left 30, so it shows whether lyedit touched the cached picture.
    run(kExample + "[lyc id=keep file=g.png]\n[lyprop id=keep left=30]\n"
                   "[lyedit id=a mode=negative]\n[flip]");
    EXPECT_EQ(record("a"), (std::vector<std::string>{"anime:init", "anime:add", "anime:add",
                                                     "anime:end", "lyedit:negative"}));
    // negative turns each color into its complement: 0xFF0000 becomes 0x00FFFF, 0x00FF00 becomes
    // 0xFF00FF, and 0x0000FF becomes 0xFFFF00.
    expectShown({{0, 0x00FFFF}, {100, 0xFF00FF}, {200, 0xFFFF00}});
    EXPECT_EQ(pixel(31, 1), kGreen) << "another layer showing the picture is unchanged";
    // A new animation of the same file gets the picture as it was loaded.
    exec("anime", {{"mode", "init"}, {"id", "b"}, {"file", "r.png"}}, false);
    exec("lyprop", {{"id", "b"}, {"left", "40"}}, false);
    exec("flip", {}, false);
    at(210);
    // b, at left 40, shows unedited red, so the edit went to animation a's own pictures rather
    // than to the cache.
    EXPECT_EQ(pixel(41, 1), kRed);
}

} // namespace
