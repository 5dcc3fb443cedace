#include <gtest/gtest.h>

#include <vector>

#include "graphics/CLayer.h"
#include "graphics/CSurface.h"
#include "input/CInputBase.h"

namespace kadrell {
namespace {

// Pointer and left button set directly by the test.
class CFakeInput : public CInputBase {
  public:
    void update(uint32_t) override {}
    bool isDecide(int code) override { return code == 1 && click; }
    bool isDown(int code) override { return code == 1 && held; }
    bool isDownEdge(int code) override { return code == 1 && pressed; }
    void moveTo(int x, int y) { setClientMousePoint({x, y}); }
    bool click = false, held = false, pressed = false;
};

class CRecorder : public ILayerEventHandler {
  public:
    explicit CRecorder(std::vector<int>& log) : m_log(log) {}
    void onLayerEvent(ILayer&, int kind) override { m_log.push_back(kind); }

  private:
    std::vector<int>& m_log;
};

class LayerInput : public ::testing::Test {
  protected:
    void SetUp() override {
        picture = std::make_shared<CSurface>();
        ASSERT_FALSE(picture->create(20, 10, 2));
        picture->fill(0xFF000000);
        layer = std::make_shared<CLayer>(nullptr, nullptr, &input);
        layer->setSurface(picture);
        for (int k = 0; k < kLayerEventKinds; ++k)
            layer->setEventHandler(k, std::make_shared<CRecorder>(events));
    }
    bool over(int x, int y) {
        input.moveTo(x, y);
        return layer->hitTest();
    }
    void frame() { layer->update(CMatrix2D(), 1.0f); }

    CFakeInput input;
    std::shared_ptr<CSurface> picture;
    std::shared_ptr<CLayer> layer;
    std::vector<int> events;
};

TEST_F(LayerInput, HitTestUsesThePixelCentreThroughTheInverseMatrix) {
    layer->setLeft(100);
    layer->setTop(50);
    frame();
    EXPECT_TRUE(over(100, 50));
    EXPECT_TRUE(over(119, 59));
    EXPECT_FALSE(over(120, 59));
    EXPECT_FALSE(over(99, 50));

    // Doubled and turned 90 degrees clockwise about its own origin: the 20 x 10 picture
    // covers x in [80, 100), y in [50, 90).
    layer->setXScale(2);
    layer->setYScale(2);
    layer->setRotate(90);
    frame();
    EXPECT_TRUE(over(80, 50));
    EXPECT_TRUE(over(99, 89));
    EXPECT_FALSE(over(100, 60));
    EXPECT_FALSE(over(85, 90));
    EXPECT_FALSE(over(79, 60));
}

TEST_F(LayerInput, HitTestFollowsTheParentMatrix) {
    // A group scaled by 3 and turned 180 degrees, mapping its point g to 330 - 3g; the layer
    // sits at 10,10 inside it, so local (lx, ly) lands at (300 - 3 lx, 300 - 3 ly) and the
    // 20 x 10 picture covers x in (240, 300], y in (270, 300].
    CMatrix2D parent;
    parent.translate(300, 300);
    parent.rotateDegrees(180);
    parent.scale(3, 3);
    parent.translate(-10, -10);
    layer->setLeft(10);
    layer->setTop(10);
    layer->update(parent, 1.0f);
    EXPECT_TRUE(over(299, 299));
    EXPECT_TRUE(over(240, 270));
    EXPECT_FALSE(over(300, 299)); // centre 300.5
    EXPECT_FALSE(over(239, 280));
    EXPECT_FALSE(over(250, 269));
}

TEST_F(LayerInput, HitTestInAWindowThatScalesTheGame) {
    // The game doubled with 80-pixel bands at the sides: the stage's screen matrix and the
    // input's mapping from window pixels to game pixels. The 20 x 10 picture at game (100, 100)
    // covers window x in [280, 320), y in [200, 220).
    CMatrix2D screen;
    screen.translate(80, 0);
    screen.scale(2, 2);
    input.setScale(0.5f);
    input.setOffset(80, 0);
    layer->setLeft(100);
    layer->setTop(100);
    layer->update(screen, 1.0f);
    EXPECT_TRUE(over(280, 200));
    EXPECT_TRUE(over(319, 219));
    EXPECT_FALSE(over(279, 210));
    EXPECT_FALSE(over(320, 210));
    EXPECT_FALSE(over(300, 220));
    EXPECT_FALSE(over(100, 100)) << "the game point is no window point";
}

TEST_F(LayerInput, HitTestHonoursClipAndClickableThreshold) {
    picture->getRow(3)[4 * 6 + 3] = 127;
    picture->getRow(3)[4 * 7 + 3] = 128;
    layer->setClickableThreshold(128);
    frame();
    EXPECT_FALSE(over(6, 3));
    EXPECT_TRUE(over(7, 3));
    layer->setClickableThreshold(0);
    EXPECT_TRUE(over(6, 3));

    // Clip 5,2,4,4: the layer is 4 x 4 and shows picture pixels from (5,2).
    layer->setClip({5, 2, 4, 4});
    layer->setClickableThreshold(128);
    frame();
    EXPECT_EQ(layer->getWidth(), 4);
    EXPECT_FALSE(over(1, 1)); // picture (6,3)
    EXPECT_TRUE(over(2, 1));  // picture (7,3)
    EXPECT_FALSE(over(4, 1)); // past the clip width

    // A clip reaching past the picture is not hit there.
    layer->setClip({18, 0, 6, 4});
    layer->setClickableThreshold(0);
    frame();
    EXPECT_TRUE(over(1, 0));
    EXPECT_FALSE(over(2, 0));
}

TEST_F(LayerInput, OpaquePictureIgnoresItsFourthByte) {
    auto opaque = std::make_shared<CSurface>();
    ASSERT_FALSE(opaque->create(4, 4, 1)); // fourth bytes all 0
    layer->setSurface(opaque);
    layer->setClickableThreshold(255);
    frame();
    EXPECT_TRUE(over(1, 1));
}

TEST_F(LayerInput, RollOverRollOutAndClickFollowThePointer) {
    input.moveTo(50, 50);
    frame();
    input.moveTo(5, 5);
    frame();
    input.click = true;
    frame();
    input.click = false;
    input.moveTo(50, 5);
    frame();
    EXPECT_EQ(events, (std::vector<int>{kEventRollOver, kEventClick, kEventRollOut}));
}

TEST_F(LayerInput, DisabledOrHiddenLayersRaiseNothing) {
    layer->setEventEnabled(kEventClick, false);
    input.moveTo(5, 5);
    input.click = true;
    frame();
    EXPECT_EQ(events, (std::vector<int>{kEventRollOver}));

    events.clear();
    layer->setEventEnabled(kEventClick, true);
    for (auto hide :
         {+[](CLayer& l) { l.setXScale(0); }, +[](CLayer& l) { l.setVisible(false); }}) {
        auto other = std::make_shared<CLayer>(nullptr, nullptr, &input);
        other->setSurface(picture);
        other->setEventHandler(kEventClick, std::make_shared<CRecorder>(events));
        other->setEventHandler(kEventRollOver, std::make_shared<CRecorder>(events));
        hide(*other);
        other->update(CMatrix2D(), 1.0f);
    }
    EXPECT_TRUE(events.empty());
}

TEST_F(LayerInput, DragFollowsThePointerInsideTheArea) {
    layer->setDraggable(true);
    layer->setDragArea({0, 0, 101, 51}); // left 0..100, top 0..50
    input.moveTo(5, 5);
    input.pressed = input.held = true;
    input.click = true;
    frame(); // drag begins; a draggable layer takes no click
    input.pressed = input.click = false;
    EXPECT_TRUE(layer->isDragging());

    struct Step {
        int x, y;
        float left, top;
    };
    for (Step s : {Step{35, 25, 30, 20}, Step{500, 500, 100, 50}, Step{-50, -50, 0, 0},
                   Step{55, 15, 50, 10}}) {
        input.moveTo(s.x, s.y);
        frame();
        EXPECT_EQ(layer->getLeft(), s.left) << s.x;
        EXPECT_EQ(layer->getTop(), s.top) << s.y;
        // The inverse matrix follows the move at once.
        const TPoint<float> origin = layer->getInverseWorldMatrix().apply(s.left, s.top);
        EXPECT_EQ(origin, TPoint<float>(0, 0));
    }
    input.held = false;
    frame();
    EXPECT_FALSE(layer->isDragging());
    // The hit test runs before the move, so the pointer leaves the old place first.
    EXPECT_EQ(events,
              (std::vector<int>{kEventRollOver, kEventDragIn, kEventRollOut, kEventDrag, kEventDrag,
                                kEventDrag, kEventDrag, kEventRollOver, kEventDragOut}));
}

TEST_F(LayerInput, BeginDragNeedsADraggableLayer) {
    input.moveTo(3, 3);
    layer->beginDrag();
    EXPECT_FALSE(layer->isDragging());
    layer->setDraggable(true);
    layer->beginDrag();
    EXPECT_TRUE(layer->isDragging());
    EXPECT_EQ(events, (std::vector<int>{kEventDragIn}));
}

TEST_F(LayerInput, MaskMustMatchThePicture) {
    auto mask = std::make_shared<CSurface>();
    ASSERT_FALSE(mask->create(20, 9, 0));
    EXPECT_FALSE(layer->setMaskSurface(mask));
    EXPECT_EQ(layer->getMaskSurface(), nullptr);
    ASSERT_FALSE(mask->create(20, 10, 2));
    EXPECT_FALSE(layer->setMaskSurface(mask)); // wrong format
    ASSERT_FALSE(mask->create(20, 10, 0));
    EXPECT_TRUE(layer->setMaskSurface(mask));
    EXPECT_EQ(layer->getMaskSurface(), mask);
    // A new picture drops the mask.
    layer->setSurface(picture);
    EXPECT_EQ(layer->getMaskSurface(), nullptr);
}

TEST(Layer, SizeComesFromClipOrSurface) {
    CLayer layer(nullptr, nullptr, nullptr);
    EXPECT_EQ(layer.getWidth(), 0);
    layer.setClip({0, 0, 5, 0});
    EXPECT_EQ(layer.getWidth(), 0); // no surface
    auto s = std::make_shared<CSurface>();
    ASSERT_FALSE(s->create(30, 20, 2));
    layer.setSurface(s);
    EXPECT_EQ(layer.getWidth(), 5);
    EXPECT_EQ(layer.getHeight(), 20);
    layer.setLayerMode(3);
    layer.clearHandledFlags();
    layer.addHandledFlags(0xFF);
    layer.clearHandledFlags();
    layer.setSurface(s);
    EXPECT_EQ(layer.getDirtyFlags(), 0x14);
}

} // namespace
} // namespace kadrell
