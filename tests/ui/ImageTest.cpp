// System symbol images: the catalogue's drawings, their sizing against text, colour and weight,
// and the draw-on / draw-off transitions in virtual time.

#include "UiTestSupport.h"

#include "base/Log.h"
#include "ui/Image.h"
#include "ui/ImageRenderer.h"
#include "ui/SymbolCatalogue.h"
#include "ui/Transition.h"

#include <QCoreApplication>
#include <QFontMetricsF>

using namespace lq::ui;
using namespace lq::ui::testing;

namespace {

// The symbol names the windows rely on; the first test reports by name any of them for which the
// catalogue returns no design.
const QStringList kNamesInUse = {
    "arrow.counterclockwise", "arrow.up", "checkmark", "checkmark.circle.fill", "chevron.left", "circle", "command",
    "doc.on.doc", "doc.text", "exclamationmark.triangle", "eye.circle.fill", "gearshape", "keyboard",
    "menubar.arrow.up.rectangle", "mic", "minus.circle", "person.crop.circle", "pin", "pin.fill",
    "questionmark.bubble", "sparkle", "sparkles", "text.magnifyingglass", "text.quote", "wifi.exclamationmark",
    "xmark", "xmark.rectangle"};

// Ink of an image: the summed alpha, in fully covered pixels.
double ink(const QImage& image, QRect area = {})
{
    // Converting to ARGB32 lets qAlpha read one known pixel layout whatever format the renderer
    // produced.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    // A default QRect is null, which here means the whole image.
    if (area.isNull()) area = argb.rect();
    // Clipping keeps a caller's region, such as shortArm or longArmTip, from reaching pixels
    // outside the image.
    area &= argb.rect();
    double sum = 0;
    // QRect's bottom() and right() are inclusive, hence the <= bounds.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) sum += qAlpha(argb.pixel(x, y));
    // Dividing by 255 turns alpha into fully covered pixels: a summed alpha of 510 is two opaque
    // pixels, or four half-covered ones.
    return sum / 255;
}

// The smallest rectangle holding every pixel with some ink.
QRect inkBounds(const QImage& image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    // The rectangle starts null, and uniting a null QRect with another gives the other, so the
    // first inked pixel starts the bounds; an image without ink gives a null rectangle.
    QRect r;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(argb.pixel(x, y)) > 8) r |= QRect(x, y, 1, 1);
    return r;
}

// The cap height of the system font at a size, the measure the sizing tests hold symbols against.
double capHeight(double size) { return QFontMetricsF(Font::system(size).toQFont()).capHeight(); }

// The font sets both the symbol's size and its weight; 13 points regular is what most tests draw
// at.
View symbol(const QString& name, double size = 13, FontWeight weight = FontWeight::regular)
{
    return Image::systemName(name).font(Font::system(size, weight));
}

TEST(SymbolImages, TheCatalogueHasEverySymbolTheWindowsShow)
{
    for (const QString& name : kNamesInUse) EXPECT_NE(SymbolCatalogue::design(name), nullptr) << name.toStdString();
}

// Every symbol at 13 points, regular and semibold, light and dark, at 2x: written to the build
// directory to be looked at; checked for sensible coverage and for ink within the symbol's frame.
TEST(SymbolImages, GalleryDrawsEverySymbolWithinItsFrame)
{
    // One column per scheme and weight: each row is a symbol in a 24-point-wide frame beside its
    // name, aligned on the first text baseline, with the font set on the row so the image takes
    // its weight from there.
    const auto column = [](ColorScheme scheme, FontWeight weight) {
        std::vector<View> rows;
        for (const QString& name : SymbolCatalogue::names())
            rows.push_back(HStack(8, VerticalAlignment::firstTextBaseline(),
                                  {Image::systemName(name).frame(24.0, std::nullopt), Text(name).font(Font::system(13, weight))})
                               .font(Font::system(13, weight))
                               .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::leading()}));
        return VStack(6, HorizontalAlignment::leading(), rows)
            .padding(12)
            .frame(240.0, std::nullopt)
            .background(Color::windowBackground())
            .colorScheme(scheme);
    };
    // Light regular, light semibold, dark regular and dark semibold, side by side in one picture.
    const View gallery = HStack(0, VerticalAlignment::top(),
                                {column(ColorScheme::light, FontWeight::regular), column(ColorScheme::light, FontWeight::semibold),
                                 column(ColorScheme::dark, FontWeight::regular), column(ColorScheme::dark, FontWeight::semibold)});
    // The picture goes beside the test executable, to be looked at; only the write itself is
    // checked.
    const QString path = QCoreApplication::applicationDirPath() + "/render-test/symbols.png";
    ASSERT_TRUE(writePng(gallery, path, {.scale = 2}));
    // The same drawings large, each on its frame, to judge their shapes.
    std::vector<View> large;
    // Each symbol at 40 points on a faint grey square, 64 points a side.
    for (const QString& name : SymbolCatalogue::names())
        large.push_back(symbol(name, 40).background(Color::gray(0.5, 0.15)).frame(64.0, 64.0));
    std::vector<View> rows;
    // Rows of seven: with ten symbols the rows hold 0 to 6 and 7 to 9, the min keeping the last
    // slice inside the vector.
    for (std::size_t i = 0; i < large.size(); i += 7)
        rows.push_back(HStack(4, VerticalAlignment::center(),
                              std::vector<View>(large.begin() + qsizetype(i), large.begin() + qsizetype(std::min(i + 7, large.size())))));
    ASSERT_TRUE(writePng(VStack(4, HorizontalAlignment::leading(), rows).padding(8),
                         QCoreApplication::applicationDirPath() + "/render-test/symbols-large.png",
                         {.scale = 1, .background = Qt::white}));

    // The padding gives ink that strays past the frame room to land inside the image instead of
    // being cut off.
    constexpr double kPad = 4;
    for (const QString& name : SymbolCatalogue::names()) {
        for (FontWeight weight : {FontWeight::regular, FontWeight::semibold}) {
            SCOPED_TRACE(name.toStdString() + (weight == FontWeight::regular ? " regular" : " semibold"));
            const View alone = symbol(name, 13, weight).foregroundColor(Color::black());
            // The frame is measured in points by layout, while the image is rendered at scale 2.
            const QSizeF frame = layOut(alone).size();
            const QImage image = renderImage(alone.padding(kPad), {.scale = 2});
            // Each point covers 2 x 2 pixels at scale 2: a 13 x 13 frame is 676 pixels, so 100
            // pixels of ink is a coverage of about 0.15.
            const double coverage = ink(image) / (frame.width() * frame.height() * 4);
            EXPECT_GT(coverage, 0.06);
            EXPECT_LT(coverage, 0.65);
            // Nothing beyond the frame but the round ends of lines (half a line, under a point).
            const QRect bounds = inkBounds(image);
            // In points: the frame, offset by the padding, grown by one point on every side.
            const QRectF allowed = QRectF(kPad - 1, kPad - 1, frame.width() + 2, frame.height() + 2);
            // Halving the pixel bounds turns them into points to compare with the allowed
            // rectangle.
            EXPECT_TRUE(allowed.contains(QRectF(bounds.x() / 2.0, bounds.y() / 2.0, bounds.width() / 2.0, bounds.height() / 2.0)))
                << "ink " << bounds.x() / 2.0 << "," << bounds.y() / 2.0 << " " << bounds.width() / 2.0 << "x"
                << bounds.height() / 2.0 << " frame " << frame.width() << "x" << frame.height();
        }
    }
}

TEST(SymbolImages, SitOnTheTextBaselineAtTheHeightOfTheFont)
{
    // Each size is checked against its own cap height, not that of the 13-point text beside it.
    for (double size : {10.0, 13.0, 16.0}) {
        SCOPED_TRACE(size);
        // A zero-height marker has its baselines at its bottom: it marks the row's baseline.
        const Laid laid = layOut(HStack(8, VerticalAlignment::firstTextBaseline(),
                                        {Image::systemName("exclamationmark.triangle").font(Font::system(size, FontWeight::medium))
                                             .accessibilityIdentifier("icon"),
                                         Text("Menu bar icon may be hidden").font(Font::system(13)).accessibilityIdentifier("text"),
                                         box("baseline", 1, 0)}));
        const double cap = capHeight(size);
        const QRectF icon = laid["icon"];
        // The marker is zero high, so its top is the row's baseline.
        const double baseline = laid["baseline"].y();
        // The baseline must fall inside the text, or the row was not aligned on it.
        EXPECT_GT(baseline, laid["text"].top());
        EXPECT_LT(baseline, laid["text"].bottom());
        // The symbol's middle is the middle of its font's capitals; it reaches a little below the
        // baseline, as round glyphs do.
        EXPECT_NEAR(icon.center().y(), baseline - cap / 2, 0.01);
        // With the middle cap/2 above the baseline and the bottom cap/6 below it, the symbol is
        // 4/3 cap high: a cap of 9 gives a height of 12 reaching 1.5 below the baseline.
        EXPECT_NEAR(icon.bottom() - baseline, cap / 6, 0.01);
        EXPECT_GT(icon.height(), cap);
        // Half a point of slack over the font's ascent allows for rounding.
        EXPECT_LE(icon.height(), QFontMetricsF(Font::system(size).toQFont()).ascent() + 0.5);
    }
}

TEST(SymbolImages, HeavierWeightsDrawThickerLinesInTheSameFrame)
{
    for (const char* name : {"xmark", "minus.circle", "pin.fill", "sparkle"}) {
        SCOPED_TRACE(name);
        double last = 0;
        QSizeF size;
        for (FontWeight weight : {FontWeight::light, FontWeight::regular, FontWeight::medium, FontWeight::semibold, FontWeight::bold}) {
            const View v = symbol(name, 13, weight).foregroundColor(Color::black());
            // The first weight's size becomes the reference that every heavier weight must match
            // exactly.
            if (size.isEmpty()) size = layOut(v).size();
            EXPECT_EQ(layOut(v).size(), size);
            const double drawn = ink(renderImage(v.padding(2), {.scale = 2}));
            // Each weight must draw at least 5% more ink than the one before; last starts at 0, so
            // the lightest needs only some ink.
            EXPECT_GT(drawn, last * 1.05);
            last = drawn;
        }
    }
    // .fontWeight changes the weight of the font in effect.
    EXPECT_EQ(renderImage(Image::systemName("xmark").fontWeight(FontWeight::bold).font(Font::system(13)), {.scale = 2}),
              renderImage(symbol("xmark", 13, FontWeight::bold), {.scale = 2}));
}

TEST(SymbolImages, TakeTheForegroundColourOfTheirEnvironment)
{
    // A view, the colour scheme it is rendered in and the colour its lines should show.
    struct Case {
        View view;
        ColorScheme scheme;
        QColor expected;
    };
    // The third case sets no colour, so the dark scheme's primary colour applies.
    const Case cases[] = {
        {symbol("xmark", 20).foregroundColor(Color::sRGB(1, 0, 0)), ColorScheme::light, QColor(255, 0, 0)},
        {HStack({symbol("xmark", 20)}).foregroundColor(Color::sRGB(0, 0, 1)), ColorScheme::light, QColor(0, 0, 255)},
        {symbol("xmark", 20), ColorScheme::dark, QColor(255, 255, 255, 217)}, // primary: white at 0.85
    };
    for (const Case& c : cases) {
        const QImage image = renderImage(c.view, {.scale = 2, .colorScheme = c.scheme}).convertToFormat(QImage::Format_ARGB32);
        // The most covered pixel (inside a line) is the colour itself; crossing lines do not
        // double a translucent colour.
        QColor densest(0, 0, 0, 0);
        // Only a strictly higher alpha replaces the pixel kept, so the first of equally covered
        // pixels stands.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > densest.alpha()) densest = QColor::fromRgba(image.pixel(x, y));
        // Each channel may differ by 2 for rounding in blending and conversion.
        EXPECT_NEAR(densest.red(), c.expected.red(), 2);
        EXPECT_NEAR(densest.green(), c.expected.green(), 2);
        EXPECT_NEAR(densest.blue(), c.expected.blue(), 2);
        EXPECT_NEAR(densest.alpha(), c.expected.alpha(), 2);
    }
}

TEST(SymbolImages, AnUnknownNameTakesItsRoomDrawsNothingAndIsLoggedOnce)
{
    // The capture collects the log records written while it lives, for the count below.
    lq::LogCapture log;
    const View unknown = Image::systemName("no.such.symbol").font(Font::system(16));
    // Two copies side by side: the expected width counts 8 between them.
    const QSizeF size = layOut(HStack({unknown, unknown})).size();
    // The same 4/3 cap height as a known symbol: a cap of 11.25 gives a square of 15.
    const double side = capHeight(16) * 20 / 15;
    EXPECT_NEAR(size.height(), side, 0.01);
    EXPECT_NEAR(size.width(), 2 * side + 8, 0.01);
    // The room is kept, but nothing is drawn in it.
    EXPECT_EQ(ink(renderImage(unknown.padding(2), {.scale = 2})), 0);
    int mentions = 0;
    // contains gives a bool, counted as 0 or 1; the name is laid out and drawn several times yet
    // must be logged only once.
    for (const auto& r : log.records()) mentions += r.message.contains("no.such.symbol");
    EXPECT_EQ(mentions, 1);
}

TEST(SymbolImages, AreLabelledImagesUnlessHidden)
{
    // The hidden image gives no item, the unknown name is read with spaces for its dots, and an
    // explicit label replaces the symbol's own.
    const Laid laid = layOut(VStack({Image::systemName("exclamationmark.triangle"), Image::systemName("wifi.exclamationmark").accessibilityHidden(),
                                     Image::systemName("some.unknown"), Image::systemName("xmark").accessibilityLabel("Dismiss")}));
    // Role and label pairs, in the order the host reports the items.
    std::vector<std::pair<QString, QString>> items;
    for (const auto& item : laid.host->accessibilityItems()) items.emplace_back(item.role, item.label);
    const std::vector<std::pair<QString, QString>> expected = {
        {"image", "Warning"}, {"image", "some unknown"}, {"image", "Dismiss"}};
    EXPECT_EQ(items, expected);
}

// A symbol inserted and removed under the test's control, large enough to measure its ink.
struct DrawScene {
    // The scene's builder reads these fields each time it is rebuilt, so they take effect on the
    // next set().
    bool show = false;
    bool reduceMotion = false;
    Transition transition = Transition::symbolEffectDrawOn();
    // The clear 60-point frame keeps the ZStack one size with or without the check, so images
    // before and after compare pixel by pixel; the id lets the check's insertion and removal run
    // its transition.
    Scene scene{[this] {
        return ZStack({View(Color::clear()).frame(60.0, 60.0),
                       show ? Image::systemName("checkmark").font(Font::system(40, FontWeight::semibold)).accessibilityIdentifier("check")
                                  .id("check").transition(transition)
                            : View()});
    }};
    DrawScene()
    {
        Environment e;
        // The reader returns the field live, so a test may set reduceMotion after construction and
        // before set().
        e.reduceMotionReader = [this] { return reduceMotion; };
        scene.host.setEnvironment(e);
        // Settling first means the empty scene is in place before any change is animated.
        scene.settle();
    }
    // A nullopt animation makes the change at once, without a transition.
    void set(bool shown, std::optional<Animation> animation)
    {
        show = shown;
        withAnimation(animation, [&] { scene.host.invalidate(); });
        scene.settle();
    }
    // A transparent background leaves only the symbol's ink to be counted.
    QImage image() { return scene.host.render(Qt::transparent); }
};

// The check mark is drawn from its short arm (lower left) to the tip of its long arm (top right).
QRect shortArm(const QImage& i) { return QRect(0, i.height() / 2, i.width() / 3, i.height() / 2); }
// The top-right third of the image, where the long arm ends.
QRect longArmTip(const QImage& i) { return QRect(i.width() * 2 / 3, 0, i.width() / 3, i.height() / 3); }

TEST(SymbolEffects, DrawOnRevealsTheLinesAlongTheirLengthInVirtualTime)
{
    DrawScene d;
    d.set(true, Animation::linear(1.0));
    // Half the one-second animation; the next 0.6 seconds pass its end.
    d.scene.advance(0.5);
    const QImage half = d.image();
    d.scene.advance(0.6);
    const QImage full = d.image();
    EXPECT_NEAR(ink(half) / ink(full), 0.5, 0.12);
    // Half way the pen has drawn the short arm and not yet reached the end of the long one.
    EXPECT_NEAR(ink(half, shortArm(half)), ink(full, shortArm(full)), 0.05 * ink(full));
    // Half way, the tip of the long arm has no ink at all.
    EXPECT_EQ(ink(half, longArmTip(half)), 0);
    EXPECT_GT(ink(full, longArmTip(full)), 0);
    // After 1.1 seconds of a 1-second animation nothing is left running.
    EXPECT_FALSE(d.scene.host.isAnimating());
}

TEST(SymbolEffects, UnderReduceMotionTheSymbolFadesWhole)
{
    DrawScene d;
    // Set before set(), since the environment reads it when the change happens.
    d.reduceMotion = true;
    d.set(true, Animation::linear(1.0));
    d.scene.advance(0.5);
    const QImage half = d.image();
    d.scene.advance(0.6);
    const QImage full = d.image();
    // A fade lowers the whole symbol's alpha evenly, so both the total and the tip are near half,
    // with a tighter tolerance than drawing allows.
    EXPECT_NEAR(ink(half) / ink(full), 0.5, 0.05);
    EXPECT_NEAR(ink(half, longArmTip(half)) / ink(full, longArmTip(full)), 0.5, 0.05);
}

TEST(SymbolEffects, WithoutAnimationTheSymbolIsThereAtOnce)
{
    DrawScene d;
    d.set(true, std::nullopt);
    // An unanimated insertion records no transition change for the check.
    EXPECT_TRUE(d.scene.changesOf("check", "transition").empty());
    EXPECT_GT(ink(d.image(), longArmTip(d.image())), 0);
}

// The copy button's swap: the check mark draws on over the document symbol and draws off again.
TEST(SymbolEffects, AnAsymmetricSwapDrawsOnAndOffWhileTheOtherSymbolFades)
{
    bool copied = false;
    // The builder swaps the whole image on copied, so each symbol is inserted or removed by its
    // own id.
    Scene scene([&] {
        const View image = copied ? Image::systemName("checkmark").accessibilityIdentifier("check").id("check")
                                        .transition(Transition::asymmetric(Transition::symbolEffectDrawOn(),
                                                                           Transition::symbolEffectDrawOff()))
                                  : Image::systemName("doc.on.doc").accessibilityIdentifier("doc").id("doc")
                                        .transition(Transition::opacity());
        return ZStack({image}).font(Font::system(40, FontWeight::medium)).frame(60.0, 60.0);
    });
    const auto swap = [&](bool to) {
        copied = to;
        withAnimation(Animation::linear(1.0), [&] { scene.host.invalidate(); });
        scene.settle();
    };
    swap(true);
    // 1.1 seconds lets the drawing-on finish before the swap back.
    scene.advance(1.1);
    swap(false);
    scene.advance(0.5);
    EXPECT_TRUE(scene.has("check")); // still drawing off
    scene.advance(0.6);
    EXPECT_FALSE(scene.has("check"));

    const auto checkChanges = scene.changesOf("check", "transition");
    const auto docChanges = scene.changesOf("doc", "transition");
    // Each symbol changes once on the first swap and once on the second.
    ASSERT_EQ(checkChanges.size(), 2u);
    ASSERT_EQ(docChanges.size(), 2u);
    // From and to are transition progress: 0 to 1 is an insertion, 1 to 0 a removal.
    EXPECT_EQ(std::make_pair(checkChanges[0].from, checkChanges[0].to), std::make_pair(0.0, 1.0)); // inserted
    EXPECT_EQ(std::make_pair(docChanges[0].from, docChanges[0].to), std::make_pair(1.0, 0.0));     // removed
    EXPECT_EQ(std::make_pair(checkChanges[1].from, checkChanges[1].to), std::make_pair(1.0, 0.0));
    EXPECT_EQ(std::make_pair(docChanges[1].from, docChanges[1].to), std::make_pair(0.0, 1.0));
    // Every change runs with the animation given to withAnimation.
    for (const auto& change : {checkChanges[0], checkChanges[1], docChanges[0], docChanges[1]})
        EXPECT_EQ(change.animation, Animation::linear(1.0));
}

TEST(SymbolEffects, DrawOffLiftsTheLinesFromWhereTheyBegin)
{
    DrawScene d;
    // Asymmetric, so removal draws the lines off instead of playing the draw-on backwards.
    d.transition = Transition::asymmetric(Transition::symbolEffectDrawOn(), Transition::symbolEffectDrawOff());
    d.set(true, std::nullopt);
    const QImage full = d.image();
    d.set(false, Animation::linear(1.0));
    d.scene.advance(0.5);
    const QImage half = d.image();
    EXPECT_NEAR(ink(half) / ink(full), 0.5, 0.12);
    // Half way through removal, the short arm, where drawing began, is already gone while the tip
    // remains.
    EXPECT_EQ(ink(half, shortArm(half)), 0);
    EXPECT_NEAR(ink(half, longArmTip(half)), ink(full, longArmTip(full)), 0.05 * ink(full));
    d.scene.advance(0.6);
    // Once the removal ends, no ink is left.
    EXPECT_EQ(ink(d.image()), 0);
}

} // namespace
