/*
 * Checks the value types under the views: rectangles, transforms, number formatting, colours, text
 * sizes and the hit areas of paths. Each test computes from literals, with no window or clock.
 * Exact results are compared for equality, and those that pass through sines and cosines or an
 * inverse get a tolerance.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "platform/ui/BezierPath.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"

using namespace ui;

TEST(Geometry, RectContainsIsHalfOpen) {
    // Spans x from 10 up to 40 and y from 20 up to 60: the left and top edges belong to it, the
    // right and bottom ones don't. Adjoining rectangles thus never share a point.
    Rect r(10, 20, 30, 40);
    struct Case {
        Point p;
        bool inside;
    } cases[] = {{{10, 20}, true}, {{39.9, 59.9}, true}, {{40, 30}, false}, {{20, 60}, false}, {{9.9, 30}, false}};
    for (const auto& c : cases) EXPECT_EQ(r.contains(c.p), c.inside) << describe(c.p);
    // A rectangle given with a negative size covers the same area.
    EXPECT_TRUE(Rect(40, 60, -30, -40).contains({10, 20}));
}

TEST(Geometry, TransformsApplyConcatAndInvert) {
    Point p = AffineTransform::rotation(M_PI / 2).apply({1, 0});
    EXPECT_NEAR(p.x, 0, 1e-12);
    EXPECT_NEAR(p.y, 1, 1e-12);  // clockwise on screen: +x turns to +y
    // The receiver is applied first: (1, 1) scales to (2, 3), then moves to (7, 10). The other
    // order would give (12, 24).
    AffineTransform t = AffineTransform::scale(2, 3).concat(AffineTransform::translation(5, 7));
    EXPECT_EQ(t.apply(Point{1, 1}), (Point{7, 10}));
    Point back = t.inverted().apply(Point{7, 10});
    EXPECT_NEAR(back.x, 1, 1e-12);
    EXPECT_NEAR(back.y, 1, 1e-12);
    EXPECT_TRUE(AffineTransform::rotation(0).isIdentity());
    EXPECT_EQ(AffineTransform::scale(2, 2).apply(Rect(-1, -1, 2, 2)), Rect(-2, -2, 4, 4));
}

TEST(Geometry, NumbersAreWholeOrOneDecimal) {
    EXPECT_EQ(formatNumber(12), "12");
    EXPECT_EQ(formatNumber(46.6667), "46.7");
    // Rounds to zero and must not keep the minus sign.
    EXPECT_EQ(formatNumber(-0.01), "0");
    EXPECT_EQ(formatNumber(177.5), "177.5");
    EXPECT_EQ(describe(Rect(0, 5, 20, 20)), "0,5,20,20");
}

TEST(Geometry, ColorsDescribeThemselves) {
    EXPECT_EQ(Color::redColor().description(), "#FF0000");
    // 0.3 of 255 is 76.5, rounded to 77, or 4D. Opaque colours leave out the alpha digits.
    EXPECT_EQ(Color::blackColor().withAlpha(0.3).description(), "#0000004D");
    EXPECT_EQ(Color::clearColor().description(), "clear");
}

TEST(Geometry, TextIsMeasuredByCharacterWidth) {
    // Latin letters count half the font size and Chinese ones all of it: 4 x 10 is 40 here, 4 x 15
    // is 60 below. The height is 1.2 times the size.
    EXPECT_EQ(measureText("abcd", Font::systemFont(20)), (Size{40, 24}));
    EXPECT_EQ(measureText("进入游戏", Font::systemFont(15)), (Size{60, 18}));
    EXPECT_EQ(measureText("", Font::systemFont(15)), (Size{0, 0}));
}

// Four quarter slices of a ring of radius 90 around (90, 90), as a ring menu
// uses them: every point of the square falls into at most one.
TEST(BezierPath, SlicesContainTheirPoints) {
    auto slice = [](double start, double end) {
        BezierPath path;
        path.moveTo({90, 90});
        path.addArc({90, 90}, 90, start, end, true);
        path.closePath();
        return path;
    };
    // Angles grow clockwise on screen, as y points down, so the top slice is centred on minus a
    // quarter turn.
    BezierPath top = slice(-3 * M_PI / 4, -M_PI / 4);
    BezierPath right = slice(-M_PI / 4, M_PI / 4);
    BezierPath bottom = slice(M_PI / 4, 3 * M_PI / 4);
    // Runs past M_PI instead of wrapping to a negative angle, so the end stays greater than the
    // start.
    BezierPath left = slice(3 * M_PI / 4, 5 * M_PI / 4);
    EXPECT_TRUE(top.containsPoint({90, 20}));
    EXPECT_FALSE(top.containsPoint({160, 90}));
    EXPECT_TRUE(right.containsPoint({160, 90}));
    EXPECT_TRUE(bottom.containsPoint({90, 170}));
    EXPECT_TRUE(left.containsPoint({10, 90}));
    // A corner of the square lies outside the circle, in no slice.
    for (const auto* p : {&top, &right, &bottom, &left}) EXPECT_FALSE(p->containsPoint({2, 2}));
    EXPECT_FALSE(BezierPath().containsPoint({90, 90}));
}
