#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "graphics/CLayer.h"
#include "graphics/CSurface.h"
#include "graphics/soft/CGdiRenderer.h"
#include "graphics/tree/CLayerSet.h"

namespace kadrell {
namespace {

constexpr uint32_t kBackground = 0x0000FF; // blue
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kGreen = 0xFF00FF00;

// The software renderer, counting the pictures it hands out.
class CCountingRenderer : public CGdiRenderer {
  public:
    std::shared_ptr<ISurface> createSurface() override {
        ++surfaces;
        return CGdiRenderer::createSurface();
    }
    int surfaces = 0;
};

// Counts how often it is drawn: each draw of a child inside an intermediate group is a
// repaint of the group's picture.
class CDrawCounter : public CDisplayObject {
  public:
    explicit CDrawCounter(int* count) : m_count(count) {}
    void draw(const CMatrix2D&, float, int) override { ++*m_count; }

  private:
    int* m_count;
};

class IntermediateRender : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(renderer->create(16, 8, ISurface::kFormatBGRX));
        root->setLayer("g", group);
        root->flip();
        group->setIntermediateRender(true);
    }
    // An opaque picture node of one colour (0xAARRGGBB) at (left, top).
    std::shared_ptr<CLayerSet> solid(int w, int h, uint32_t argb, float left = 0, float top = 0,
                                     int format = ISurface::kFormatBGRX) {
        auto picture = std::make_shared<CSurface>();
        EXPECT_FALSE(picture->create(w, h, format));
        picture->fill(argb);
        auto layer = renderer->createLayer();
        layer->setSurface(picture);
        layer->setLeft(left);
        layer->setTop(top);
        return std::make_shared<CLayerSet>(renderer, std::shared_ptr<ILayer>(layer));
    }
    std::shared_ptr<CLayerSet> counter() {
        return std::make_shared<CLayerSet>(
            renderer, std::shared_ptr<IDisplayObject>(std::make_shared<CDrawCounter>(&repaints)));
    }
    void show(const std::string& path, std::shared_ptr<CLayerSet> layer) {
        root->setLayer(path, std::move(layer));
        root->flip();
    }
    // One frame as the stage draws it.
    void frame() {
        renderer->fill(kBackground);
        root->render(CMatrix2D{}, 1.0f);
        root->clearHandledFlags();
    }
    uint32_t at(int x, int y) const {
        return static_cast<uint32_t>(renderer->getPixel({x, y})) & 0xFFFFFF;
    }
    std::shared_ptr<ISurface> picture(bool back = false) const {
        const auto& layer = group->getIntermediateLayer(back);
        return layer ? layer->getSurface() : nullptr;
    }

    std::shared_ptr<CCountingRenderer> renderer = std::make_shared<CCountingRenderer>();
    std::shared_ptr<CLayerSet> root = std::make_shared<CLayerSet>(renderer);
    std::shared_ptr<CLayerSet> group = std::make_shared<CLayerSet>(renderer);
    int repaints = 0;
};

// Two overlapping opaque pictures in a half-transparent group: composited once, the overlap
// is as light as the rest; drawn one by one, the overlap is darker (covered twice).
TEST_F(IntermediateRender, HalfTransparentGroupCompositesOnce) {
    show("g.a", solid(8, 4, kRed, 0, 0));
    show("g.b", solid(8, 4, kRed, 4, 0));
    group->setAlpha(0.5f);
    for (bool intermediate : {true, false}) {
        SCOPED_TRACE(intermediate ? "intermediate" : "direct");
        group->setIntermediateRender(intermediate);
        EXPECT_EQ(group->getIntermediateRender(), intermediate);
        frame();
        const uint32_t single = at(1, 1), overlap = at(5, 1);
        // Half red over half the blue below (the two paths round apart by a step or two).
        EXPECT_NEAR(static_cast<int>(single >> 16), 127, 2);
        EXPECT_NEAR(static_cast<int>(single & 0xFF), 127, 2);
        if (intermediate) {
            EXPECT_EQ(overlap, single);
        } else {
            EXPECT_GT(overlap >> 16, (single >> 16) + 50);
        }
        EXPECT_EQ(at(12, 1), kBackground);
    }
}

TEST_F(IntermediateRender, PictureIsRepaintedOnlyWhenSomethingBelowChanged) {
    show("g.a", solid(4, 4, kRed));
    show("g.n", counter());
    frame();
    ASSERT_EQ(repaints, 1);
    EXPECT_EQ(renderer->surfaces, 1);
    const auto first = picture();

    struct Step {
        const char* what;
        std::function<void()> change;
        int repaints; // expected repaints by this step
        uint32_t p1;  // frame pixel (0, 0) afterwards
        uint32_t p2;  // frame pixel (5, 1) afterwards
    };
    const uint32_t red = kRed & 0xFFFFFF, green = kGreen & 0xFFFFFF;
    const Step steps[] = {
        {"nothing", [] {}, 1, red, kBackground},
        // The group's own placement and blend mode act on the finished picture.
        {"group moved", [&] { group->setLeft(1); }, 1, kBackground, kBackground},
        {"group back", [&] { group->setLeft(0); }, 1, red, kBackground},
        {"group mode", [&] { group->setLayerMode(kLayerModeAdd); }, 1, 0xFF00FF, kBackground},
        {"mode back", [&] { group->setLayerMode(kLayerModeNormal); }, 1, red, kBackground},
        // Below the group: a child's property, a child staged and shown, a removal.
        {"child moved", [&] { root->findLayer("g.a")->setLeft(4); }, 2, kBackground, red},
        {"nothing again", [] {}, 2, kBackground, red},
        {"child added", [&] { show("g.b", solid(2, 2, kGreen, 4, 0)); }, 3, kBackground, green},
        {"child removed", [&] { show("g.b", nullptr); }, 4, kBackground, red},
        {"still nothing", [] {}, 4, kBackground, red},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.change();
        frame();
        EXPECT_EQ(repaints, s.repaints);
        EXPECT_EQ(at(0, 0), s.p1);
        EXPECT_EQ(at(5, 1), s.p2);
    }
    // The area never grew past the first picture, so it was painted in place each time.
    EXPECT_EQ(picture(), first);
    EXPECT_EQ(renderer->surfaces, 1);
    // A larger area needs a larger picture.
    show("g.c", solid(10, 6, kGreen));
    frame();
    EXPECT_EQ(renderer->surfaces, 2);
    EXPECT_EQ(picture()->getWidth(), 10);
    EXPECT_EQ(at(9, 5), 0x00FF00u);
}

// A picture reused while the area shrinks shows only the new area, also in the opaque mode
// where the rest of the picture is black.
TEST_F(IntermediateRender, ShrinkingAreaReusesThePictureAndShowsOnlyTheArea) {
    group->setIntermediateRenderMode(ISurface::kFormatBGRX);
    show("g.a", solid(8, 6, kRed));
    frame();
    const auto first = picture();
    root->findLayer("g.a")->setClip(TRect<float>(0, 0, 3, 2));
    frame();
    EXPECT_EQ(picture(), first);
    EXPECT_EQ(at(2, 1), 0xFF0000u);
    EXPECT_EQ(at(3, 1), kBackground);
    EXPECT_EQ(at(2, 2), kBackground);
}

TEST_F(IntermediateRender, NothingLeftToDrawShowsNothing) {
    show("g.a", solid(4, 4, kRed));
    show("g.b", solid(4, 4, kGreen, 4, 0));
    frame();
    ASSERT_EQ(at(5, 1), 0x00FF00u);
    // b hidden: a is drawn, the old pixels of b go.
    root->findLayer("g.b")->setVisible(false);
    frame();
    EXPECT_EQ(at(1, 1), 0xFF0000u);
    EXPECT_EQ(at(5, 1), kBackground);
    // Both hidden: the area still holds a's box, but nothing draws into it.
    root->findLayer("g.a")->setVisible(false);
    frame();
    EXPECT_EQ(at(1, 1), kBackground);
    // No children at all: an empty area, no picture.
    show("g.a", nullptr);
    show("g.b", nullptr);
    frame();
    EXPECT_EQ(picture(), nullptr);
    EXPECT_EQ(at(1, 1), kBackground);
}

// A picture whose pixel at (x, y) is 0xFF, x * 16, y * 16, 0.
std::shared_ptr<CSurface> gradient(int w, int h) {
    auto s = std::make_shared<CSurface>();
    EXPECT_FALSE(s->create(w, h, ISurface::kFormatBGRX));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            reinterpret_cast<uint32_t*>(s->getRow(y))[x] =
                0xFF000000u | uint32_t(x * 16) << 16 | uint32_t(y * 16) << 8;
    return s;
}

uint32_t gradientAt(int x, int y) {
    return uint32_t(x * 16) << 16 | uint32_t(y * 16) << 8;
}

TEST_F(IntermediateRender, AreaComesFromMaskClipOrChildrenBox) {
    auto mask = std::make_shared<CSurface>();
    ASSERT_FALSE(mask->create(6, 5, ISurface::kFormatGray8));
    mask->fill(255);
    struct Case {
        const char* what;
        std::function<void()> setup;
        int width, height;
        float left, top;
        TRect<float> layerClip;
    };
    const Case cases[] = {
        // Children at (3, 2) sized 4 x 2 and 2 x 3 at (5, 2): box (3, 2)-(6, 4).
        {"children box", [] {}, 4, 3, 3, 2, TRect<float>{}},
        {"page clip", [&] { group->setClip(TRect<float>(2, 1, 3.5f, 2)); }, 4, 2, 0, 0,
         TRect<float>(0, 0, 3.5f, 2)},
        {"mask", [&] { group->setMaskSurface(mask); }, 6, 5, 0, 0, TRect<float>{}},
        {"mask and clip",
         [&] {
             group->setMaskSurface(mask);
             group->setClip(TRect<float>(2, 1, 3, 2));
         },
         6, 5, 0, 0, TRect<float>(2, 1, 3, 2)},
    };
    show("g.a", solid(4, 2, kRed, 3, 2));
    show("g.b", solid(2, 3, kRed, 5, 2));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        group->setClip(TRect<float>{});
        group->setMaskSurface(nullptr);
        c.setup();
        frame();
        const auto& layer = group->getIntermediateLayer(false);
        ASSERT_NE(picture(), nullptr);
        // A picture at least as large is reused; with a mask it is exactly the mask's.
        if (group->getMaskSurface()) {
            EXPECT_EQ(picture()->getWidth(), c.width);
            EXPECT_EQ(picture()->getHeight(), c.height);
        } else {
            EXPECT_GE(picture()->getWidth(), c.width);
            EXPECT_GE(picture()->getHeight(), c.height);
        }
        EXPECT_EQ(layer->getLeft(), c.left);
        EXPECT_EQ(layer->getTop(), c.top);
        EXPECT_EQ(layer->getClip(), c.layerClip);
        EXPECT_EQ(layer->getMaskSurface(), group->getMaskSurface());
    }
}

// A group's clip shows that part of its content at the group's place, like a picture's clip.
TEST_F(IntermediateRender, ClipShowsThatPartAtTheGroupsPlace) {
    auto layer = renderer->createLayer();
    layer->setSurface(gradient(12, 6));
    show("g.a", std::make_shared<CLayerSet>(renderer, std::shared_ptr<ILayer>(layer)));
    group->setLeft(5);
    group->setTop(2);
    group->setClip(TRect<float>(2, 1, 4, 3));
    frame();
    EXPECT_EQ(at(5, 2), gradientAt(2, 1));
    EXPECT_EQ(at(8, 4), gradientAt(5, 3));
    for (auto [x, y] : {std::pair{4, 2}, {9, 2}, {5, 1}, {5, 5}})
        EXPECT_EQ(at(x, y), kBackground) << x << "," << y;
    // The content moves under the clip: the picture is repainted in place, same placement.
    root->findLayer("g.a")->setLeft(-1);
    frame();
    EXPECT_EQ(at(5, 2), gradientAt(3, 1));
    EXPECT_EQ(at(8, 4), gradientAt(6, 3));
    root->findLayer("g.a")->setLeft(0);

    // Without intermediate rendering a group's clip has no effect.
    group->setIntermediateRender(false);
    frame();
    EXPECT_EQ(at(5, 2), gradientAt(0, 0));
    EXPECT_EQ(at(9, 2), gradientAt(4, 0));
}

TEST_F(IntermediateRender, MaskCutsTheComposite) {
    auto mask = std::make_shared<CSurface>();
    ASSERT_FALSE(mask->create(8, 4, ISurface::kFormatGray8));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            mask->getRow(y)[x] = x < 4 ? 0 : 255;
    show("g.a", solid(8, 4, kRed));
    group->setMaskSurface(mask);
    frame();
    EXPECT_EQ(at(1, 1), kBackground);
    EXPECT_EQ(at(5, 1), 0xFF0000u);
}

// Mode 2 keeps the uncovered part of the area transparent; mode 1 makes it opaque black.
// Changing the mode rebuilds the picture; other values are ignored.
TEST_F(IntermediateRender, ModeChoosesThePictureFormat) {
    show("g.a", solid(2, 2, kRed, 0, 0));
    show("g.b", solid(2, 2, kRed, 6, 0));
    EXPECT_EQ(group->getIntermediateRenderMode(), ISurface::kFormatBGRA);
    frame();
    struct Case {
        int mode;
        int format;
        uint32_t gap;
    };
    for (Case c :
         {Case{ISurface::kFormatBGRA, ISurface::kFormatBGRA, kBackground},
          Case{ISurface::kFormatBGRX, ISurface::kFormatBGRX, 0x000000},
          Case{0, ISurface::kFormatBGRX, 0x000000}, Case{3, ISurface::kFormatBGRX, 0x000000},
          Case{ISurface::kFormatBGRA, ISurface::kFormatBGRA, kBackground}}) {
        SCOPED_TRACE(c.mode);
        const auto before = picture();
        group->setIntermediateRenderMode(c.mode);
        frame();
        ASSERT_NE(picture(), nullptr);
        EXPECT_EQ(picture()->getFormat(), c.format);
        EXPECT_EQ(picture() != before, before && before->getFormat() != c.format);
        EXPECT_EQ(at(1, 1), 0xFF0000u);
        EXPECT_EQ(at(3, 1), c.gap);
        EXPECT_EQ(at(7, 1), 0xFF0000u);
        EXPECT_EQ(at(9, 1), kBackground);
    }
}

// The picture is painted into its own target: the frame's target and pending clear are
// back in place afterwards, and the frame's pending clear is spent by the group's picture.
TEST_F(IntermediateRender, PaintingKeepsTheFramesTargetAndPendingClear) {
    show("g.a", solid(4, 4, kRed, 2, 2));
    renderer->fill(kBackground);
    renderer->setClearPending(1);
    root->render(CMatrix2D{}, 1.0f);
    EXPECT_EQ(renderer->getRenderTarget(), nullptr);
    EXPECT_EQ(renderer->getClearPending(), 0);
    EXPECT_EQ(at(3, 3), 0xFF0000u);
    EXPECT_EQ(at(0, 0), 0u); // cleared, not the blue it was filled with
}

TEST_F(IntermediateRender, NestedGroupsCompositeInside) {
    auto inner = std::make_shared<CLayerSet>(renderer);
    show("g.in", inner);
    inner->setIntermediateRender(true);
    show("g.in.a", solid(4, 4, kRed, 1, 1));
    show("g.z", solid(2, 2, kGreen, 4, 4));
    inner->setAlpha(0.5f);
    frame();
    // Half the red over the outer picture's transparency, then the outer over the blue.
    EXPECT_NEAR(static_cast<int>(at(2, 2) >> 16), 127, 2);
    EXPECT_EQ(at(5, 5), 0x00FF00u);
    EXPECT_EQ(at(0, 0), kBackground);
    // A change two levels down reaches the outer picture.
    root->findLayer("g.in.a")->setLeft(8);
    frame();
    EXPECT_EQ(at(2, 2), kBackground);
    EXPECT_NEAR(static_cast<int>(at(9, 2) >> 16), 127, 2);
}

// Staged changes stay invisible with intermediate rendering on, the back page is painted into
// a picture of its own, and the flip shows it.
TEST_F(IntermediateRender, StagingAndFlip) {
    show("g.a", solid(4, 4, kRed));
    show("g.sub.x", solid(2, 2, kGreen, 6, 0));
    frame();
    const auto foreLayer = group->getIntermediateLayer(false);
    EXPECT_EQ(group->getIntermediateLayer(true), foreLayer); // one page, one layer

    root->setLayer("g.b", solid(2, 2, kGreen, 10, 0));
    frame();
    EXPECT_EQ(at(11, 1), kBackground);

    // The back page drawn (as for a transition) gets its own layer and picture.
    renderer->fill(kBackground);
    root->renderBack(CMatrix2D{}, 1.0f);
    root->clearHandledFlags();
    EXPECT_EQ(at(11, 1), 0x00FF00u);
    const auto backLayer = group->getIntermediateLayer(true);
    EXPECT_NE(backLayer, foreLayer);
    frame();
    EXPECT_EQ(at(11, 1), kBackground);
    EXPECT_EQ(at(1, 1), 0xFF0000u);

    root->flip();
    EXPECT_EQ(group->getIntermediateLayer(false), backLayer);
    EXPECT_EQ(group->getIntermediateLayer(true), backLayer);
    frame();
    EXPECT_EQ(at(11, 1), 0x00FF00u);
    EXPECT_EQ(at(1, 1), 0xFF0000u);

    // Removals deep below leave no dirty bit; the flip still repaints.
    root->setLayer("g.sub.x", nullptr);
    frame();
    EXPECT_EQ(at(7, 1), 0x00FF00u);
    root->flip();
    frame();
    EXPECT_EQ(at(7, 1), kBackground);

    // A back page of the group itself: its properties wait for the flip.
    group->getOrCreateBackPage()->setTop(4);
    frame();
    EXPECT_EQ(at(1, 1), 0xFF0000u);
    root->flip();
    frame();
    EXPECT_EQ(at(1, 1), kBackground);
    EXPECT_EQ(at(1, 5), 0xFF0000u);
}

TEST_F(IntermediateRender, SwitchingIsForGroupsWithARenderer) {
    auto node = solid(2, 2, kRed);
    node->setIntermediateRender(true);
    EXPECT_FALSE(node->getIntermediateRender());
    CLayerSet orphan(nullptr);
    orphan.setIntermediateRender(true);
    EXPECT_FALSE(orphan.getIntermediateRender());

    show("g.a", solid(2, 2, kRed));
    frame();
    group->clearHandledFlags();
    ASSERT_EQ(group->getDirtyFlags() & kDirtyAppearance, 0);
    group->setIntermediateRender(false);
    EXPECT_EQ(group->getIntermediateLayer(false), nullptr);
    EXPECT_TRUE(group->getDirtyFlags() & kDirtyAppearance);
    frame();
    EXPECT_EQ(at(1, 1), 0xFF0000u);
}

// ---- isChanged ----

TEST_F(IntermediateRender, IsChangedLooksAtThePageAndItsDescendants) {
    show("g.a", solid(2, 2, kRed));
    frame();
    EXPECT_FALSE(root->isChanged(false));
    EXPECT_FALSE(root->isChanged(true));

    // A property of a shown descendant: both pages share it.
    root->findLayer("g.a")->setLeft(1);
    EXPECT_TRUE(root->isChanged(false));
    EXPECT_TRUE(root->isChanged(true));
    frame();
    EXPECT_FALSE(root->isChanged(false));

    // A staged property or a staged child: the back page only.
    root->findLayer("g.a")->getOrCreateBackPage()->setTop(1);
    EXPECT_FALSE(root->isChanged(false));
    EXPECT_TRUE(root->isChanged(true));
    root->flip();
    EXPECT_TRUE(root->isChanged(false));
    frame();
    EXPECT_FALSE(root->isChanged(false));
    EXPECT_FALSE(root->isChanged(true));
    root->setLayer("g.b", solid(2, 2, kGreen));
    EXPECT_FALSE(root->isChanged(false));
    EXPECT_TRUE(root->isChanged(true));
    root->flip();
    frame();

    // The node's own page counts as well.
    group->setAlpha(0.5f);
    EXPECT_TRUE(group->isChanged(false));
    EXPECT_FALSE(root->findLayer("g.a")->isChanged(false));
}

// A hidden layer draws nothing: its pending bits must not keep every frame counted as changed.
TEST_F(IntermediateRender, HiddenLayersCountOnlyTheirHidingAndShowing) {
    show("g.a", solid(2, 2, kRed));
    frame();
    root->findLayer("g.a")->setVisible(false);
    EXPECT_TRUE(root->isChanged(false)) << "being hidden shows";
    frame();
    EXPECT_FALSE(root->isChanged(false));
    root->findLayer("g.a")->setLeft(3);
    EXPECT_FALSE(root->isChanged(false)) << "moving a hidden layer shows nothing";
    frame();
    EXPECT_FALSE(root->isChanged(false));
    root->findLayer("g.a")->setVisible(true);
    EXPECT_TRUE(root->isChanged(false));
    frame();
    EXPECT_EQ(at(3, 0), 0xFF0000u) << "shown where it was moved while hidden";
}

// A derived node may report a change of its own (a playing movie, say).
TEST_F(IntermediateRender, DerivedIsChangedRepaintsTheGroup) {
    class CAlwaysChanged : public CLayerSet {
      public:
        using CLayerSet::CLayerSet;
        bool isChanged(bool) const override { return true; }
    };
    auto always = std::make_shared<CAlwaysChanged>(
        renderer, std::shared_ptr<IDisplayObject>(std::make_shared<CDrawCounter>(&repaints)));
    show("g.a", solid(2, 2, kRed));
    show("g.m", always);
    for (int i = 1; i <= 3; ++i) {
        frame();
        EXPECT_EQ(repaints, i);
    }
    EXPECT_TRUE(root->isChanged(false));
}

} // namespace
} // namespace kadrell
