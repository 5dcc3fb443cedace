/*
 * Checks CMatrix2D arithmetic and CDisplayObject's property, dirty-flag and pass handling. Setters
 * store values and raise dirty bits only when a value really changes; addHandledFlags followed by
 * clearHandledFlags removes the bits a frame dealt with. The render and update passes hand the
 * world matrix, the accumulated alpha and the visit bits to draw and processInput, which the
 * CProbe subclass records for checking. Bounds, outline and cloning are checked through the same
 * objects.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/CDisplayObject.h"

namespace kadrell {
namespace {

// The array lists the fields row by row (a, b, tx, then c, d, ty), which is also the constructor's
// argument order as the tests use it.
void expectMatrix(const CMatrix2D& m, std::array<float, 6> v, float tol = 1e-4f) {
    EXPECT_NEAR(m.a, v[0], tol);
    EXPECT_NEAR(m.b, v[1], tol);
    EXPECT_NEAR(m.tx, v[2], tol);
    EXPECT_NEAR(m.c, v[3], tol);
    EXPECT_NEAR(m.d, v[4], tol);
    EXPECT_NEAR(m.ty, v[5], tol);
}

TEST(Matrix, RotationNoiseSnapsToZero) {
    CMatrix2D m;
    m.rotateDegrees(90);
    // cos 90 in float is about -4e-8: snapped, so the matrix is exact.
    EXPECT_EQ(m.a, 0.0f);
    EXPECT_EQ(m.d, 0.0f);
    // With y pointing down, x' = -y and y' = x, so (1,0) maps to (0,1): a clockwise quarter turn
    // on screen.
    EXPECT_EQ(m.b, -1.0f);
    EXPECT_EQ(m.c, 1.0f);
}

TEST(Matrix, InverseUndoesAndSingularIsCopied) {
    // The determinant a*d - b*c is 2*3 - 1*(-1) = 7, so this matrix is invertible and the round
    // trip returns (3,-4).
    CMatrix2D m(2, 1, 5, -1, 3, 7);
    const CMatrix2D inv = m.inverse();
    const TPoint<float> p = inv.apply(m.apply(3, -4));
    EXPECT_NEAR(p.x, 3, 1e-5);
    EXPECT_NEAR(p.y, -4, 1e-5);
    // The determinant is 1*4 - 2*2 = 0; inverse() then hands back the matrix unchanged instead of
    // dividing by zero.
    const CMatrix2D singular(1, 2, 3, 2, 4, 6);
    EXPECT_EQ(singular.inverse(), singular);
}

TEST(DisplayObject, RotationIsReducedKeepingTheSign) {
    struct Case {
        float in, stored;
    };
    // Reduction behaves like fmod and keeps the sign: 370 becomes 10, -400 becomes -40, and ±720
    // becomes 0. The huge case is compared against float fmod itself, because float precision is
    // too coarse there for exact digits.
    for (Case c :
         {Case{370, 10}, Case{-400, -40}, Case{720, 0}, Case{359.5f, 359.5f}, Case{-720, 0},
          Case{45, 45}, Case{3.6e10f + 90, std::fmod(3.6e10f + 90, 360.0f)}}) {
        CDisplayObject o;
        o.setRotate(c.in);
        EXPECT_FLOAT_EQ(o.getRotate(), c.stored) << c.in;
        EXPECT_GT(o.getRotate(), -360);
        EXPECT_LT(o.getRotate(), 360);
    }
    CDisplayObject o;
    o.setRotate(30);
    // A NaN angle is rejected, and the previous 30 degrees stays in place.
    o.setRotate(std::nanf(""));
    EXPECT_EQ(o.getRotate(), 30);
}

TEST(DisplayObject, SettersMarkOnlyRealChanges) {
    struct Case {
        const char* name;
        void (*set)(CDisplayObject&);
        int bits;
    };
    // The expected masks show the bits: position and anchor give 1, alpha 2, scale, rotation and
    // mirroring 1|4, clip, negative and colour 4, layer mode 8 (key mode adds 0x10), visibility
    // 0x20.
    const Case cases[] = {
        {"left", [](CDisplayObject& o) { o.setLeft(3); }, 1},
        {"anchorx", [](CDisplayObject& o) { o.setAnchorX(3); }, 1},
        {"alpha", [](CDisplayObject& o) { o.setAlpha(0.5f); }, 2},
        {"xscale", [](CDisplayObject& o) { o.setXScale(2); }, 5},
        {"rotate", [](CDisplayObject& o) { o.setRotate(30); }, 5},
        {"reversey", [](CDisplayObject& o) { o.setReverseY(true); }, 5},
        {"clip",
         [](CDisplayObject& o) {
             o.setClip({1, 2, 3, 4});
         },
         4},
        {"layermode add", [](CDisplayObject& o) { o.setLayerMode(1); }, 8},
        {"layermode key", [](CDisplayObject& o) { o.setLayerMode(3); }, 0x18},
        {"negative", [](CDisplayObject& o) { o.setNegative(true); }, 4},
        {"colormultiply", [](CDisplayObject& o) { o.setColorMultiply(0xFF0000); }, 4},
        {"visible", [](CDisplayObject& o) { o.setVisible(false); }, 0x20},
        {"same left", [](CDisplayObject& o) { o.setLeft(0); }, 0},
        {"same scale", [](CDisplayObject& o) { o.setYScale(1); }, 0},
        {"rotate 360", [](CDisplayObject& o) { o.setRotate(360); }, 0},
    };
    for (const Case& c : cases) {
        CDisplayObject o;
        EXPECT_EQ(o.getDirtyFlags(), 5) << "a new object";
        // Handing over every bit and then clearing brings the object to zero, so each case
        // measures its own setter alone.
        o.addHandledFlags(0xFF);
        o.clearHandledFlags();
        ASSERT_EQ(o.getDirtyFlags(), 0);
        c.set(o);
        EXPECT_EQ(o.getDirtyFlags(), c.bits) << c.name;
    }
}

TEST(DisplayObject, DirtyReadsZeroAtAlphaZeroUnlessMoreThanAppearance) {
    CDisplayObject o;
    // With alpha at zero, bit 4 stays stored but is not reported. Once 0x20 is raised as well, the
    // full 0x24 is reported.
    o.setAlpha(0);
    o.addHandledFlags(1 | 2);
    o.clearHandledFlags();
    EXPECT_EQ(o.getStoredDirtyFlags(), 4);
    EXPECT_EQ(o.getDirtyFlags(), 0);
    o.setVisible(false);
    EXPECT_EQ(o.getDirtyFlags(), 0x24);
}

TEST(DisplayObject, LocalTransformPivotsAboutTheAnchor) {
    CDisplayObject o;
    o.setLeft(100);
    o.setTop(50);
    o.setAnchorX(10);
    o.setAnchorY(20);
    o.setRotate(90);
    o.setXScale(2);
    CMatrix2D m;
    // Trace: anchor (10,20) plus left/top (100,50) gives (110,70). The offset (1,0) is scaled to
    // (2,0) and turned to (0,2), giving (110,72).
    o.applyLocalTransform(m);
    // The anchor stays put: (10,20) -> (110,70).
    const TPoint<float> anchor = m.apply(10, 20);
    EXPECT_NEAR(anchor.x, 110, 1e-4);
    EXPECT_NEAR(anchor.y, 70, 1e-4);
    // One pixel right of the anchor is scaled by 2 then turned clockwise (y down): below it.
    const TPoint<float> right = m.apply(11, 20);
    EXPECT_NEAR(right.x, 110, 1e-4);
    EXPECT_NEAR(right.y, 72, 1e-4);
    // Mirroring happens about the anchor too.
    CDisplayObject r;
    r.setAnchorX(10);
    r.setReverseX(true);
    CMatrix2D mr;
    r.applyLocalTransform(mr);
    // x' = -x + 20, so the anchor column 10 maps onto itself.
    expectMatrix(mr, {-1, 0, 20, 0, 1, 0});
}

// Records what the passes hand to draw and processInput.
class CProbe : public CDisplayObject {
  public:
    float getWidth() const override { return 10; }
    float getHeight() const override { return 4; }
    // Children render with the probe's world matrix and alpha, so matrices and opacity accumulate
    // through these calls.
    void draw(const CMatrix2D& world, float alpha, int dirty) override {
        ++draws;
        lastWorld = world;
        lastAlpha = alpha;
        lastDirty = dirty;
        for (auto* child : children)
            child->render(world, alpha);
    }
    void processInput(const CMatrix2D& world, float alpha, int dirty) override {
        ++inputs;
        lastWorld = world;
        lastAlpha = alpha;
        lastDirty = dirty;
    }
    int draws = 0, inputs = 0, lastDirty = 0;
    float lastAlpha = 0;
    CMatrix2D lastWorld;
    std::vector<CProbe*> children;
};

TEST(DisplayObject, GroupOpacityMultipliesDownTheTree) {
    CProbe group, child;
    group.children.push_back(&child);
    group.setAlpha(0.5f);
    child.setAlpha(0.5f);
    group.setLeft(10);
    child.setLeft(5);
    group.render(CMatrix2D(), 1.0f);
    // 1.0 * 0.5 * 0.5 = 0.25, and the translations add: 10 + 5 = 15.
    EXPECT_FLOAT_EQ(child.lastAlpha, 0.25f);
    EXPECT_FLOAT_EQ(child.lastWorld.tx, 15);
}

// A scale of zero or below, or hiding, stops both processInput and draw. A near-zero alpha stops
// only the drawing.
TEST(DisplayObject, NonPositiveScaleSkipsBothPassesAndInvisibleSkipsThem) {
    for (auto hide : {+[](CProbe& p) { p.setXScale(0); }, +[](CProbe& p) { p.setYScale(-1); },
                      +[](CProbe& p) { p.setVisible(false); }}) {
        CProbe p;
        hide(p);
        p.update(CMatrix2D(), 1);
        p.render(CMatrix2D(), 1);
        EXPECT_EQ(p.inputs, 0);
        EXPECT_EQ(p.draws, 0);
    }
    CProbe faint;
    faint.setAlpha(1e-8f);
    faint.update(CMatrix2D(), 1);
    faint.render(CMatrix2D(), 1);
    EXPECT_EQ(faint.inputs, 1); // the input pass still runs
    EXPECT_EQ(faint.draws, 0);
}

TEST(DisplayObject, ParentMatrixChangesReachTheVisitBits) {
    CProbe p;
    p.render(CMatrix2D(), 1);
    p.clearHandledFlags();
    EXPECT_EQ(p.getDirtyFlags(), 0);

    // The parent matrix matches the one from the previous render, so no visit bits are passed on.
    p.render(CMatrix2D(), 1);
    EXPECT_EQ(p.lastDirty, 0);
    // A moved parent: matrix only.
    p.render(CMatrix2D(1, 0, 3, 0, 1, 4), 1);
    EXPECT_EQ(p.lastDirty, 1);
    EXPECT_FLOAT_EQ(p.lastWorld.tx, 3);
    // A turned or scaled parent: the drawn pixels change too.
    p.render(CMatrix2D(2, 0, 3, 0, 1, 4), 1);
    EXPECT_EQ(p.lastDirty, 5);
    // Below 2^-23 is no change.
    p.render(CMatrix2D(2, 1e-8f, 3, 0, 1, 4), 1);
    EXPECT_EQ(p.lastDirty, 0);
}

TEST(DisplayObject, HandledBitsClearOnlyWhatTheFrameHandled) {
    CProbe p;
    p.setAlpha(0.5f);
    p.setLayerMode(2);
    p.setVisible(false);
    ASSERT_EQ(p.getStoredDirtyFlags(), 1 | 2 | 4 | 8 | 0x20);
    // After this render, only bits 1 and 0x20 count as handled; alpha, appearance and mode (2|4|8)
    // stay stored until a visible frame.
    p.render(CMatrix2D(), 1); // invisible: only the matrix and visibility are handled
    p.clearHandledFlags();
    EXPECT_EQ(p.getStoredDirtyFlags(), 2 | 4 | 8);
    p.setVisible(true);
    p.render(CMatrix2D(), 1);
    p.clearHandledFlags();
    EXPECT_EQ(p.getStoredDirtyFlags(), 0);
}

TEST(DisplayObject, BoundsAndOutlineUseTheLastPixelCorners) {
    CProbe p; // 10 x 4
    p.setLeft(5);
    p.setTop(6);
    TRect<float> r;
    p.extendBounds(r, CMatrix2D(), false);
    EXPECT_EQ(r, TRect<float>(5, 6, 10, 4));
    // right() is the last pixel column: 5 + 10 - 1 = 14.
    EXPECT_EQ(r.right(), 14);
    // Grows an existing rectangle; skipping the own transform uses the parent matrix alone.
    TRect<float> g(0, 0, 2, 2);
    // Using the parent matrix alone, the probe covers x 100..109 and y 0..3; the union with
    // (0,0)-(1,1) gives edges 0,0,109,3.
    p.extendBounds(g, CMatrix2D(1, 0, 100, 0, 1, 0), true);
    EXPECT_EQ(g, TRect<float>::fromEdges(0, 0, 109, 3));

    p.setRotate(90);
    std::vector<Outline> list;
    p.collectOutline(list, CMatrix2D(), false);
    ASSERT_EQ(list.size(), 1u);
    ASSERT_EQ(list[0].size(), 4u);
    EXPECT_NEAR(list[0][1].x, 5, 1e-4); // (9,0) turned clockwise lands below the origin
    EXPECT_NEAR(list[0][1].y, 15, 1e-4);

    CDisplayObject sizeless;
    TRect<float> untouched(1, 1, 1, 1);
    // getWidth and getHeight are 0, so neither the rectangle nor the outline list gains anything.
    sizeless.extendBounds(untouched, CMatrix2D(), false);
    sizeless.collectOutline(list, CMatrix2D(), false);
    EXPECT_EQ(untouched, TRect<float>(1, 1, 1, 1));
    EXPECT_EQ(list.size(), 1u);
}

TEST(DisplayObject, CloneCopiesStateOnlyWhenAsked) {
    CDisplayObject o;
    o.setLeft(7);
    o.setRotate(45);
    // clone(false) gives an object in its default state; only clone(true) carries over left and
    // rotation.
    auto bare = o.clone(false);
    auto full = o.clone(true);
    EXPECT_EQ(bare->getLeft(), 0);
    EXPECT_EQ(full->getLeft(), 7);
    EXPECT_EQ(full->getRotate(), 45);
}

} // namespace
} // namespace kadrell
