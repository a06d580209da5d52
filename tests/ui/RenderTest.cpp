#include "UiTestSupport.h"

#include "ui/DrawingCache.h"
#include "base/Observable.h"
#include "ui/TextField.h"
#include "ui/ImageRenderer.h"
#include "ui/ViewHost.h"

#include <QCoreApplication>
#include <QDir>
#include <QPainter>

using namespace lq::ui;
using namespace lq::ui::testing;

namespace {

QColor at(const QImage& image, double x, double y) { return image.pixelColor(int(x), int(y)); }

TEST(Rendering, ImageHasTheViewSizeTimesTheScale)
{
    for (double scale : {1.0, 2.0}) {
        const QImage image = renderImage(Rectangle().fill(Color::black()).frame(30.0, 20.0), {.scale = scale});
        EXPECT_EQ(image.size(), QSize(int(30 * scale), int(20 * scale)));
        EXPECT_EQ(image.devicePixelRatio(), scale);
        EXPECT_EQ(at(image, 10, 10), QColor(Qt::black));
    }
}

TEST(Rendering, InsideStrokeStaysWithinTheFrame)
{
    // A 1-point border inside a 20-point square at scale 2 covers the outermost two pixels only.
    const QImage image = renderImage(Rectangle().strokeBorder(Color::black(), 1).frame(20.0, 20.0).padding(2),
                                     {.scale = 2, .background = Qt::white});
    EXPECT_EQ(at(image, 3, 20), QColor(Qt::white));  // outside, in the padding
    EXPECT_EQ(at(image, 4, 20), QColor(Qt::black));  // first pixel of the border
    EXPECT_EQ(at(image, 5, 20), QColor(Qt::black));
    EXPECT_EQ(at(image, 6, 20), QColor(Qt::white));  // inside
    // A centred stroke of the same width straddles the edge.
    const QImage centred = renderImage(Rectangle().stroke(Color::black(), 1).frame(20.0, 20.0).padding(2),
                                       {.scale = 2, .background = Qt::white});
    EXPECT_EQ(at(centred, 3, 20), QColor(Qt::black));
    EXPECT_EQ(at(centred, 5, 20), QColor(Qt::white));
}

TEST(Rendering, HairlinesAreOneDevicePixel)
{
    const QImage image = renderImage(Rectangle().fill(Color::black()).frame(std::nullopt, hairlineWidth(2)).frame(10.0, 4.0),
                                     {.scale = 2, .background = Qt::white});
    int dark = 0;
    for (int y = 0; y < image.height(); ++y) dark += at(image, 5, y) == QColor(Qt::black);
    EXPECT_EQ(dark, 1);
}

TEST(Rendering, ContinuousCornersClipMoreThanTheirRadiusSuggests)
{
    const auto clipped = [](RoundedCornerStyle style) {
        return renderImage(Rectangle().fill(Color::black()).frame(100.0, 100.0).clipShape(ShapeGeometry::roundedRectangle(20, style)),
                           {.background = Qt::white});
    };
    const QImage circular = clipped(RoundedCornerStyle::circular);
    const QImage continuous = clipped(RoundedCornerStyle::continuous);
    // Along the top edge a quarter circle reaches full height 20 points in; the smooth corner
    // still curves there.
    EXPECT_EQ(at(circular, 22, 0).red(), 0);
    EXPECT_GT(at(continuous, 22, 0).red(), 20);
    EXPECT_EQ(at(continuous, 50, 0), QColor(Qt::black));
    EXPECT_EQ(at(continuous, 0, 0), QColor(Qt::white));
    // Clip edges are antialiased.
    bool partial = false;
    for (int x = 0; x < 30; ++x) {
        const int r = at(continuous, x, 2).red();
        partial = partial || (r > 20 && r < 235);
    }
    EXPECT_TRUE(partial);
}

TEST(Rendering, ACastShadowDrawsTheShadowWithoutItsContent)
{
    const auto render = [](bool castOnly) {
        const View box = Rectangle().fill(Color::sRGB(1, 0, 0)).frame(40.0, 40.0);
        const Color shade = Color::black().opacity(0.5);
        return renderImage((castOnly ? box.castShadow(shade, 8, 0, 6) : box.shadow(shade, 8, 0, 6)).padding(20),
                           {.background = Qt::white});
    };
    const QImage cast = render(true), shadowed = render(false);
    int red = 0;
    for (int y = 0; y < cast.height(); ++y)
        for (int x = 0; x < cast.width(); ++x) red += cast.pixelColor(x, y).red() > cast.pixelColor(x, y).green() + 30;
    EXPECT_EQ(red, 0);
    // The same shadow: below the box, and under where the box would be.
    EXPECT_EQ(cast.pixelColor(40, 64), shadowed.pixelColor(40, 64));
    EXPECT_LT(cast.pixelColor(40, 64).red(), 230);
    EXPECT_LT(cast.pixelColor(40, 40).red(), 230);
    EXPECT_EQ(shadowed.pixelColor(40, 40), QColor(255, 0, 0));
}

TEST(Rendering, GradientsRunFromStartToEnd)
{
    const Gradient g = Gradient::evenly({Color::black(), Color::white()});
    const QImage linear = renderImage(Rectangle().fill(LinearGradient{g, UnitPoint::leading(), UnitPoint::trailing()})
                                          .frame(100.0, 10.0));
    EXPECT_LT(at(linear, 2, 5).red(), 20);
    EXPECT_GT(at(linear, 97, 5).red(), 235);
    // Angular: clockwise from the trailing side (0 degrees); a quarter turn on is a quarter in.
    const QImage angular = renderImage(Rectangle().fill(AngularGradient{g, UnitPoint::center(), 0, 360}).frame(100.0, 100.0));
    const int right = at(angular, 95, 50).red();    // just after the start
    const int below = at(angular, 50, 95).red();    // 90 degrees clockwise
    const int left = at(angular, 5, 50).red();      // 180 degrees
    EXPECT_LT(right, below);
    EXPECT_LT(below, left);
    EXPECT_NEAR(below, 64, 20);
}

TEST(Rendering, OpacityAndShadowsDrawBeneathTheContent)
{
    const QImage faded = renderImage(Rectangle().fill(Color::black()).frame(10.0, 10.0).opacity(0.5), {.background = Qt::white});
    EXPECT_NEAR(at(faded, 5, 5).red(), 128, 2);

    const View card = Rectangle().fill(Color::white()).frame(40.0, 40.0).shadow(Color::black().opacity(0.5), 8, 0, 6).padding(30);
    for (double scale : {1.0, 2.0}) {
        const QImage image = renderImage(card, {.scale = scale, .background = Qt::white});
        const double s = scale;
        EXPECT_EQ(at(image, 50 * s, 50 * s), QColor(Qt::white)); // the content itself
        const int below = at(image, 50 * s, 73 * s).red();       // shadow, offset downwards
        const int above = at(image, 50 * s, 27 * s).red();
        EXPECT_LT(below, 235);
        EXPECT_LT(below, above);
        EXPECT_EQ(at(image, 2 * s, 2 * s), QColor(Qt::white)); // the blur fades out
    }
    // A window that cannot show them (cut to its content) paints none.
    const QImage unshadowed = renderImage(card.environment<ShadowsShown>(false), {.background = Qt::white});
    EXPECT_EQ(at(unshadowed, 50, 73), QColor(Qt::white));
    EXPECT_EQ(at(unshadowed, 50, 50), QColor(Qt::white));
}

TEST(Rendering, PngFilesHoldWhatTheViewDraws)
{
    // Read back, the file is the rendered picture pixel for pixel, at the scale's size.
    const QString path = QCoreApplication::applicationDirPath() + "/render-test/box.png";
    const auto view = [] {
        return HStack(0, VerticalAlignment::center(),
                      {Rectangle().fill(Color::black()).frame(10.0, 10.0), Text("PNG").padding(4)});
    };
    const RenderOptions options{.scale = 2, .background = Qt::white};
    ASSERT_TRUE(writePng(view(), path, options));
    const QImage back = QImage(path).convertToFormat(QImage::Format_ARGB32);
    const QImage drawn = renderImage(view(), options).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(back.size(), drawn.size());
    EXPECT_EQ(at(back, 5, back.height() / 2), QColor(Qt::black)); // the square, on the left
    EXPECT_EQ(at(back, back.width() - 1, 0), QColor(Qt::white));   // the background
    for (int y = 0; y < back.height(); ++y)
        for (int x = 0; x < back.width(); ++x)
            ASSERT_EQ(back.pixel(x, y), drawn.pixel(x, y)) << x << "," << y;
}

} // namespace

TEST(Rendering, PicturesAreKeptWhileTheFocusIsOutsideAndDrawnAfreshWhileTheirTextIsSelected)
{
    const auto cache = std::make_shared<DrawingCache>();
    lq::Observable<QString> input{QString()};
    ViewHost host([&] {
        return VStack(0, HorizontalAlignment::leading(),
                      {drawingCached(Text("Hello selectable world").textSelection(true).accessibilityIdentifier("text"),
                                     cache, 0, 1),
                       TextField("Ask", bind(input)).frame(200.0, 24.0).accessibilityIdentifier("field")});
    });
    const auto frame = [&] {
        host.invalidate();
        return host.render(Qt::white);
    };
    const QImage plain = frame();
    host.click(host.centerOf("field"));
    ASSERT_TRUE(host.isFocused("field"));
    frame();
    EXPECT_EQ(cache->stats().painted, 1u);
    EXPECT_EQ(cache->stats().reused, 1u); // the field's focus leaves the picture as it was
    // Selecting the text inside shows the selection, however the picture was kept.
    const QRectF text = *host.frameOf("text");
    host.pointerDown(QPointF(text.left() + 1, text.center().y()));
    host.pointerMove(QPointF(text.right() - 1, text.center().y()));
    host.pointerUp(QPointF(text.right() - 1, text.center().y()));
    ASSERT_EQ(host.focusedSelection(), "Hello selectable world");
    EXPECT_NE(frame().copy(text.toAlignedRect()), plain.copy(text.toAlignedRect()));
}

TEST(Rendering, ShapesTallerThanTheWindowDrawTheSamePixelsWhereTheyShow)
{
    // A box much taller than the window it shows in (a long code block's) is drawn only where it
    // shows: windows onto its top, middle and bottom equal the same rows of the whole drawing.
    const ShapeGeometry box = ShapeGeometry::roundedRectangle(10, RoundedCornerStyle::continuous);
    struct Case {
        const char* name;
        View shape;
    };
    const Case cases[] = {
        {"border", Shape(box).strokeBorder(Color::black(), 0.5)},
        {"stroke", Shape(box).stroke(Color::sRGB(0.2, 0.4, 0.8), 3)},
        {"fill", Shape(box).fill(Color::sRGB(0.9, 0.2, 0.1, 0.5))},
        {"rectangle border", Rectangle().strokeBorder(Color::black(), 1)},
    };
    const double width = 100, height = 2000, window = 200, scale = 2;
    for (const Case& c : cases) {
        const View view = c.shape.frame(width, height).padding(4);
        const QImage whole = renderImage(view, {.scale = scale, .background = Qt::white});
        ViewHost host([&] { return view; });
        host.setDisplayScale(scale);
        for (double top : {0.0, 900.0, height + 8 - window}) {
            QImage shown(int(whole.width()), int(window * scale), QImage::Format_ARGB32_Premultiplied);
            shown.setDevicePixelRatio(scale);
            shown.fill(Qt::white);
            QPainter painter(&shown);
            painter.translate(0, -top);
            host.paint(painter);
            painter.end();
            EXPECT_TRUE(shown == whole.copy(0, int(top * scale), shown.width(), shown.height()))
                << c.name << " at " << top;
        }
    }
}

TEST(Rendering, TallShapesDrawTheSamePixelsAsTheirWholeOutlineDrawnAtOnce)
{
    // A card's surface is drawn as its corners and its straight sides (filled as rectangles): every
    // pixel equals the outline filled or stroked in one call.
    const ShapeGeometry card = ShapeGeometry::roundedRectangle(22, RoundedCornerStyle::continuous);
    const LinearGradient sheen{{{{Color::white().opacity(0.35), 0}, {Color::white().opacity(0), 0.45}}},
                               UnitPoint::top(), UnitPoint::bottom()};
    const Color tint = Color::sRGB(0.2, 0.3, 0.5, 0.8);
    struct Case {
        const char* name;
        View view;
        std::function<void(QPainter&, const QRectF&)> reference;
    };
    const auto filled = [](ShapeGeometry shape, ShapeStyle style) {
        return [shape, style](QPainter& p, const QRectF& r) {
            p.fillPath(shape.path(r), makeBrush(style, r, ColorScheme::light));
        };
    };
    const auto stroked = [](ShapeGeometry shape, Color color, double width) {
        return [shape, color, width](QPainter& p, const QRectF& r) {
            p.strokePath(shape.path(r), makePen(makeBrush(color, r, ColorScheme::light), StrokeStyle{width}));
        };
    };
    const Case cases[] = {
        {"fill", Shape(card).fill(tint), filled(card, tint)},
        {"gradient", Shape(card).fill(sheen), filled(card, sheen)},
        {"hairline border", Shape(card).strokeBorder(Color::black(), 0.5), stroked(card.inset(0.25), Color::black(), 0.5)},
        {"stroke", Shape(card).stroke(tint, 2), stroked(card, tint, 2)},
        {"circular corners",
         Shape(ShapeGeometry::roundedRectangle(12, RoundedCornerStyle::circular)).fill(tint),
         filled(ShapeGeometry::roundedRectangle(12, RoundedCornerStyle::circular), tint)},
        {"capsule", Capsule().fill(sheen), filled(ShapeGeometry::capsule(), sheen)},
    };
    for (const double scale : {1.0, 2.0})
        for (const Case& c : cases) {
            const QImage ours = renderImage(c.view.frame(240.0, 700.0).padding(4), {.scale = scale, .background = Qt::white});
            QImage reference(ours.size(), QImage::Format_ARGB32_Premultiplied);
            reference.setDevicePixelRatio(scale);
            reference.fill(Qt::white);
            QPainter painter(&reference);
            painter.setRenderHint(QPainter::Antialiasing);
            c.reference(painter, QRectF(4, 4, 240, 700));
            painter.end();
            EXPECT_TRUE(ours.convertToFormat(QImage::Format_ARGB32_Premultiplied) == reference) << c.name << " at " << scale << "x";
        }
}

TEST(Rendering, PicturesOfSubtreesBeyondTheBoundAreDrawnAsTheyAreNotKept)
{
    // A block a few screens tall (a long code block near the answer cap) would keep a picture of
    // hundreds of megabytes: it is drawn each time, and draws the same pixels.
    const auto cache = std::make_shared<DrawingCache>();
    const auto block = [&](double height, std::int64_t slot) {
        return drawingCached(Rectangle().fill(Color::black()).frame(300.0, height), cache, slot, height)
            .frame(300.0, 100.0, Alignment::top());
    };
    for (const auto& [height, slot] : {std::pair{80.0, 0}, std::pair{20000.0, 1}}) {
        const QImage image = renderImage(block(height, slot), {.scale = 2, .background = Qt::white});
        EXPECT_EQ(at(image, 10, 10), QColor(Qt::black)) << height;
    }
    EXPECT_EQ(cache->size(), 1u);
    EXPECT_EQ(cache->stats().painted, 1u);
}
