/*
 * Checks pathLength and trimmedPath against shapes whose lengths are known: a closed 10 by 10
 * square, circles, and paths with a second open subpath. pathLength gives each test its expected
 * lengths. trimmedPath takes start and end fractions of the total length, and the tests compare
 * the resulting lengths, end points and element kinds. A stroker then checks that a trim covering
 * the whole closed outline stays closed.
 */
#include "ui/PathTrim.h"

#include <QPainterPathStroker>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace lq::ui {
namespace {

QPainterPath square() // 10 x 10, closed: length 40
{
    QPainterPath p;
    p.addRect(0, 0, 10, 10);
    return p;
}

QPainterPath circle(double r)
{
    QPainterPath p;
    p.addEllipse(QPointF(0, 0), r, r);
    return p;
}

TEST(PathTrim, LengthsFollowLinesAndArcs)
{
    EXPECT_DOUBLE_EQ(pathLength(square()), 40);
    // The ellipse is made of curves, so its measured length only approximates 2πr, hence the 0.05
    // tolerance.
    EXPECT_NEAR(pathLength(circle(10)), 2 * std::numbers::pi * 10, 0.05);
    QPainterPath two = square();
    two.moveTo(20, 0);
    two.lineTo(20, 5);
    // The moveTo adds no length: 40 for the square plus 5 for the separate segment.
    EXPECT_DOUBLE_EQ(pathLength(two), 45);
    EXPECT_DOUBLE_EQ(pathLength(QPainterPath()), 0);
}

TEST(PathTrim, PartsOfTheOutlineByFraction)
{
    struct Case {
        double from, to, length;
        QPointF first, last;
    };
    // addRect runs (0,0) → (10,0) → (10,10) → (0,10) → back.
    const Case cases[] = {
        {0, 0.25, 10, {0, 0}, {10, 0}},
        {0.125, 0.375, 10, {5, 0}, {10, 5}},
        {0.5, 2, 20, {10, 10}, {0, 0}},     // clamped to the end
        {-1, 0.125, 5, {0, 0}, {5, 0}},     // clamped to the start
    };
    // Fractions scale the 40-point outline, so 0.125…0.375 spans 5 to 15 along it: from (5,0) on
    // the top side to 5 down the right side, (10,5).
    for (const auto& c : cases) {
        const QPainterPath part = trimmedPath(square(), c.from, c.to);
        EXPECT_NEAR(pathLength(part), c.length, 1e-9) << c.from << "…" << c.to;
        ASSERT_GT(part.elementCount(), 1);
        EXPECT_EQ(QPointF(part.elementAt(0)), c.first);
        EXPECT_EQ(part.currentPosition(), c.last);
    }
    // Each of these yields an empty path: zero span, a reversed range, and a range wholly past the
    // end once clamped to 1.
    for (auto [from, to] : {std::pair{0.0, 0.0}, {0.6, 0.4}, {0.5, 0.5}, {1.2, 1.5}})
        EXPECT_TRUE(trimmedPath(square(), from, to).isEmpty()) << from << "…" << to;
}

TEST(PathTrim, CurvesAreSplitWhereTheirLengthSays)
{
    const QPainterPath half = trimmedPath(circle(10), 0, 0.5);
    EXPECT_NEAR(pathLength(half), std::numbers::pi * 10, 0.05);
    // Qt's ellipse starts at angle 0 and runs through the bottom in y-down coordinates:
    // half-way round is the opposite point.
    EXPECT_NEAR(half.currentPosition().x(), -10, 0.05);
    EXPECT_NEAR(half.currentPosition().y(), 0, 0.05);
    // Trimming must cut the curve elements themselves rather than flatten them into line segments.
    for (int i = 0; i < half.elementCount(); ++i)
        EXPECT_FALSE(half.elementAt(i).isLineTo()) << "curves stay curves";
}

TEST(PathTrim, SubpathsStaySeparateAndWholeClosedOnesStayClosed)
{
    QPainterPath two = square();
    two.moveTo(20, 0);
    two.lineTo(20, 10); // total 50
    // Over a total of 50, 0.7…0.9 spans 35 to 45: the square's last 5 points and the line's first
    // 5.
    const QPainterPath across = trimmedPath(two, 0.7, 0.9);
    EXPECT_NEAR(pathLength(across), 10, 1e-9);
    int moves = 0;
    for (int i = 0; i < across.elementCount(); ++i) moves += across.elementAt(i).isMoveTo();
    EXPECT_EQ(moves, 2) << "no line bridges the gap between the subpaths";

    // A closed outline's stroke has a mitred corner where it began; an open one ends square there.
    QPainterPathStroker stroker;
    stroker.setWidth(4);
    stroker.setJoinStyle(Qt::MiterJoin);
    stroker.setCapStyle(Qt::FlatCap);
    // With width 4 the stroke extends 2 points out, so this point lies only in the mitre of the
    // corner at (0,0), which exists only when the outline is closed.
    const QPointF outsideTheStart(-1.5, -1.5);
    EXPECT_TRUE(stroker.createStroke(trimmedPath(square(), 0, 1)).contains(outsideTheStart));
    EXPECT_FALSE(stroker.createStroke(trimmedPath(square(), 0, 0.999)).contains(outsideTheStart));
}

} // namespace
} // namespace lq::ui
