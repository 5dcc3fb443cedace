/*
 * Exercises the layer script tags (lyc, lyprop, lydel, animedel, lyrename, lydrag, lyedit, lysave,
 * lyevent) against the fixture's stage, software renderer, surface cache and save data. Each case
 * boots a small script through run(), or calls single tags through exec(), then reads back the
 * drawn frame buffer, a layer's own picture, the cache's use counts, the log and the per-layer
 * save records. Many cases rely on the staging order these tags follow: changes land on a back
 * page, and only a flip makes them visible in the frame. The LayerSave subclass points the save
 * and game paths at the temporary folder before the lysave cases run.
 */
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/CLayer.h"
#include "graphics/anime/CAnimationLayer.h"
#include "graphics/tags/CLayerEventHandler.h"
#include "graphics/tags/StageFixture.h"

using namespace kadrell;
using kadrell::test::StageFixture;

namespace {

// Exact log text for an id that names no layer; tests search the log for it with logged().
const std::string kLayerNotFound = "指定されたレイヤーが見つかりません。";
// Exact log text the tests expect for lyc with a missing file, a missing colour or a negative
// size, and for lyedit blend without a readable file.
const std::string kFileNotFound = "指定されたファイルは見つからないか、非対応形式です。";
// Exact log text when a tag needs a picture but the layer is a group or has none.
const std::string kNoSurface = "このレイヤーにはサーフェイスがありません。";

class LayerTags : public StageFixture {
  protected:
    // Boots the script (ended by a stop) and draws one frame.
    void run(const std::string& script) {
        engine.scripts().clear(); // a new main.iet for each case
        boot(script + "\n[stop]\n");
        frameAndDraw();
    }
    // Lists each record entry of a layer as name:type:mode, so an lyc entry, which carries neither
    // attribute, reads "lyc::" and an event entry reads like "lyevent:click:init". An unknown id
    // yields an empty list.
    std::vector<std::string> recordModes(const std::string& id) const {
        std::vector<std::string> modes;
        if (const auto* list = saveData.layerRecord(id))
            for (const CScriptBlock& block : *list)
                modes.push_back(block.name() + ":" + block.get("type") + ":" + block.get("mode"));
        return modes;
    }
    // The first pixel (0xAARRGGBB) of the shown picture of a layer.
    uint32_t picturePixel(const std::string& id, int x = 0, int y = 0) {
        auto layer = stage->findLayer(id);
        // A missing layer or picture returns a fixed marker instead of a pixel, so any comparison
        // against a real colour fails instead of dereferencing null.
        if (!layer || !layer->getSurface()) return 0xDEADBEEF;
        return static_cast<uint32_t>(layer->getSurface()->getPixel({x, y}));
    }
};

// Compares one byte at a time (shifts 0, 8, 16, 24) and lets each channel differ by 1 to absorb
// blending rounding; 0x7F against 0x80 passes, 0x7E does not. All four bytes are checked, so a
// 24-bit expected value needs a zero top byte, which pixel() gives by masking.
void expectNear(uint32_t actual, uint32_t expected, const std::string& what) {
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = static_cast<int>((actual >> shift) & 0xFF);
        const int e = static_cast<int>((expected >> shift) & 0xFF);
        EXPECT_NEAR(a, e, 1) << what << std::hex << ": got " << actual << ", expected " << expected;
    }
}

// ---- lyc ----

TEST_F(LayerTags, PlainPictureColourDecidesOpacityAndFormat) {
    struct Case {
        const char* color;
        int format;
        uint32_t overWhite; // the frame pixel over an opaque white background
    };
    // Six-digit colours, with or without a 0x or 0X prefix, give an opaque BGRX picture; eight
    // digits carry alpha and give BGRA. For 80FF0000 over white, green and blue become 255 × (1 −
    // 128/255) ≈ 127 = 0x7F, hence 0xFF7F7F; alpha 00 leaves the white untouched.
    const Case cases[] = {
        {"FF0000", ISurface::kFormatBGRX, 0xFF0000},
        {"0xFF0000", ISurface::kFormatBGRX, 0xFF0000},
        {"0X00FF00", ISurface::kFormatBGRX, 0x00FF00},
        {"80FF0000", ISurface::kFormatBGRA, 0xFF7F7F},
        {"00FF0000", ISurface::kFormatBGRA, 0xFFFFFF},
    };
    for (const Case& c : cases) {
        // Each boot clears the stage.
        run(std::string("[lyc id=bg width=64 height=48 color=FFFFFF]\n[lyc id=fg width=10 "
                        "height=10 color=") +
            c.color + "]\n[flip]");
        auto fg = stage->findLayer("fg");
        ASSERT_TRUE(fg) << c.color;
        EXPECT_EQ(fg->getSurface()->getFormat(), c.format) << c.color;
        // (5,5) lies inside the 10×10 fg at the origin; (12,5) lies outside it and must still show
        // the white bg.
        expectNear(pixel(5, 5), c.overWhite, c.color);
        EXPECT_EQ(pixel(12, 5), 0xFFFFFFu) << c.color;
        // Anchored at the centre so that rotation and scaling turn around the middle.
        EXPECT_EQ(fg->getAnchorX(), 5.0f);
        EXPECT_EQ(fg->getAnchorY(), 5.0f);
    }
}

TEST_F(LayerTags, LycFromFileSharesTheCachedPictureAndGivesItBack) {
    // Both layers load the same file, so the cache must hand out one surface counted twice; a
    // deleted layer keeps its use while its page is still shown, and only the flip brings the
    // count to 0.
    writePicture("p.png", 4, 4, 0xFF00FF00);
    run("[lyc id=a file=p.png]\n[lyc id=b file=p.png]\n[flip]");
    const auto picture = stage->findLayer("a")->getSurface();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture, stage->findLayer("b")->getSurface());
    EXPECT_EQ(surfaces->getUseCount(picture), 2);
    EXPECT_EQ(pixel(1, 1), 0x00FF00u);
    exec("lydel", {{"id", "a"}}, false);
    exec("lydel", {{"id", "b"}}, false);
    EXPECT_EQ(surfaces->getUseCount(picture), 2) << "still shown until the flip";
    exec("flip", {}, false);
    EXPECT_EQ(surfaces->getUseCount(picture), 0);
}

TEST_F(LayerTags, LycTwiceKeepsOnlyTheSecondLayerAndRecord) {
    // g.a makes g a group; the lyc id=g that follows replaces it with a picture, and the lyprop
    // left=2 given in between goes with the old record, so the record holds only the last lyc and
    // left is back to 0.
    run("[lyc id=g.a width=4 height=4 color=0000FF]\n"
        "[lyc id=g width=4 height=4 color=FF0000]\n"
        "[lyprop id=g left=2]\n"
        "[lyc id=g width=6 height=6 color=00FF00]\n[flip]");
    const auto* record = saveData.layerRecord("g");
    ASSERT_TRUE(record);
    ASSERT_EQ(record->size(), 1u);
    EXPECT_EQ((*record)[0].get("color"), "00FF00");
    // The replaced group took its children and their records with it.
    EXPECT_FALSE(saveData.layerRecord("g.a"));
    EXPECT_FALSE(stage->findLayer("g.a"));
    EXPECT_EQ(pixel(5, 5), 0x00FF00u);
    EXPECT_EQ(stage->findLayer("g")->getLeft(), 0.0f);
}

TEST_F(LayerTags, FailingLycReportsAndChangesNothing) {
    writePicture("p.png", 4, 4, 0xFF00FF00);
    // Failing forms: no source at all, a missing file, a size without a colour, a missing file
    // with an incomplete size, a negative width, and a readable file with a missing mask. Each
    // must log the file message and leave the earlier blue layer and its record untouched.
    const char* failing[] = {
        "[lyc id=a]",
        "[lyc id=a file=missing.png]",
        "[lyc id=a width=4 height=4]",
        "[lyc id=a file=missing.png width=4 color=FF0000]",
        "[lyc id=a width=-4 height=4 color=FF0000]",
        "[lyc id=a file=p.png mask=missing.png]",
    };
    for (const char* tag : failing) {
        // Log and save data are reset per case so one case's message or record cannot satisfy the
        // next case's checks.
        log.clear();
        saveData = CSaveData();
        run(std::string("[lyc id=a width=4 height=4 color=0000FF]\n[flip]\n") + tag + "\n[flip]");
        EXPECT_TRUE(logged(kFileNotFound)) << tag;
        EXPECT_EQ(pixel(1, 1), 0x0000FFu) << tag;
        ASSERT_TRUE(saveData.layerRecord("a")) << tag;
        EXPECT_EQ(saveData.layerRecord("a")->front().get("color"), "0000FF") << tag;
    }
    // A missing file falls back to the plain picture when all three are given.
    log.clear();
    run("[lyc id=a file=missing.png width=4 height=4 color=FF0000]\n[flip]");
    EXPECT_FALSE(logged(kFileNotFound));
    EXPECT_EQ(pixel(1, 1), 0xFF0000u);
}

TEST_F(LayerTags, LycIsStagedUntilFlip) {
    // No flip follows: findLayer already sees the staged layer, but the frame still reads 0 at
    // (10,10) until a flip and another draw.
    run("[lyc id=bg width=64 height=48 color=FF0000]");
    EXPECT_TRUE(stage->findLayer("bg"));
    EXPECT_EQ(pixel(10, 10), 0u);
    exec("flip", {}, false);
    frameAndDraw();
    EXPECT_EQ(pixel(10, 10), 0xFF0000u);
}

TEST_F(LayerTags, ReplayRecordsNothingAndDebugSkipMakesEmptyLayers) {
    boot("[stop]\n");
    frame();
    // The last argument is the quiet flag used when save data replays; quiet tags still change the
    // stage but must add no record.
    exec("lyc", {{"id", "a"}, {"width", "4"}, {"height", "4"}, {"color", "FF0000"}}, true);
    exec("lyprop", {{"id", "a"}, {"left", "3"}}, true);
    EXPECT_TRUE(stage->findLayer("a"));
    EXPECT_TRUE(saveData.layerRecords().empty());

    exec("lyc", {{"id", "b"}, {"width", "4"}, {"height", "4"}, {"color", "FF0000"}}, false);
    // A quiet lyc over an existing layer leaves that layer's red record in place.
    exec("lyc", {{"id", "b"}, {"width", "2"}, {"height", "2"}, {"color", "00FF00"}}, true);
    ASSERT_TRUE(saveData.layerRecord("b")) << "a replayed lyc keeps the records";
    EXPECT_EQ(saveData.layerRecord("b")->front().get("color"), "FF0000");

    // With a debug skip target set, lyc with a missing file makes a layer with no picture and logs
    // nothing, lyedit on it logs nothing, and both tags are still recorded.
    engine.setDebugSkipTarget(1000);
    exec("lyc", {{"id", "c"}, {"file", "missing.png"}}, false);
    exec("lyedit", {{"id", "c"}, {"mode", "negative"}}, false);
    exec("flip", {}, false);
    engine.setDebugSkipTarget(0);
    auto c = stage->findLayer("c");
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->getSurface());
    EXPECT_EQ(recordNames("c"), (std::vector<std::string>{"lyc", "lyedit"}));
    EXPECT_FALSE(logged(kFileNotFound));
    EXPECT_FALSE(logged(kNoSurface));
    // The flip was skipped as well: the new layers are still staged.
    EXPECT_TRUE(stage->root().foreChildren().empty());
}

// ---- lyprop ----

TEST_F(LayerTags, LypropStagesAttributesAndMergesItsRecord) {
    // Two lyprops before one flip: the back page gets left 20 and top 5, while the record keeps
    // one merged lyprop entry after the lyc, holding the latest value of each attribute.
    run("[lyc id=a width=4 height=4 color=FF0000]\n[flip]\n"
        "[lyprop id=a left=10 top=5]\n[lyprop id=a left=20 alpha=128]");
    auto a = stage->findLayer("a");
    EXPECT_EQ(a->getLeft(), 0.0f) << "the fore page is unchanged until the flip";
    EXPECT_EQ(pixel(1, 1), 0xFF0000u);
    // Alpha is given in 0..255 and kept as a 0..1 target, already set before the flip.
    EXPECT_FLOAT_EQ(a->targetAlpha(), 128.0f / 255.0f);
    exec("flip", {}, false);
    frameAndDraw();
    EXPECT_EQ(a->getLeft(), 20.0f);
    EXPECT_EQ(a->getTop(), 5.0f);
    EXPECT_EQ(pixel(1, 1), 0u);
    // The layer now spans x 20..23 and y 5..8; red 255 at alpha 128 over the black frame gives 255
    // × 128/255 = 128 = 0x80.
    expectNear(pixel(21, 6), 0x800000, "alpha 128 over black");

    const auto* record = saveData.layerRecord("a");
    ASSERT_TRUE(record);
    ASSERT_EQ(record->size(), 2u);
    EXPECT_EQ((*record)[1].get("left"), "20");
    EXPECT_EQ((*record)[1].get("top"), "5");
    EXPECT_EQ((*record)[1].get("alpha"), "128");
}

TEST_F(LayerTags, LypropOnTheRootMovesTheWholeTree) {
    // The id "!" names the root; moving it by 10 shifts child a from x 0..3 to 10..13, and the
    // record is kept under "!".
    run("[lyc id=a width=4 height=4 color=FF0000]\n[lyprop id=\"!\" left=10]\n[flip]");
    EXPECT_EQ(pixel(1, 1), 0u);
    EXPECT_EQ(pixel(11, 1), 0xFF0000u);
    EXPECT_EQ(recordNames("!"), std::vector<std::string>{"lyprop"});
}

TEST_F(LayerTags, LypropPictureSettings) {
    run("[lyc id=a width=8 height=8 color=FF0000]\n"
        "[lyprop id=a clickablethreshold=300 draggable=1 dragarea=\"0,0,100,50\"]\n"
        "[lyc id=b width=8 height=8 color=FF0000]\n"
        "[lyprop id=b clickablethreshold=7 draggable=0 dragarea=\"1\\\\,5,2,11,22\"]\n"
        "[lyc id=c width=8 height=8 color=FF0000]\n"
        "[lyprop id=c draggable=yes dragarea=\"1,2,3\"]\n"
        "[lyc id=g.x width=8 height=8 color=FF0000]\n"
        "[lyprop id=g intermediate_render=2 draggable=1]");
    // A threshold of 300 is clamped to 255. The drag area reads as left, top, right, bottom with
    // inclusive edges, so 0 to 100 gives width 100 − 0 + 1 = 101.
    auto a = stage->findLayer("a");
    EXPECT_EQ(a->getClickableThreshold(), 255);
    EXPECT_TRUE(a->getDraggable());
    const TRect<float> area = a->getDragArea();
    EXPECT_EQ(area.left(), 0.0f);
    EXPECT_EQ(area.top(), 0.0f);
    EXPECT_EQ(area.right(), 100.0f);
    EXPECT_EQ(area.bottom(), 50.0f);
    EXPECT_EQ(area.width(), 101.0f);

    // The parser takes one backslash; the other escapes the comma, which stays inside its
    // number, so there are still four.
    auto b = stage->findLayer("b");
    EXPECT_EQ(b->getClickableThreshold(), 7);
    EXPECT_FALSE(b->getDraggable());
    EXPECT_EQ(b->getDragArea().left(), 1.0f);
    EXPECT_EQ(b->getDragArea().top(), 2.0f);
    EXPECT_EQ(b->getDragArea().right(), 11.0f);
    EXPECT_EQ(b->getDragArea().bottom(), 22.0f);

    // draggable takes "yes" as true, while a drag area of only three numbers leaves the area
    // empty.
    auto c = stage->findLayer("c");
    EXPECT_TRUE(c->getDraggable());
    EXPECT_EQ(c->getDragArea().width(), 0.0f) << "three numbers are ignored";

    // On the group g, intermediate_render=2 still turns intermediate rendering on with the BGRX
    // format, while draggable has no effect.
    auto g = stage->findLayer("g");
    EXPECT_TRUE(g->getIntermediateRender());
    EXPECT_EQ(g->getIntermediateRenderMode(), ISurface::kFormatBGRX);
    EXPECT_FALSE(g->getDraggable()) << "picture settings do nothing on a group";
}

TEST_F(LayerTags, LypropOnAMissingLayerReportsAndRecordsNothing) {
    run("[lyprop id=nowhere left=3]\n[lyprop id=a.b left=3]");
    EXPECT_TRUE(logged(kLayerNotFound));
    EXPECT_TRUE(saveData.layerRecords().empty());
}

TEST_F(LayerTags, IntermediateRenderMaskKeepsItsUseOfTheCache) {
    // A fully white 8-bit gray mask saved as PNG; the group's intermediate render takes it from
    // the cache, which must count exactly one use while it is attached.
    CSurface mask;
    ASSERT_FALSE(mask.create(8, 8, ISurface::kFormatGray8));
    mask.fill(0xFF);
    ASSERT_FALSE(CPng().save(mask, "m.png"));
    run("[lyc id=g.x width=8 height=8 color=FF0000]\n"
        "[lyprop id=g intermediate_render=1 intermediate_render_mask=m.png]\n[flip]");
    auto g = stage->findLayer("g");
    const auto attached = g->getMaskSurface();
    ASSERT_TRUE(attached);
    EXPECT_EQ(surfaces->getUseCount(attached), 1);
    exec("lydel", {{"id", "g"}}, false);
    exec("flip", {}, false);
    // The test itself holds the deleted layer through g, so the count is checked only after that
    // pointer is released.
    g.reset();
    EXPECT_EQ(surfaces->getUseCount(attached), 0);
}

// ---- lydel, animedel, lyrename, lydrag ----

TEST_F(LayerTags, LydelErasesTheSubtreeAndItsRecordsAtTheFlip) {
    // lydel and animedel go through the same checks; save data is reset per pass and run() reboots
    // the stage.
    for (const char* tag : {"lydel", "animedel"}) {
        saveData = CSaveData();
        // The frame is painted over the last one: a background covers it.
        run("[lyc id=0bg width=64 height=48 color=000000]\n[lyc id=g.a width=4 height=4 "
            "color=FF0000]\n"
            "[lyc id=g.b.c width=4 height=4 color=00FF00]\n"
            "[lyc id=gg width=4 height=4 color=0000FF]\n[lyprop id=gg left=30]\n[flip]\n" +
            std::string("[") + tag + " id=g]\n[" + tag + " id=nothing.here]");
        // Right after the delete, the subtree is gone from findLayer and its records from the save
        // data, while the frame still shows g.b.c until the flip. gg shares the prefix g yet keeps
        // both its records, and the missing id is not reported.
        EXPECT_FALSE(stage->findLayer("g")) << tag;
        EXPECT_FALSE(saveData.layerRecord("g.a")) << tag;
        EXPECT_FALSE(saveData.layerRecord("g.b.c")) << tag;
        EXPECT_EQ(recordNames("gg"), (std::vector<std::string>{"lyc", "lyprop"})) << tag;
        EXPECT_EQ(pixel(1, 1), 0x00FF00u) << tag << ": still shown until the flip";
        exec("flip", {}, false);
        frameAndDraw();
        // After the flip (1,1) shows the black background, and gg, moved to left 30, still draws
        // at (31,1).
        EXPECT_EQ(pixel(1, 1), 0u) << tag;
        EXPECT_EQ(pixel(31, 1), 0x0000FFu) << tag;
        EXPECT_FALSE(logged(kLayerNotFound)) << tag;
    }
}

TEST_F(LayerTags, LyrenameMovesTheLayerAndItsRecords) {
    // g holds a and b; after renaming g to h.i, a lives at h.i.a and draws at g's left 1 plus its
    // own 8, covering x 9..12, so (10,1) is red.
    run("[lyc id=g.a width=4 height=4 color=FF0000]\n[lyprop id=g.a left=8]\n"
        "[lyc id=g.b width=4 height=4 color=00FF00]\n[lyprop id=g left=1]\n"
        "[lyrename id=g to=h.i]\n[flip]");
    EXPECT_FALSE(stage->findLayer("g"));
    ASSERT_TRUE(stage->findLayer("h.i.a"));
    EXPECT_FALSE(saveData.layerRecord("g.a"));
    EXPECT_FALSE(saveData.layerRecord("g"));
    const auto* moved = saveData.layerRecord("h.i.a");
    ASSERT_TRUE(moved);
    ASSERT_EQ(moved->size(), 2u);
    // Each moved block has its id attribute rewritten to the new name as well as its key in the
    // save data.
    for (const CScriptBlock& block : *moved)
        EXPECT_EQ(block.get("id"), "h.i.a");
    // The group's lyprop moves to h.i and b's lyc to h.i.b.
    EXPECT_EQ(recordNames("h.i"), std::vector<std::string>{"lyprop"});
    EXPECT_EQ(recordNames("h.i.b"), std::vector<std::string>{"lyc"});
    EXPECT_EQ(pixel(10, 1), 0xFF0000u);
}

TEST_F(LayerTags, LyrenameIntoItsOwnSubtreeAndOverAnotherLayer) {
    run("[lyc id=a.a width=4 height=4 color=FF0000]\n[lyprop id=a left=1]\n"
        "[lyrename id=a to=a.a]\n"
        "[lyc id=x width=4 height=4 color=00FF00]\n[lyc id=y.z width=4 height=4 color=0000FF]\n"
        "[lyrename id=x to=y]\n[flip]");
    // a's old child a.a ends up at a.a.a with its lyc, the group's lyprop follows to a.a, and no
    // record is left under a.
    ASSERT_TRUE(stage->findLayer("a.a.a"));
    EXPECT_EQ(recordNames("a.a"), std::vector<std::string>{"lyprop"});
    EXPECT_EQ(recordNames("a.a.a"), std::vector<std::string>{"lyc"});
    EXPECT_FALSE(saveData.layerRecord("a"));
    // y is replaced by x; the records of the old y.z go with it.
    EXPECT_EQ(stage->findLayer("y")->getKind(), CLayerSet::kPicture);
    EXPECT_FALSE(saveData.layerRecord("y.z"));
    ASSERT_TRUE(saveData.layerRecord("y"));
    EXPECT_EQ(saveData.layerRecord("y")->front().get("color"), "00FF00");
}

TEST_F(LayerTags, LyrenameFailuresLeaveEverythingInPlace) {
    // Three failing renames: a missing source, a target below the picture p, and no target at all.
    // Each leaves both layers and their records as they were.
    run("[lyc id=a width=4 height=4 color=FF0000]\n[lyc id=p width=4 height=4 color=00FF00]\n"
        "[lyrename id=missing to=b]\n[lyrename id=a to=p.q]\n[lyrename id=a]\n[flip]");
    EXPECT_TRUE(logged(kLayerNotFound));
    EXPECT_TRUE(stage->findLayer("a"));
    EXPECT_TRUE(stage->findLayer("p"));
    EXPECT_FALSE(stage->findLayer("b"));
    EXPECT_TRUE(saveData.layerRecord("a"));
    // p, made after a at the same place, is still drawn over a.
    EXPECT_EQ(pixel(1, 1), 0x00FF00u);
}

TEST_F(LayerTags, LydragStartsADragAtThePointer) {
    // The drag starts at the pointer at (2,2) inside a; holding the click and moving to (12,7)
    // shifts a by (10,5) on the next frame.
    device.setCursor({2, 2});
    run("[lyc id=a width=8 height=8 color=FF0000]\n[lyprop id=a draggable=1]\n[flip]\n"
        "[lydrag id=a]\n[lydrag id=missing]");
    // lydrag on a missing id logs the layer message.
    EXPECT_TRUE(logged(kLayerNotFound));
    device.setKeyDown(kClick, true);
    device.setCursor({12, 7});
    frameAndDraw();
    auto a = stage->findLayer("a");
    EXPECT_EQ(a->getLeft(), 10.0f);
    EXPECT_EQ(a->getTop(), 5.0f);
}

// ---- lyedit ----

TEST_F(LayerTags, LyeditModes) {
    // Each case makes a 2×2 picture, applies one lyedit and reads the layer's own picture.
    // Negative inverts colour and keeps alpha: 255 − 0x33 = 0xCC, 255 − 0x66 = 0x99, 255 − 0x99 =
    // 0x66. Add sums each channel with clamping, alpha included: F0+01 = F1, 33+10 = 43, 66+20 =
    // 86, 99+30 = C9; a six-digit colour counts as alpha FF, so 80+FF clamps to FF.
    struct Case {
        const char* start;
        const char* tag;
        uint32_t expected;
    };
    // R 0x33 = 51, G 0x66 = 102, B 0x99 = 153; luminance 92.594.
    const Case cases[] = {
        {"FF336699", "mode=negative", 0xFFCC9966},
        {"80336699", "mode=negative", 0x80CC9966},
        {"FF336699", "mode=gray", 0xFF5C5C5C},
        {"FF336699", "mode=sepia", 0xFF564834},
        {"F0336699", "mode=add color=01102030", 0xF14386C9},
        {"80336699", "mode=add color=000000", 0xFF336699},
        {"FFF0F0F0", "mode=add color=00202020", 0xFFFFFFFF},
        {"FF336699", "mode=multiply color=808080", 0xFF19334C},
        {"80336699", "mode=multiply color=00FF0000", 0x80320000},
        {"FF336699", "mode=swirl", 0xFF336699},
    };
    // Gray and multiply drop the fraction: luminance 92.594 gives 0x5C, and 0x33 × 128/255 = 25.6
    // gives 0x19, 0x99 × 128/255 = 76.8 gives 0x4C. The unknown mode swirl leaves the picture as
    // it is, yet every case, swirl included, must add one lyedit to the record.
    for (const Case& c : cases) {
        saveData = CSaveData();
        run(std::string("[lyc id=a width=2 height=2 color=") + c.start + "]\n[lyedit id=a " +
            c.tag + "]");
        EXPECT_EQ(picturePixel("a", 1, 1), c.expected)
            << c.start << " " << c.tag << std::hex << " got " << picturePixel("a", 1, 1);
        EXPECT_EQ(recordNames("a"), (std::vector<std::string>{"lyc", "lyedit"})) << c.tag;
    }
}

TEST_F(LayerTags, LyeditOnASharedPictureChangesOnlyTheEditedLayer) {
    // a and b share the cached green picture; editing a gives a its own inverted copy and returns
    // a's use, so the count of 2 comes from b and c, and c, loaded after the edit, is still green.
    writePicture("p.png", 4, 4, 0xFF00FF00);
    run("[lyc id=a file=p.png]\n[lyc id=b file=p.png]\n[lyprop id=b left=10]\n[flip]\n"
        "[lyedit id=a mode=negative]\n[lyc id=c file=p.png]\n[lyprop id=c left=20]\n[flip]");
    EXPECT_EQ(pixel(1, 1), 0xFF00FFu);
    EXPECT_EQ(pixel(11, 1), 0x00FF00u);
    EXPECT_EQ(pixel(21, 1), 0x00FF00u) << "the cache never sees the edit";
    const auto shared = stage->findLayer("b")->getSurface();
    EXPECT_EQ(shared, stage->findLayer("c")->getSurface());
    EXPECT_EQ(surfaces->getUseCount(shared), 2) << "a gave its use back";
    EXPECT_NE(stage->findLayer("a")->getSurface(), shared);
}

TEST_F(LayerTags, LyeditOfTheOnlyUserEditsInPlaceAndLeavesTheCache) {
    // a is the only user, so lyedit works on that picture and takes it out of the cache's counting
    // (use count 0); a later lyc of p.png gets a fresh green picture different from a's.
    writePicture("p.png", 4, 4, 0xFF00FF00);
    run("[lyc id=a file=p.png]\n[flip]\n[lyedit id=a mode=negative]\n[lyedit id=a mode=gray]\n"
        "[lyc id=c file=p.png]\n[lyprop id=c left=20]\n[flip]");
    const auto edited = stage->findLayer("a")->getSurface();
    // negative gives magenta (255, 0, 255); gray then 0.298912*255 + 0.114478*255 = 105.
    EXPECT_EQ(pixel(1, 1), 0x696969u);
    EXPECT_EQ(pixel(21, 1), 0x00FF00u);
    EXPECT_NE(edited, stage->findLayer("c")->getSurface());
    EXPECT_EQ(surfaces->getUseCount(edited), 0);
    EXPECT_EQ(recordNames("a"), (std::vector<std::string>{"lyc", "lyedit", "lyedit"}));
}

TEST_F(LayerTags, LyeditReachesAStagedBackPageAndKeepsTheMask) {
    writePicture("p.png", 4, 4, 0xFF00FF00);
    CSurface mask;
    ASSERT_FALSE(mask.create(4, 4, ISurface::kFormatGray8));
    mask.fill(0xFF);
    ASSERT_FALSE(CPng().save(mask, "m.png"));
    // After the flip, lyprop top=1 stages a back page for a; the edit must show at once on the
    // fore page, still at top 0, then survive the flip at top 1, and the mask must stay attached
    // throughout.
    run("[lyc id=a file=p.png mask=m.png]\n[lyc id=b file=p.png]\n[lyprop id=b left=10]\n[flip]\n"
        "[lyprop id=a top=1]\n[lyedit id=a mode=negative]");
    auto a = stage->findLayer("a");
    EXPECT_TRUE(a->getMaskSurface());
    EXPECT_EQ(pixel(1, 0), 0xFF00FFu) << "the edit is shown at once";
    exec("flip", {}, false);
    frameAndDraw();
    EXPECT_EQ(a->getTop(), 1.0f);
    EXPECT_EQ(pixel(1, 2), 0xFF00FFu) << "and survives the flip";
    EXPECT_EQ(pixel(11, 1), 0x00FF00u);
    EXPECT_TRUE(a->getMaskSurface());
}

TEST_F(LayerTags, LyeditBlend) {
    writePicture("red.png", 2, 2, 0xFFFF0000);
    writePicture("half.png", 2, 2, 0x80FF0000);
    struct Case {
        const char* target;
        const char* tag;
        std::vector<std::pair<TPoint<int>, uint32_t>> pixels;
    };
    // The 2×2 source is clipped to the 4×4 target: at 3,3 only (3,3) changes, at −1,−1 only (0,0),
    // at 100,0 nothing. Half red over opaque blue gives R 255 × 128/255 = 128 and B 255 × 127/255
    // = 127, so 0xFF80007F; over a fully transparent target the source pixel 0x80FF0000 is copied
    // unchanged.
    const Case cases[] = {
        {"0000FF",
         "file=red.png left=3 top=3",
         {{{3, 3}, 0xFFFF0000}, {{2, 3}, 0xFF0000FF}, {{3, 2}, 0xFF0000FF}}},
        {"0000FF", "file=red.png left=-1 top=-1", {{{0, 0}, 0xFFFF0000}, {{1, 1}, 0xFF0000FF}}},
        {"0000FF", "file=red.png left=100 top=0", {{{3, 0}, 0xFF0000FF}}},
        {"0000FF", "file=half.png left=0 top=0", {{{0, 0}, 0xFF80007F}, {{2, 2}, 0xFF0000FF}}},
        {"FF0000FF", "file=half.png left=0 top=0", {{{0, 0}, 0xFF80007F}}},
        {"000000FF", "file=half.png left=0 top=0", {{{0, 0}, 0x80FF0000}, {{2, 2}, 0x000000FF}}},
    };
    for (const Case& c : cases) {
        run(std::string("[lyc id=a width=4 height=4 color=") + c.target +
            "]\n[lyedit id=a mode=blend " + c.tag + "]");
        for (const auto& [at, expected] : c.pixels)
            expectNear(picturePixel("a", at.x, at.y), expected,
                       std::string(c.target) + " " + c.tag + " at " + std::to_string(at.x) + "," +
                           std::to_string(at.y));
    }
    // get adds the test's own use, so a count of 1 means lyedit gave back its use of the source;
    // the release then drops the test's use.
    const auto source = surfaces->get("red.png");
    EXPECT_EQ(surfaces->getUseCount(source), 1) << "the blended picture was given back";
    surfaces->release(source);
}

TEST_F(LayerTags, LyeditErrorsAreReportedAndNotRecorded) {
    struct Case {
        const char* tag;
        std::string message;
    };
    // A missing layer, a group with no picture, a blend from a missing file and a blend with no
    // file. None may add a record to a or g, and a's picture must keep its start colour.
    const Case cases[] = {
        {"[lyedit id=missing mode=negative]", kLayerNotFound},
        {"[lyedit id=g mode=negative]", kNoSurface},
        {"[lyedit id=a mode=blend file=missing.png]", kFileNotFound},
        {"[lyedit id=a mode=blend]", kFileNotFound},
    };
    for (const Case& c : cases) {
        log.clear();
        saveData = CSaveData();
        run(std::string("[lyc id=a width=2 height=2 color=FF336699]\n[lyc id=g.x width=2 height=2 "
                        "color=FF0000]\n") +
            c.tag);
        EXPECT_TRUE(logged(c.message)) << c.tag;
        EXPECT_EQ(recordNames("a"), std::vector<std::string>{"lyc"}) << c.tag;
        EXPECT_FALSE(saveData.layerRecord("g")) << c.tag;
        EXPECT_EQ(picturePixel("a"), 0xFF336699u) << c.tag;
    }
}

TEST_F(LayerTags, LyeditEditsEveryFrameOfAnAnimation) {
    writePicture("p.png", 2, 2, 0xFF00FF00);
    run("[lyc id=keep file=p.png]");
    // Wraps a surface in a fresh renderer layer to serve as one animation frame.
    auto frameOf = [&](std::shared_ptr<ISurface> picture) {
        auto frame = renderer->createLayer();
        frame->setSurface(std::move(picture));
        return frame;
    };
    auto shared = surfaces->get("p.png");
    auto anime = std::make_shared<CAnimationLayer>([] { return 0u; });
    anime->initFrames(frameOf(shared));
    anime->addFrame(100, frameOf(shared)); // one picture in two frames is edited once
    // The animation goes on the stage directly, not through lyc, so its record starts empty and
    // holds only what lyedit adds.
    stage->root().setLayer("anim", std::make_shared<CKadrellLayer>(
                                       renderer, &engine, std::shared_ptr<IDisplayObject>(anime)));
    exec("lyedit", {{"id", "anim"}, {"mode", "negative"}}, false);
    // Each frame must end up with its own inverted picture, green becoming 0xFFFF00FF, while the
    // cached original shown by keep stays green.
    for (const auto& [time, frame] : anime->getFrames()) {
        EXPECT_NE(frame->getSurface(), shared) << time;
        EXPECT_EQ(static_cast<uint32_t>(frame->getSurface()->getPixel({0, 0})), 0xFFFF00FFu)
            << time;
    }
    EXPECT_EQ(picturePixel("keep"), 0xFF00FF00u);
    surfaces->release(shared);

    // A frame without a picture makes the whole edit fail: frame 0 stays magenta instead of being
    // inverted back to green, and the failed tag adds no record.
    anime->addFrame(200, renderer->createLayer());
    exec("lyedit", {{"id", "anim"}, {"mode", "negative"}}, false);
    EXPECT_TRUE(
        logged("このアニメーションレイヤーにはサーフェイスが含まれていないフレームがあります。"));
    EXPECT_EQ(static_cast<uint32_t>(anime->getFrames().at(0)->getSurface()->getPixel({0, 0})),
              0xFFFF00FFu)
        << "nothing is edited when a frame fails";
    EXPECT_EQ(recordNames("anim"), std::vector<std::string>{"lyedit"});
}

// ---- lysave ----

class LayerSave : public LayerTags {
  protected:
    // Both paths point into the temporary folder and the save folder exists before any case runs;
    // the cases then compare the working directory with the game folder.
    LayerSave() {
        CDynamicVariables::instance().setString("SaveDataPath", (folder.path() / "save").string());
        CDynamicVariables::instance().setString("GameDataPath", folder.path().string());
        std::filesystem::create_directories(folder.path() / "save");
    }
};

TEST_F(LayerSave, WritesThePictureAsPngIntoTheSaveFolder) {
    // A name without an extension gets .png; b.dat keeps its own extension, and in dir.x/c the dot
    // belongs to the folder, so .png is still added. Missing subfolders such as shots are created,
    // and the saved file keeps the alpha of 80FF0000.
    run("[lyc id=a width=3 height=2 color=80FF0000]\n"
        "[lysave id=a file=shots/a]\n[lysave id=a file=b.dat]\n[lysave id=a file=\"dir.x/c\"]");
    EXPECT_EQ(std::filesystem::current_path(), folder.path()) << "back in the game folder";
    for (const char* name : {"save/shots/a.png", "save/b.dat", "save/dir.x/c.png"}) {
        const auto picture = surfaces->get(name);
        ASSERT_TRUE(picture) << name;
        EXPECT_EQ(picture->getWidth(), 3);
        EXPECT_EQ(picture->getHeight(), 2);
        EXPECT_EQ(static_cast<uint32_t>(picture->getPixel({2, 1})), 0x80FF0000u) << name;
        surfaces->release(picture);
    }
    // lysave changes no layer, so the record still holds only the lyc.
    EXPECT_TRUE(saveData.layerRecord("a"));
    EXPECT_EQ(recordNames("a"), std::vector<std::string>{"lyc"});
}

TEST_F(LayerSave, ErrorsAndAnUnreachableSaveFolder) {
    run("[lyc id=g.x width=3 height=2 color=FF0000]\n[lysave id=missing file=m]\n[lysave id=g "
        "file=g]");
    // g is a group with no picture, so nothing is written for it.
    EXPECT_TRUE(logged(kLayerNotFound));
    EXPECT_TRUE(logged(kNoSurface));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "save" / "g.png"));

    // With the save path pointing at a folder that does not exist, lysave writes nothing, creates
    // no folder and leaves the working directory at the game folder.
    CDynamicVariables::instance().setString("SaveDataPath", (folder.path() / "nowhere").string());
    exec("lysave", {{"id", "g.x"}, {"file", "x"}}, false);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "x.png"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "nowhere"));
    EXPECT_EQ(std::filesystem::current_path(), folder.path());
}

// ---- lyevent ----

TEST_F(LayerTags, LyeventInstallsTheHandlerWithItsPenetration) {
    run("[lyc id=a width=4 height=4 color=FF0000]\n"
        "[lyevent id=a type=click mode=init label=*c]\n"
        "[lyevent id=a type=rollover mode=init penetration=1]\n"
        "[lyevent id=a type=rollout mode=init penetration=0]\n"
        "[lyevent id=a type=drag mode=disable]\n"
        "[lyevent id=missing type=click mode=init]\n[lyevent id=a type=wheel mode=init]");
    // Click has no penetration unless asked and keeps its label in the handler's block; rollover
    // takes penetration=1, while rollout reports penetration even when given 0. mode=disable turns
    // drag off, and a missing id leaves no record.
    auto a = stage->findLayer("a");
    auto click = std::dynamic_pointer_cast<CLayerEventHandler>(a->getEventHandler(kEventClick));
    ASSERT_TRUE(click);
    EXPECT_FALSE(click->penetration());
    EXPECT_EQ(click->block().get("label"), "*c");
    auto rollover =
        std::dynamic_pointer_cast<CLayerEventHandler>(a->getEventHandler(kEventRollOver));
    ASSERT_TRUE(rollover);
    EXPECT_TRUE(rollover->penetration());
    auto rollout = std::dynamic_pointer_cast<CLayerEventHandler>(a->getEventHandler(kEventRollOut));
    ASSERT_TRUE(rollout);
    EXPECT_TRUE(rollout->penetration()) << "only click and rollover can stop the pointer";
    EXPECT_FALSE(a->getEventEnabled(kEventDrag));
    EXPECT_FALSE(saveData.layerRecord("missing"));

    // init re-enables a disabled kind; disable then reset on click removes the handler and leaves
    // the kind enabled.
    exec("lyevent", {{"id", "a"}, {"type", "drag"}, {"mode", "init"}}, false);
    EXPECT_TRUE(a->getEventEnabled(kEventDrag)) << "init enables the kind";
    exec("lyevent", {{"id", "a"}, {"type", "click"}, {"mode", "disable"}}, false);
    exec("lyevent", {{"id", "a"}, {"type", "click"}, {"mode", "reset"}}, false);
    EXPECT_FALSE(a->getEventHandler(kEventClick));
    EXPECT_TRUE(a->getEventEnabled(kEventClick));
}

TEST_F(LayerTags, LyeventOnAGroupEnablesEveryPictureBelow) {
    // disable and enable on the group g reach both g.a and the deeper g.b.c.
    run("[lyc id=g.a width=4 height=4 color=FF0000]\n[lyc id=g.b.c width=4 height=4 color=FF0000]\n"
        "[lyevent id=g type=click mode=disable]");
    EXPECT_FALSE(stage->findLayer("g.a")->getEventEnabled(kEventClick));
    EXPECT_FALSE(stage->findLayer("g.b.c")->getEventEnabled(kEventClick));
    exec("lyevent", {{"id", "g"}, {"type", "click"}, {"mode", "enable"}}, false);
    EXPECT_TRUE(stage->findLayer("g.b.c")->getEventEnabled(kEventClick));
}

TEST_F(LayerTags, LyeventRecordsStayMinimal) {
    struct Case {
        std::vector<std::string> tags; // type:mode
        std::vector<std::string> record;
    };
    // Records keep only what rebuilds the state: a repeated init collapses to one; init then reset
    // keeps only the reset; reset before init drops the reset; enable cancels an earlier disable
    // and alone records nothing; init after disable replaces it; an unknown mode records nothing.
    // Every expected list starts with the layer's "lyc::".
    const Case cases[] = {
        {{"click:init", "click:init"}, {"lyevent:click:init"}},
        {{"click:init", "rollover:init", "click:reset"},
         {"lyevent:rollover:init", "lyevent:click:reset"}},
        {{"click:reset", "click:init"}, {"lyevent:click:init"}},
        {{"click:disable", "rollover:disable", "click:enable"}, {"lyevent:rollover:disable"}},
        {{"click:init", "click:disable", "click:disable", "click:enable"}, {"lyevent:click:init"}},
        {{"click:enable"}, {}},
        {{"click:init", "click:disable", "click:init"}, {"lyevent:click:init"}},
        {{"click:bogus"}, {}},
    };
    for (const Case& c : cases) {
        saveData = CSaveData();
        std::string script = "[lyc id=a width=4 height=4 color=FF0000]\n";
        for (const std::string& tag : c.tags) {
            // Splits "type:mode" at the colon into the two lyevent attributes.
            const size_t colon = tag.find(':');
            script += "[lyevent id=a type=" + tag.substr(0, colon) +
                      " mode=" + tag.substr(colon + 1) + "]\n";
        }
        run(script);
        std::vector<std::string> expected{"lyc::"};
        expected.insert(expected.end(), c.record.begin(), c.record.end());
        EXPECT_EQ(recordModes("a"), expected) << script;
    }
    // Replayed tags leave the record alone.
    exec("lyevent", {{"id", "a"}, {"type", "click"}, {"mode", "disable"}}, true);
    // The last case left only the lyc entry, so the quiet disable must not add to it.
    EXPECT_EQ(recordModes("a"), std::vector<std::string>{"lyc::"});
}

TEST_F(LayerTags, LyeventClickRunsItsHandler) {
    // Binds a minimal var tag so the click handler's script leaves a visible mark in the engine
    // variables.
    engine.tags().bind("var", [this](CScriptBlock& block, bool) {
        engine.variables().SetString(block.get("name"), block.get("data"));
    });
    device.setCursor({2, 2});
    // The first stop halts the script; a click on a at (2,2) must jump to the label clicked, which
    // sets f.clicked. The press comes in its own frame after a plain one, the release follows, and
    // three more frames let the jumped-to script run.
    boot("[lyc id=a width=8 height=8 color=FF0000]\n"
         "[lyevent id=a type=click mode=init file=main.iet label=clicked]\n[flip]\n[stop]\n"
         "*clicked\n[var name=f.clicked data=1]\n[stop]\n");
    frameAndDraw();
    device.setKeyDown(kClick, true);
    frameAndDraw();
    device.setKeyDown(kClick, false);
    frames_(3);
    EXPECT_EQ(var("f.clicked"), "1");
}

} // namespace
