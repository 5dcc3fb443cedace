// The damage between two listed frames, and how its rectangles are merged.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "graphics/CLayer.h"
#include "graphics/CSurface.h"
#include "graphics/tree/FrameDamage.h"

namespace kadrell {
namespace {

// Every frame built by frame() is reset to this size. The "small changes stay small" bound below
// is a quarter of its 20000 pixels, that is 5000.
constexpr int kWidth = 200;
constexpr int kHeight = 100;

// Counts pixels by summing width times height in 64 bits, so overlapping rectangles are counted
// twice. Only the upper bound below depends on it.
int64_t area(const DamageRects& rects) {
    int64_t total = 0;
    for (const auto& r : rects) total += int64_t(r.width()) * r.height();
    return total;
}

// Returns true for the first rectangle that contains the point, and false for an empty list.
bool covers(const DamageRects& rects, int x, int y) {
    for (const auto& r : rects)
        if (r.contains(x, y)) return true;
    return false;
}

// Layers of 10 x 10 pixels listed into frames of 200 x 100.
class Damage : public ::testing::Test {
  protected:
    // Each call makes a layer showing a fresh 10 x 10 BGRA picture; create reports success as
    // false, as the EXPECT_FALSE checks. The fixture keeps the shared_ptr in layers, so the raw
    // pointers that tests take with get() stay valid for the whole test.
    std::shared_ptr<CLayer> layer() {
        auto made = std::make_shared<CLayer>(nullptr, nullptr, nullptr);
        auto picture = std::make_shared<CSurface>();
        EXPECT_FALSE(picture->create(10, 10, ISurface::kFormatBGRA));
        made->setSurface(picture);
        layers.push_back(made);
        return made;
    }
    // A translation by (x, y). The cases below use it to put a layer's top-left corner at (x, y),
    // so at(20, 20) covers pixels 20..29.
    static CMatrix2D at(float x, float y) { return CMatrix2D(1, 0, x, 0, 1, y); }
    // Resets the list to the fixture frame size and then adds every listed layer with the same
    // alpha and dirty flags. A faded or dirty case therefore fades or dirties b as well as a.
    static CFrameList frame(std::initializer_list<std::pair<CLayer*, CMatrix2D>> drawn, float alpha = 1,
                            int dirty = 0) {
        CFrameList list;
        list.reset(kWidth, kHeight);
        for (const auto& [l, m] : drawn) list.add(*l, m, alpha, dirty);
        return list;
    }
    // Owns every layer made by layer() until the test ends.
    std::vector<std::shared_ptr<CLayer>> layers;
};

TEST_F(Damage, WhatChangesBetweenTwoFramesIsItsOldAndNewPlace) {
    CLayer* a = layer().get();
    CLayer* b = layer().get();
    // Here a covers 20..29 on both axes and b covers 150..159 by 50..59, so (25, 25) is inside a
    // and (105, 25) is empty.
    const CFrameList before = frame({{a, at(20, 20)}, {b, at(150, 50)}});
    // Listed bounds reach one pixel past the picture on each side.
    struct Case {
        const char* what;
        CFrameList after;
        bool damaged;
        bool oldPlace, newPlace; // (25, 25) and (105, 25) damaged
    };
    std::vector<Case> cases;
    // The same list twice must give an empty damage list, and so none of the covers checks may
    // hold.
    cases.push_back({"nothing", frame({{a, at(20, 20)}, {b, at(150, 50)}}), false, false, false});
    cases.push_back({"a moved", frame({{a, at(100, 20)}, {b, at(150, 50)}}), true, true, true});
    // The half-pixel move keeps a's new bounds inside its old margin, so only the old place is
    // damaged and (105, 25) stays clear.
    cases.push_back({"a moved half a pixel", frame({{a, at(20.5f, 20)}, {b, at(150, 50)}}), true, true, false});
    cases.push_back({"a faded", frame({{a, at(20, 20)}, {b, at(150, 50)}}, 0.5f), true, true, false});
    cases.push_back({"a gone", frame({{b, at(150, 50)}}), true, true, false});
    cases.push_back({"its pixels changed", frame({{a, at(20, 20)}, {b, at(150, 50)}}, 1, kDirtyAppearance), true,
                     true, false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // frameDamage takes the new list by non-const reference and can mark its entries, as the
        // changed checks in a later test show, so a copy is used.
        CFrameList after = c.after;
        const DamageRects damage = frameDamage(before, after);
        EXPECT_EQ(!damage.empty(), c.damaged);
        EXPECT_EQ(covers(damage, 25, 25), c.oldPlace);
        EXPECT_EQ(covers(damage, 105, 25), c.newPlace);
        // Columns 19 and 30 are one pixel outside a's columns 20..29, so they fall within the
        // one-pixel margin. Column 17 lies beyond it.
        for (int x : {19, 30}) EXPECT_EQ(covers(damage, x, 25), c.oldPlace) << "one pixel of margin at " << x;
        EXPECT_FALSE(covers(damage, 17, 25)) << "nothing further";
        if (c.damaged) {
            // A moved layer damages two boxes of about 12 x 12 pixels, well under the 5000-pixel
            // bound.
            EXPECT_LT(area(damage), kWidth * kHeight / 4) << "small changes stay small";
        }
    }
}

// Layers a and b overlap on 25..29. Swapping their order changes what shows there, while c stays
// at the same index in both lists.
TEST_F(Damage, LayersTradingPlacesInTheOrderDamageWhereTheyMeet) {
    CLayer* a = layer().get();
    CLayer* b = layer().get();
    CLayer* c = layer().get();
    const CFrameList before = frame({{a, at(20, 20)}, {b, at(25, 25)}, {c, at(150, 50)}});
    CFrameList after = frame({{b, at(25, 25)}, {a, at(20, 20)}, {c, at(150, 50)}});
    const DamageRects damage = frameDamage(before, after);
    EXPECT_TRUE(covers(damage, 27, 27)) << "where a and b overlap";
    EXPECT_FALSE(covers(damage, 155, 55)) << "c kept its place in the order";
}

TEST_F(Damage, ANewLayerAndOneListedTwiceAreDamagedWhereTheyAre) {
    CLayer* a = layer().get();
    CLayer* b = layer().get();
    const CFrameList before = frame({{a, at(20, 20)}});
    CFrameList added = frame({{a, at(20, 20)}, {b, at(100, 50)}});
    DamageRects damage = frameDamage(before, added);
    EXPECT_TRUE(covers(damage, 105, 55));
    EXPECT_FALSE(covers(damage, 25, 25));
    // After frameDamage, each entry of the new list carries a changed flag: a is listed as before,
    // and b is new.
    EXPECT_FALSE(added.entries()[0].changed);
    EXPECT_TRUE(added.entries()[1].changed);
    // Listing a a second time at a new place counts as a new entry, so its new place is damaged.
    CFrameList twice = frame({{a, at(20, 20)}, {a, at(100, 50)}});
    damage = frameDamage(before, twice);
    EXPECT_TRUE(covers(damage, 105, 55));
}

TEST_F(Damage, APlaceThatCannotBeWorkedOutDamagesEverything) {
    CLayer* a = layer().get();
    const CFrameList before = frame({{a, at(20, 20)}});
    const float inf = std::numeric_limits<float>::infinity();
    // An infinite offset gives no usable bounds, so the damage falls back to one rectangle
    // covering the whole frame.
    CFrameList unbounded = frame({{a, at(inf, 20)}});
    const DamageRects damage = frameDamage(before, unbounded);
    ASSERT_EQ(damage.size(), 1u);
    EXPECT_EQ(damage[0], TRect<int>(0, 0, kWidth, kHeight));
    // A new list of a different frame size, even one with no entries, damages the whole new frame.
    CFrameList larger;
    larger.reset(kWidth + 1, kHeight);
    EXPECT_EQ(frameDamage(before, larger), (DamageRects{TRect<int>(0, 0, kWidth + 1, kHeight)}));
}

TEST(DamageMerge, RectanglesEndUpFewAndNotOverlapping) {
    struct Case {
        const char* what;
        DamageRects in;
        DamageRects out;
    };
    // Rectangles are x, y, width, height. In the close case a gap of 2 pixels is still merged. A
    // single 200 x 80 rectangle, 80% of the frame, widens to the full frame.
    const Case cases[] = {
        {"nothing", {}, {}},
        {"outside the frame", {{-20, -20, 10, 10}, {300, 10, 5, 5}}, {}},
        {"clipped to the frame", {{-5, -5, 10, 10}}, {{0, 0, 5, 5}}},
        {"overlapping ones become one", {{0, 0, 10, 10}, {5, 5, 10, 10}}, {{0, 0, 15, 15}}},
        {"close ones become one", {{0, 0, 10, 10}, {12, 0, 10, 10}}, {{0, 0, 22, 10}}},
        {"far ones stay apart", {{0, 0, 10, 10}, {150, 80, 10, 10}}, {{0, 0, 10, 10}, {150, 80, 10, 10}}},
        {"most of the frame is all of it", {{0, 0, 200, 80}}, {{0, 0, 200, 100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(mergeDamage(c.in, kWidth, kHeight), c.out);
    }

    // Many scattered pieces: at most eight, none overlapping, every piece still covered.
    DamageRects scattered;
    // The strides 37 and 53 scatter forty 4 x 4 pieces. Positions are taken mod 190 and mod 90, so
    // every piece lies inside 200 x 100.
    for (int i = 0; i < 40; ++i) scattered.push_back({(i * 37) % 190, (i * 53) % 90, 4, 4});
    const DamageRects merged = mergeDamage(scattered, kWidth, kHeight);
    EXPECT_LE(merged.size(), 8u);
    for (size_t i = 0; i < merged.size(); ++i)
        for (size_t j = i + 1; j < merged.size(); ++j) {
            const auto& a = merged[i];
            const auto& b = merged[j];
            // right() and bottom() are inclusive, as the coverage loop below shows, so rectangles
            // that only touch also count as overlapping here.
            EXPECT_FALSE(a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() &&
                         b.top() <= a.bottom())
                << i << " and " << j << " overlap";
        }
    // Checks every pixel of every input piece, so a merge that drops any part of a piece fails.
    for (const auto& piece : scattered)
        for (int y = piece.top(); y <= piece.bottom(); ++y)
            for (int x = piece.left(); x <= piece.right(); ++x) ASSERT_TRUE(covers(merged, x, y)) << x << "," << y;
}

} // namespace
} // namespace kadrell
