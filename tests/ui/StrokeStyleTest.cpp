// Stroke styles, trimmed and inset outlines, and masks, shown by the pixels they draw.

#include "UiTestSupport.h"

#include "ui/ImageRenderer.h"

#include <cmath>
#include <numbers>

using namespace lq::ui;
using namespace lq::ui::testing;

namespace {

int alphaAt(const QImage& image, double x, double y) { return qAlpha(image.pixel(int(x), int(y))); }
bool covered(const QImage& image, double x, double y) { return alphaAt(image, x, y) > 200; }
bool clear(const QImage& image, double x, double y) { return alphaAt(image, x, y) < 60; }

// A 40 x 20 frame holding a horizontal line from (10, 10) to (30, 10).
View strokedLine(const StrokeStyle& style)
{
    return Shape(ShapeGeometry::custom([](const QRectF&) {
               QPainterPath p;
               p.moveTo(10, 10);
               p.lineTo(30, 10);
               return p;
           }))
        .stroke(Color::black(), style)
        .frame(40.0, 20.0);
}

TEST(StrokeStyles, CapsDecideHowFarAnOpenEndReaches)
{
    struct Case {
        LineCap cap;
        bool pastTheEnd;   // 2 points past the end, on the line
        bool pastTheCorner; // 2 points past the end and 2 off the line
    };
    const Case cases[] = {
        {LineCap::butt, false, false},
        {LineCap::round, true, false},
        {LineCap::square, true, true},
    };
    for (const Case& c : cases) {
        const QImage image = renderImage(strokedLine({.lineWidth = 6, .lineCap = c.cap}));
        SCOPED_TRACE(int(c.cap));
        EXPECT_TRUE(covered(image, 29, 10));
        EXPECT_EQ(covered(image, 32, 10), c.pastTheEnd);
        EXPECT_EQ(clear(image, 32, 10), !c.pastTheEnd);
        EXPECT_EQ(covered(image, 32, 12), c.pastTheCorner);
        EXPECT_EQ(clear(image, 32, 12), !c.pastTheCorner);
        EXPECT_TRUE(clear(image, 35, 10));
    }
}

TEST(StrokeStyles, DashesAlternateFromTheirPhase)
{
    // Dashes of 4 with gaps of 4 along the 20-point line; a phase of 4 swaps dashes and gaps, and
    // an odd list repeats once (4, 4, 2 reads as 4 on, 4 off, 2 on, 4 off, 4 on, 2 off).
    struct Case {
        std::vector<double> dash;
        double phase;
        std::vector<bool> drawnAt; // at x = 12, 16, 20, 24, 28
    };
    const Case cases[] = {
        {{4, 4}, 0, {true, false, true, false, true}},
        {{4, 4}, 4, {false, true, false, true, false}},
        {{4, 4, 2}, 0, {true, false, false, true, false}},
        {{}, 0, {true, true, true, true, true}},
        {{4, -1}, 0, {true, true, true, true, true}}, // a broken pattern draws solid
    };
    for (const Case& c : cases) {
        const QImage image = renderImage(strokedLine({.lineWidth = 2, .dash = c.dash, .dashPhase = c.phase}));
        for (std::size_t i = 0; i < c.drawnAt.size(); ++i) {
            const double x = 12 + 4.0 * double(i);
            EXPECT_EQ(covered(image, x, 10), c.drawnAt[i]) << "dash case at x " << x << " phase " << c.phase;
        }
    }
}

TEST(StrokeStyles, MitreLimitIsTheMitreLengthOverTheLineWidth)
{
    // A 60-degree corner: its mitre is twice the line width long, so a limit of 2.5 keeps the
    // point and 1.5 bevels it; a round join stops short of the point too.
    const auto corner = [](const StrokeStyle& style) {
        const double half = std::numbers::pi / 6;
        return renderImage(Shape(ShapeGeometry::custom([half](const QRectF&) {
                               QPainterPath p;
                               p.moveTo(50 - 60 * std::sin(half), 40 + 60 * std::cos(half));
                               p.lineTo(50, 40);
                               p.lineTo(50 + 60 * std::sin(half), 40 + 60 * std::cos(half));
                               return p;
                           }))
                               .stroke(Color::black(), style)
                               .frame(100.0, 100.0));
    };
    // The point lies 10 points above the corner, a bevel about 2.5.
    EXPECT_TRUE(covered(corner({.lineWidth = 10, .miterLimit = 2.5}), 50, 32));
    EXPECT_TRUE(clear(corner({.lineWidth = 10, .miterLimit = 1.5}), 50, 34));
    EXPECT_TRUE(covered(corner({.lineWidth = 10}), 50, 32)); // the default limit is 10
    EXPECT_TRUE(clear(corner({.lineWidth = 10, .lineJoin = LineJoin::round}), 50, 34));
}

TEST(StrokeStyles, AngularGradientStrokeStartsAtTheTopCentre)
{
    // Red at the start, blue at the end, from -90 degrees: just right of the top centre the stroke
    // is red, just left of it (the end of the turn) blue, half way round a mix.
    const AngularGradient gradient{Gradient::evenly({Color::sRGB(1, 0, 0), Color::sRGB(0, 0, 1)}), UnitPoint::center(), -90, 270};
    const QImage image = renderImage(RoundedRectangle(20, RoundedCornerStyle::continuous)
                                         .strokeBorder(gradient, StrokeStyle{.lineWidth = 4})
                                         .frame(100.0, 60.0));
    const QColor right = image.pixelColor(53, 1), left = image.pixelColor(47, 1), bottom = image.pixelColor(50, 58);
    EXPECT_GT(right.red(), 230);
    EXPECT_LT(right.blue(), 30);
    EXPECT_GT(left.blue(), 230);
    EXPECT_LT(left.red(), 30);
    EXPECT_NEAR(bottom.red(), 128, 30);
    EXPECT_EQ(alphaAt(image, 50, 5), 0); // inside the border
}

// The 40 x 20 rectangle's outline starts at its top-left corner and runs clockwise: 120 points.
QImage trimmedRectangle(double from, double to, double scale = 1)
{
    return renderImage(Rectangle().trim(from, to).stroke(Color::black(), 2).frame(40.0, 20.0).padding(4), {.scale = scale});
}

TEST(TrimmedShapes, DrawOnlyTheirPartOfTheOutline)
{
    // A quarter: 30 points of the top edge.
    const QImage quarter = trimmedRectangle(0, 0.25);
    EXPECT_TRUE(covered(quarter, 6, 4));
    EXPECT_TRUE(covered(quarter, 32, 4));
    EXPECT_TRUE(clear(quarter, 36, 4));
    EXPECT_TRUE(clear(quarter, 44, 14)); // the right edge
    // From a third to a half: down the right edge (40 to 60 points along).
    const QImage side = trimmedRectangle(1.0 / 3, 0.5);
    EXPECT_TRUE(covered(side, 44, 14));
    EXPECT_TRUE(clear(side, 20, 4));
    EXPECT_TRUE(clear(side, 20, 24));
}

TEST(TrimmedShapes, RangesAreClampedAndEmptyRangesDrawNothing)
{
    const QImage nothing = renderImage(Rectangle().fill(Color::clear()).frame(40.0, 20.0).padding(4));
    for (auto [from, to] : {std::pair{0.0, 0.0}, {0.5, 0.5}, {0.6, 0.4}, {1.0, 1.5}, {-1.0, 0.0}})
        EXPECT_EQ(trimmedRectangle(from, to), nothing) << from << " to " << to;
    EXPECT_EQ(trimmedRectangle(-0.5, 0.25), trimmedRectangle(0, 0.25));
    // The whole range is the closed outline itself: its corners are joined, not capped.
    const QImage whole = renderImage(Rectangle().stroke(Color::black(), 2).frame(40.0, 20.0).padding(4));
    EXPECT_EQ(trimmedRectangle(0, 1.5), whole);
    EXPECT_TRUE(covered(whole, 3, 3));
    EXPECT_FALSE(covered(trimmedRectangle(0, 0.999, 2), 6, 6)); // the start's outer corner
}

TEST(TrimmedShapes, AnInsetOutlineKeepsAStrokeInsideTheFrame)
{
    // The sweep's form: a rounded rectangle inset by half the line width, trimmed, round caps.
    const StrokeStyle style{.lineWidth = 4, .lineCap = LineCap::round};
    const RoundedRectangle outline(10, RoundedCornerStyle::continuous);
    const auto draw = [&](double from, double to) {
        return renderImage(outline.inset(2).trim(from, to).stroke(Color::black(), style).frame(80.0, 50.0).padding(6),
                           {.scale = 2});
    };
    const auto countCovered = [](const QImage& image, QRect area) {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) n += qAlpha(image.pixel(x, y)) > 0;
        return n;
    };
    const QImage full = draw(0, 1);
    const QRect inside(12, 12, 160, 100); // the frame, at scale 2
    EXPECT_EQ(countCovered(full, full.rect()), countCovered(full, inside));
    // Trimmed ends are round but still inside; a segment of 0.18 covers about 0.18 of the outline.
    for (double lead : {0.18, 0.5, 0.9, 1.0}) {
        const QImage segment = draw(lead - 0.18, lead);
        const int all = countCovered(segment, segment.rect());
        EXPECT_EQ(all, countCovered(segment, inside)) << lead;
        EXPECT_NEAR(double(all) / countCovered(full, full.rect()), 0.18, 0.04) << lead;
    }
    // The same as a border stroke of the trimmed shape.
    EXPECT_EQ(draw(0.1, 0.4),
              renderImage(outline.trim(0.1, 0.4).strokeBorder(Color::black(), style).frame(80.0, 50.0).padding(6), {.scale = 2}));
}

TEST(Masks, ShowTheContentThroughTheMasksAlpha)
{
    struct Case {
        Alignment alignment;
        double maskOpacity;
        QPointF inside, outside;
    };
    const Case cases[] = {
        {Alignment::center(), 1, {20, 20}, {4, 4}},
        {Alignment::topLeading(), 1, {8, 8}, {24, 24}},
        {Alignment::center(), 0.5, {20, 20}, {36, 4}},
    };
    for (const Case& c : cases) {
        const View masked = Rectangle().fill(Color::black()).frame(40.0, 40.0).mask(Circle().fill(Color::black()).frame(20.0, 20.0).opacity(c.maskOpacity), c.alignment);
        for (double scale : {1.0, 2.0}) {
            const QImage image = renderImage(masked.padding(5), {.scale = scale});
            const QPointF in = (c.inside + QPointF(5, 5)) * scale, out = (c.outside + QPointF(5, 5)) * scale;
            EXPECT_NEAR(alphaAt(image, in.x(), in.y()), 255 * c.maskOpacity, 2) << scale;
            EXPECT_EQ(alphaAt(image, out.x(), out.y()), 0) << scale;
            EXPECT_EQ(image.pixelColor(int(in.x()), int(in.y())).red(), 0);
        }
    }
    // An empty mask hides everything.
    const QImage hidden = renderImage(Rectangle().fill(Color::black()).frame(10.0, 10.0).mask(EmptyView()));
    EXPECT_EQ(alphaAt(hidden, 5, 5), 0);
}

TEST(Masks, TakeNoPointerEventsAndStayOutOfTheAccessibilityTree)
{
    int contentTaps = 0, maskTaps = 0;
    Laid laid = layOut(Rectangle()
                           .fill(Color::black())
                           .frame(40.0, 40.0)
                           .accessibilityIdentifier("content")
                           .onTapGesture([&] { ++contentTaps; })
                           .mask(Circle().frame(20.0, 20.0).accessibilityIdentifier("maskShape").onTapGesture([&] { ++maskTaps; })));
    laid.host->click(QPointF(20, 20));
    laid.host->click(QPointF(2, 2)); // transparent, but still the content's
    EXPECT_EQ(contentTaps, 2);
    EXPECT_EQ(maskTaps, 0);
    EXPECT_TRUE(laid.host->accessibilityItem("content").has_value());
    EXPECT_FALSE(laid.host->accessibilityItem("maskShape").has_value());
}

// Bars whose heights animate, as a level meter's mask: the gradient shows only where they are.
struct MeterFixture {
    double level = 0;
    Scene scene{[this] { return meter(); }};

    View meter() const
    {
        std::vector<View> bars;
        for (int i = 0; i < 3; ++i)
            bars.push_back(Capsule().frame(3.0, 4 + level * 14).animation(Animation::easeOut(0.1), std::uint64_t(level * 1000)));
        return Rectangle()
            .fill(LinearGradient{Gradient::evenly({Color::sRGB(1, 0, 0), Color::sRGB(0, 0, 1)}), UnitPoint::leading(),
                                 UnitPoint::trailing()})
            .mask(HStack(2, VerticalAlignment::center(), bars))
            .frame(13.0, 18.0);
    }
    // The number of drawn rows in the first bar's column.
    int barHeight()
    {
        const QImage image = scene.host.render();
        int rows = 0;
        for (int y = 0; y < image.height(); ++y) rows += qAlpha(image.pixel(1, y)) > 128;
        return rows;
    }
};

TEST(Masks, RedrawEveryFrameWhileTheMaskAnimates)
{
    MeterFixture f;
    EXPECT_EQ(f.barHeight(), 4);
    f.level = 1;
    f.scene.refresh();
    f.scene.advance(0.03);
    const int early = f.barHeight();
    f.scene.advance(0.03);
    const int later = f.barHeight();
    EXPECT_GT(early, 4);
    EXPECT_GT(later, early);
    EXPECT_LT(later, 18);
    f.scene.advance(0.1);
    EXPECT_EQ(f.barHeight(), 18);
    EXPECT_FALSE(f.scene.host.isAnimating());
}

} // namespace
