// Scroll views.

#include "UiTestSupport.h"

#include "ui/Button.h"
#include "ui/ScrollView.h"
#include "ui/Transaction.h"

using namespace lq::ui;
using namespace lq::ui::testing;

namespace {

// An answer-like column in a 200-point scroll view with a 48-point bar and a trigger that scrolls.
struct ScrollScene {
    lq::Observable<int> trigger{0};
    bool toFollowup = false;
    std::optional<Animation> animation;
    Scene scene{[this] {
        return ScrollViewReader([this](const ScrollViewProxy& proxy) {
            std::vector<View> rows;
            for (int i = 0; i < 10; ++i) rows.push_back(box(qPrintable(QStringLiteral("row%1").arg(i)), 300, 50));
            rows.push_back(box("followup", 300, 20).id("followup"));
            rows.push_back(box("tail", 300, 300));
            rows.push_back(View(Color::clear()).frame(std::nullopt, 1.0).id("bottom").accessibilityIdentifier("bottom"));
            return ScrollView(VStack(0, HorizontalAlignment::leading(), std::move(rows)))
                .safeAreaBar(box("bar", 280, 48))
                .scrollEdgeEffect(ScrollEdgeEffect::soft)
                .frame(300.0, 200.0)
                .accessibilityIdentifier("scroll")
                .onChange(trigger.get(), [this, proxy] {
                    withAnimation(animation, [&] {
                        if (toFollowup) proxy.scrollTo("followup", UnitPoint::top());
                        else proxy.scrollTo("bottom", UnitPoint::bottom());
                    });
                });
        });
    }};
    ScrollScene() { scene.host.observe(trigger); }
};

TEST(ScrollViews, ScrollToAnIdentifiedViewAtTopOrBottom)
{
    ScrollScene s;
    EXPECT_EQ(s.scene["row0"].y(), 0);
    EXPECT_EQ(s.scene["bar"], QRectF(10, 152, 280, 48)); // floats over the bottom edge

    s.trigger.set(1);
    s.scene.settle();
    s.scene.settle();
    // The end of the content clears the bar: "bottom" sits right above it.
    EXPECT_NEAR(s.scene["bottom"].bottom(), 152, 1e-6);

    s.toFollowup = true;
    s.trigger.set(2);
    s.scene.settle();
    s.scene.settle();
    EXPECT_NEAR(s.scene["followup"].y(), 0, 1e-6);
}

TEST(ScrollViews, ProgrammaticScrollsAnimateWithTheirTransaction)
{
    ScrollScene s;
    s.animation = Animation::easeOut(0.5);
    s.trigger.set(1);
    s.scene.settle();
    s.scene.settle();
    s.scene.advance(0.1);
    const double midway = s.scene["row0"].y();
    EXPECT_LT(midway, 0);
    EXPECT_GT(midway, -669);
    s.scene.advance(0.5);
    EXPECT_NEAR(s.scene["row0"].y(), -669, 1e-6);
}

TEST(ScrollViews, TheWheelScrollsWhereverThePointerLiesInTheScrollView)
{
    // Short lines with gaps between them, as an answer's paragraphs: the pointer over a gap or
    // right of a short line scrolls as it does over a line.
    Scene scene([] {
        std::vector<View> lines;
        for (int i = 0; i < 30; ++i) lines.push_back(box(qPrintable(QStringLiteral("line%1").arg(i)), 120, 20));
        return ScrollView(VStack(16, HorizontalAlignment::leading(), std::move(lines)))
            .frame(300.0, 200.0)
            .accessibilityIdentifier("scroll");
    });
    const std::vector<QPointF> points = {{60, 10}, {60, 28}, {250, 10}, {250, 190}};
    double expected = 0;
    for (const QPointF& p : points) {
        EXPECT_TRUE(scene.host.scroll(p, 30)) << p.x() << "," << p.y();
        scene.settle();
        expected -= 30;
        EXPECT_EQ(scene["line0"].y(), expected);
    }
    EXPECT_FALSE(scene.host.scroll(QPointF(350, 10), 30)) << "outside: nothing scrolls";
}

TEST(ScrollViews, TheWheelScrollsWithinTheContentAndTheBarInset)
{
    ScrollScene s;
    const QPointF inside = s.scene["scroll"].center();
    EXPECT_FALSE(s.scene.host.scroll(inside, -30)); // already at the top
    EXPECT_TRUE(s.scene.host.scroll(inside, 100));
    s.scene.settle();
    EXPECT_EQ(s.scene["row0"].y(), -100);
    s.scene.host.scroll(inside, 10000);
    s.scene.settle();
    // Content 821 points, bar 48: at most 669 points up in a 200-point view.
    EXPECT_EQ(s.scene["row0"].y(), -669);
    EXPECT_FALSE(s.scene.host.scroll(QPointF(350, 10), 10)); // outside: nothing scrolls
}

// The content stops where the bar begins, fading out just above it: nothing of it shows under or
// beside the bar, wherever it is scrolled (a long answer's text ran under the follow-up field).
TEST(ScrollViews, ContentIsClippedAboveTheBarAndFadesSoftlyIntoIt)
{
    ScrollScene s;
    for (double scrolled : {0.0, 130.0}) {
        SCOPED_TRACE(scrolled);
        if (scrolled > 0) {
            s.scene.host.scroll(s.scene["scroll"].center(), scrolled);
            s.scene.settle();
        }
        const QImage image = s.scene.host.render(Qt::white);
        auto grey = [&](double x, double y) { return image.pixelColor(int(x), int(y)).red(); };
        EXPECT_EQ(grey(5, 20), 128);  // content, in full
        EXPECT_GT(grey(5, 148), 150); // just above the bar: faded towards the background
        EXPECT_LT(grey(5, 148), 255);
        EXPECT_EQ(grey(5, 160), 255); // beside the bar: nothing
        EXPECT_EQ(grey(5, 195), 255);
    }
}

TEST(ScrollViews, TheIndicatorFlashesOnAppearanceAndHardEdgesMarkHiddenContent)
{
    Scene s([] {
        return ScrollView(box("content", 300, 500))
            .scrollEdgeEffect(ScrollEdgeEffect::hard)
            .scrollIndicatorsFlash(true)
            .frame(300.0, 200.0)
            .accessibilityIdentifier("scroll");
    });
    auto red = [&](int x, int y) { return s.host.render(Qt::white).pixelColor(x, y).red(); };
    EXPECT_LT(red(296, 20), 128) << "the indicator shows at first";
    EXPECT_EQ(red(150, 0), 128) << "nothing above";
    EXPECT_LT(red(150, 199), 128) << "a hairline where more lies below";
    s.advance(1.1);
    EXPECT_EQ(red(296, 20), 128) << "and fades after a second";

    s.host.scroll(s["scroll"].center(), 1000);
    s.settle();
    s.advance(1.1);
    EXPECT_LT(red(150, 0), 128) << "a hairline where content passed under";
    EXPECT_EQ(red(150, 199), 128) << "nothing more below";

    Scene plain([] { return ScrollView(box("content", 300, 500)).frame(300.0, 200.0); });
    EXPECT_EQ(plain.host.render(Qt::white).pixelColor(296, 20).red(), 128) << "only when asked for";
}


// A list behind a hard edge shows whole rows: the edge moves up above a row it would cut, the
// hairline under the last whole row, and the hidden part of the cut row takes no clicks.
TEST(ScrollViews, AHardEdgeEndsAboveTheRowItWouldCut)
{
    int pressed = -1;
    Scene s([&] {
        std::vector<View> rows;
        for (int i = 0; i < 5; ++i)
            rows.push_back(Button(Text(QStringLiteral("Row %1").arg(i)), [&pressed, i] { pressed = i; })
                               .frame(300.0, 30.0)
                               .accessibilityIdentifier(qPrintable(QStringLiteral("row%1").arg(i))));
        return ScrollView(VStack(0, HorizontalAlignment::leading(), std::move(rows)), false)
            .scrollEdgeEffect(ScrollEdgeEffect::hard)
            .frame(300.0, 100.0)
            .accessibilityIdentifier("scroll");
    });
    // Row 3 spans 90 to 120: its text is cut by the edge at 100.
    const QImage image = s.host.render(Qt::white);
    int lowestInk = -1, lowestLine = -1;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 300; ++x) {
            const int red = image.pixelColor(x, y).red();
            if (red < 200) lowestInk = y;
            if (red < 250) lowestLine = y;
        }
    EXPECT_LT(lowestInk, 90) << "nothing of the cut row is drawn";
    EXPECT_GE(lowestLine, 90) << "the hairline lies under the last whole row";
    EXPECT_LT(lowestLine, 99) << "above the cut row";
    s.host.click(QPointF(150, 98));
    EXPECT_EQ(pressed, -1) << "the hidden part of the cut row takes no click";
    s.host.click(QPointF(150, 75));
    EXPECT_EQ(pressed, 2);
}

} // namespace
