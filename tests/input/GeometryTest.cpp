/*
 * Checks the inclusive-edge rectangle, where right and bottom are the last covered column and row,
 * so right = left + width - 1, and every setter keeps that relation by fixing one edge or the
 * size. It also checks that containment includes all four edges for int and float, and that an
 * all-zero rect counts as unset.
 */
#include <gtest/gtest.h>

#include "core/TRect.h"

using namespace kadrell;

TEST(Geometry, RectKeepsFarEdgesConsistentThroughEverySetter) {
    TRect<int> r(10, 20, 5, 3);
    EXPECT_EQ(r.right(), 14);
    EXPECT_EQ(r.bottom(), 22);

    r.setLeft(0); // moves, keeps the size
    EXPECT_EQ(r, TRect<int>(0, 20, 5, 3));
    EXPECT_EQ(r.right(), 4);
    r.setTop(-2);
    EXPECT_EQ(r.bottom(), 0);
    r.setWidth(8); // keeps left
    EXPECT_EQ(r.right(), 7);
    r.setHeight(1);
    EXPECT_EQ(r.bottom(), -2);
    // From (0, -2, 8, 1), setRight(2) leaves left at 0 and makes the width 2 - 0 + 1 = 3;
    // setBottom(7) below gives a height of 7 - (-2) + 1 = 10.
    r.setRight(2); // keeps left, resizes
    EXPECT_EQ(r.width(), 3);
    r.setBottom(7);
    EXPECT_EQ(r.height(), 10);
    EXPECT_EQ(r, TRect<int>(0, -2, 3, 10));

    // A drag area written as x1,y1,x2,y2.
    const auto area = TRect<float>::fromEdges(0, 0, 100, 50);
    EXPECT_FLOAT_EQ(area.width(), 101);
    EXPECT_FLOAT_EQ(area.height(), 51);
    EXPECT_FLOAT_EQ(area.right(), 100);
}

TEST(Geometry, ContainmentIsInclusiveOnAllFourEdges) {
    const TRect<int> r(10, 20, 5, 3); // x 10..14, y 20..22
    struct Case {
        int x, y;
        bool inside;
    };
    for (const Case& c :
         {Case{10, 20, true}, Case{14, 22, true}, Case{12, 21, true}, Case{9, 21, false},
          Case{15, 21, false}, Case{12, 19, false}, Case{12, 23, false}}) {
        EXPECT_EQ(r.contains(c.x, c.y), c.inside) << c.x << "," << c.y;
    }
    const TRect<float> f(0.5f, 0.5f, 2.0f, 2.0f); // right = bottom = 1.5
    EXPECT_TRUE(f.contains(TPoint<float>(1.5f, 1.5f)));
    EXPECT_FALSE(f.contains(TPoint<float>(1.5001f, 1.0f)));
    EXPECT_FALSE(f.contains(TPoint<float>(0.4999f, 1.0f)));
}

TEST(Geometry, AllZeroMeansNotSet) {
    EXPECT_TRUE(TRect<float>().isZero());
    // With width zero the far edge falls one before the left, 0 + 0 - 1.
    EXPECT_EQ(TRect<int>().right(), -1);
    EXPECT_FALSE(TRect<int>(0, 0, 1, 0).isZero());
    TRect<int> r(3, 0, 0, 0);
    r.setLeft(0);
    EXPECT_TRUE(r.isZero());
}
