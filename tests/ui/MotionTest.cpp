// Motion in virtual time: curves, transactions, declarations keyed on values, animatable values,
// transitions, timelines and change effects.

#include "UiTestSupport.h"

#include "ui/Animated.h"
#include "ui/TimelineView.h"
#include "ui/Transaction.h"
#include "ui/Transition.h"

#include <QPainter>

using namespace lq::ui;
using namespace lq::ui::testing;

namespace {

TEST(AnimationCurves, EasesAndSpringsByTheirParameters)
{
    struct Case {
        Animation animation;
        double at;
        double low, high;
    };
    // Each case gives a band the fraction must fall in, with 1e-3 of tolerance either side. At
    // half of a 0.25 s ease-out the value is already 0.6 to 0.75. Times at or past the end give 1
    // and negative times give 0. The under-damped spring at 0.35 s sits just above 1.
    const Case cases[] = {
        {Animation::linear(1), 0.25, 0.25, 0.25},
        {Animation::easeOut(0.25), 0.125, 0.6, 0.75},   // front-loaded
        {Animation::easeIn(0.25), 0.125, 0.25, 0.4},    // back-loaded
        {Animation::easeInOut(0.8), 0.4, 0.5, 0.5},     // symmetric
        {Animation::easeOut(0.25), 0.25, 1, 1},
        {Animation::easeOut(0.25), -1, 0, 0},
        {Animation::spring(0.35, 1.0), 2.0, 1, 1},      // settled
        {Animation::spring(0.32, 0.86), 0.35, 1.0001, 1.01}, // under-damped: overshoots a little
    };
    for (const Case& c : cases) {
        const double f = c.animation.fraction(c.at);
        EXPECT_GE(f, c.low - 1e-3) << int(c.animation.curve) << " at " << c.at;
        EXPECT_LE(f, c.high + 1e-3) << int(c.animation.curve) << " at " << c.at;
    }
    // A critically damped spring approaches without passing its target.
    const Animation smooth = Animation::spring(0.35, 1.0);
    double last = 0;
    // Sampled every 0.01 up to the settling time, the curve never goes down and never passes 1.
    for (double t = 0; t < smooth.settlingDuration(); t += 0.01) {
        const double f = smooth.fraction(t);
        EXPECT_GE(f, last - 1e-12);
        EXPECT_LE(f, 1.0 + 1e-9);
        last = f;
    }
    // With these parameters the expected settling time works out to about 0.514 s.
    EXPECT_NEAR(Animation::spring(0.35, 1.0).settlingDuration(), 0.35 * 9.23 / (2 * M_PI), 0.01);
}

// A view with two animated levels, set from the test through its state handles.
struct Levels {
    // The handles are filled on every evaluation of body, and the test calls set() on them from
    // outside the view.
    struct Handles {
        std::optional<State<double>> a, b;
        std::vector<std::pair<double, double>> drawn; // what the content saw, frame by frame
    };
    // Points at Handles owned by the test, which must outlive the scene.
    Handles* handles;
    View body(ViewContext& ctx) const
    {
        // Each evaluation stores the handle again. 0.0 is the value the state starts with.
        handles->a = ctx.state("a", 0.0);
        handles->b = ctx.state("b", 0.0);
        // The closure copies this pointer, so it refers to the test's Handles and not to the
        // Levels value that built it.
        Handles* h = handles;
        // Animated passes the current in-flight values to the content on each draw, and these are
        // recorded in drawn.
        return Animated({{"a", **handles->a}, {"b", **handles->b}}, [h](const AnimatedValues& v) {
                   h->drawn.emplace_back(v["a"], v["b"]);
                   return View(Color::black()).frame(10.0, 10.0);
               })
            .accessibilityIdentifier("levels");
    }
};

TEST(Transactions, ChangesUnderDifferentCurvesKeepTheirOwn)
{
    Levels::Handles h;
    Scene scene([&] { return View(Levels{&h}); });
    withAnimation(Animation::easeOut(0.6), [&] { h.a->set(1); });
    withAnimation(Animation::easeOut(0.3), [&] { h.b->set(1); });
    scene.settle();

    const auto a = scene.changesOf("levels", "a");
    const auto b = scene.changesOf("levels", "b");
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(a[0].animation, Animation::easeOut(0.6));
    EXPECT_EQ(b[0].animation, Animation::easeOut(0.3));
    EXPECT_EQ(a[0].from, 0);
    EXPECT_EQ(a[0].to, 1);
    // The two changes are made one after the other, but both are recorded at the same time.
    EXPECT_EQ(a[0].at, b[0].at); // both start at the same moment

    // A sixtieth of a second past b's 0.3 s: b has ended, while a, at about 0.32 of its 0.6 s
    // ease-out, is past 0.7 but not at 1.
    scene.advance(0.3 + 1.0 / 60);
    EXPECT_EQ(h.drawn.back().second, 1);  // b has arrived
    EXPECT_LT(h.drawn.back().first, 1);   // a is still on its way
    EXPECT_GT(h.drawn.back().first, 0.7); // (ease-out: most of the way)
    // By now 0.3 + 1/60 + 0.4 ≈ 0.72 s have passed, beyond a's 0.6 s, so both values are at 1 and
    // nothing is animating.
    scene.advance(0.4);
    EXPECT_EQ(h.drawn.back(), std::make_pair(1.0, 1.0));
    EXPECT_FALSE(scene.host.isAnimating());
}

TEST(Transactions, ANewTargetBlendsIntoTheRunningAnimation)
{
    Levels::Handles h;
    Scene scene([&] { return View(Levels{&h}); });
    withAnimation(Animation::linear(1.0), [&] { h.a->set(1); });
    scene.settle();
    scene.advance(0.5);
    const double before = h.drawn.back().first;
    // Half way through a one-second linear change, the value is about 0.5.
    EXPECT_NEAR(before, 0.5, 0.02);

    withAnimation(Animation::linear(1.0), [&] { h.a->set(0); });
    scene.settle();
    // No jump: the value shown right after the change is the one shown before it.
    EXPECT_NEAR(h.drawn.back().first, before, 1e-9);
    const auto changes = scene.changesOf("levels", "a");
    ASSERT_EQ(changes.size(), 2u);
    // The second change starts from the value on screen, not from its old target of 1.
    EXPECT_NEAR(changes[1].from, before, 1e-9);
    EXPECT_EQ(changes[1].to, 0);

    // A full second more, plus a sixtieth, is enough for the new linear change to reach 0.
    scene.advance(1.0 + 1.0 / 60);
    EXPECT_NEAR(h.drawn.back().first, 0, 1e-9);
}

TEST(Transactions, ChangesWithoutAnimationShowAtOnceAndEndRunningOnes)
{
    Levels::Handles h;
    Scene scene([&] { return View(Levels{&h}); });
    withAnimation(Animation::linear(1.0), [&] { h.a->set(1); });
    scene.settle();
    scene.advance(0.25);
    h.a->set(2); // outside any transaction
    scene.settle();
    // A change outside any transaction shows at once, even in the middle of the running change to
    // 1.
    EXPECT_EQ(h.drawn.back().first, 2);
    withAnimation(std::nullopt, [&] { h.b->set(3); });
    scene.settle();
    EXPECT_EQ(h.drawn.back().second, 3);
    const auto b = scene.changesOf("levels", "b");
    ASSERT_EQ(b.size(), 1u);
    // A transaction with no animation still records the change, only with no curve.
    EXPECT_FALSE(b[0].animation.has_value());
    EXPECT_FALSE(scene.host.isAnimating());
}

// A box whose opacity follows `visible`, animated (or not) by a declaration keyed on `key`.
TEST(AnimationDeclarations, AnimateOnlyWhenTheirValueChanges)
{
    bool visible = true;
    std::uint64_t key = 0;
    bool reduceMotion = false;
    Scene scene([&] {
        return box("box", 10, 10).opacity(visible ? 1.0 : 0.0).animation(
            reduceMotion ? std::nullopt : std::optional(Animation::easeOut(0.12)), key);
    });
    // The reader is a callable over the local flag, so changing reduceMotion later takes effect at
    // the next evaluation.
    scene.host.setEnvironment([&] {
        Environment e;
        e.reduceMotionReader = [&] { return reduceMotion; };
        return e;
    }());
    scene.settle();

    visible = false; // the keyed value does not change: no animation
    scene.refresh();
    visible = true;
    key = 1; // it does: the declared curve
    scene.refresh();
    reduceMotion = true; // read afresh at the next evaluation: no curve
    visible = false;
    key = 2;
    scene.refresh();
    // A transaction that disables animations overrides the declaration.
    reduceMotion = false;
    visible = true;
    key = 3;
    withoutAnimation([&] { scene.host.invalidate(); });
    scene.settle();

    const auto changes = scene.changesOf("box", "opacity");
    // Four toggles of visible, four changes. Only the one made when the key changed, with motion
    // allowed and no transaction in force, carries the declared curve.
    ASSERT_EQ(changes.size(), 4u);
    EXPECT_FALSE(changes[0].animation);
    EXPECT_EQ(changes[1].animation, Animation::easeOut(0.12));
    EXPECT_FALSE(changes[2].animation);
    EXPECT_FALSE(changes[3].animation);
}

TEST(AnimatableValues, LayoutFollowsAnAnimatedFrameEveryFrame)
{
    lq::Observable<double> height(76.0);
    Scene scene([&] { return box("card", 480, 10).frame(480.0, height.get(), Alignment::top()).accessibilityIdentifier("frame"); });
    // Observing the value makes the set() below re-evaluate the scene inside the spring's
    // transaction.
    scene.host.observe(height);
    withAnimation(Animation::spring(0.35, 1.0), [&] { height.set(300.0); });
    scene.settle();
    // Right after settle the frame still shows its starting height of 76.
    EXPECT_EQ(scene["frame"].height(), 76);
    scene.advance(0.1);
    const double midway = scene["frame"].height();
    EXPECT_GT(midway, 76);
    EXPECT_LT(midway, 300);
    // A second is past the spring's roughly half-second settling time, so the height has reached
    // 300.
    scene.advance(1.0);
    EXPECT_EQ(scene["frame"].height(), 300);
    const auto changes = scene.changesOf("frame", "height");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].animation, Animation::spring(0.35, 1.0));
}

TEST(Transitions, InsertedAndRemovedViewsFadeWhileTheyKeepTheirPlace)
{
    bool show = false;
    Scene scene([&] {
        return VStack(0, HorizontalAlignment::leading(),
                      {box("a", 20, 10), show ? box("b", 20, 10).id("b").transition(Transition::opacity()) : View(),
                       box("c", 20, 10)})
            .animation(Animation::easeOut(0.4), show ? 1 : 0);
    });
    EXPECT_FALSE(scene.has("b"));
    show = true;
    scene.refresh();
    auto inserted = scene.changesOf("b", "transition");
    ASSERT_EQ(inserted.size(), 1u);
    EXPECT_EQ(inserted[0].from, 0);
    EXPECT_EQ(inserted[0].to, 1);
    EXPECT_EQ(inserted[0].animation, Animation::easeOut(0.4));
    // The inserted view takes its place at once, so c moves down to 20 in the same refresh that
    // starts the fade.
    EXPECT_EQ(scene["c"].y(), 20);
    scene.advance(0.5);

    show = false;
    scene.refresh();
    // Still drawn where it was while it leaves; it takes no clicks.
    EXPECT_TRUE(scene.has("b"));
    // While b leaves, c stays below it at 20.
    EXPECT_EQ(scene["c"].y(), 20);
    scene.advance(0.2);
    EXPECT_TRUE(scene.has("b"));
    scene.advance(0.25);
    // 0.45 s after the removal, beyond the 0.4 s ease-out, b is gone and c moves up to 10.
    EXPECT_FALSE(scene.has("b"));
    EXPECT_EQ(scene["c"].y(), 10);
    const auto all = scene.changesOf("b", "transition");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].from, 1);
    EXPECT_EQ(all[1].to, 0);
}

TEST(Transitions, ALeavingViewTakesNoClicksAndCanComeBack)
{
    bool show = true;
    int clicks = 0;
    std::vector<QString> lifecycle;
    Scene scene([&] {
        return ZStack({box("under", 40, 40),
                       show ? box("button", 40, 40)
                                  .onTapGesture([&] { ++clicks; })
                                  .onDisappear([&] { lifecycle.push_back("disappear"); })
                                  .id("b")
                                  .transition(Transition::opacity())
                            : View()})
            .animation(Animation::linear(1.0), show ? 1 : 0);
    });
    show = false;
    scene.refresh();
    // onDisappear runs at the removal itself, not when the fade ends.
    EXPECT_EQ(lifecycle, std::vector<QString>{"disappear"}); // gone for its owner at once
    scene.advance(0.5);
    // Half way through the fade, a click on the button's area does not reach its tap handler.
    scene.host.click(QPointF(20, 20));
    EXPECT_EQ(clicks, 0);
    // Inserted again while leaving: it turns back from where it is, without a second copy.
    show = true;
    scene.refresh();
    const auto changes = scene.changesOf("button", "transition");
    ASSERT_EQ(changes.size(), 2u); // leaving, then back
    EXPECT_EQ(changes[0].to, 0);
    // The return starts from the opacity at that moment, about 0.5 after half of a one-second
    // linear fade.
    EXPECT_NEAR(changes[1].from, 0.5, 0.02);
    EXPECT_EQ(changes[1].to, 1);
    scene.advance(1.1);
    int copies = 0;
    // Only one view with the button's identifier remains after the return.
    for (const auto& item : scene.host.accessibilityItems()) copies += item.identifier == "button";
    EXPECT_EQ(copies, 1);
    scene.host.click(QPointF(20, 20));
    EXPECT_EQ(clicks, 1);
}

TEST(Transitions, WithoutAnimationViewsComeAndGoAtOnce)
{
    bool show = true;
    Scene scene([&] {
        return VStack({show ? box("b", 20, 10).id("b").transition(Transition::opacity()) : View(), box("c", 20, 10)});
    });
    show = false;
    scene.refresh();
    // The shown VStack has no animation declaration, so b is removed in the same refresh and no
    // transition change is recorded.
    EXPECT_FALSE(scene.has("b"));
    EXPECT_TRUE(scene.changesOf("b", "transition").empty());
}

// The branches of a state area, each with its own identity, cross by opacity in one place.
TEST(Transitions, ReplacedBranchesCrossInTheirPlace)
{
    int state = 0;
    struct Area {
        int* state;
        View body() const
        {
            // The two branches carry different ids, so switching state removes one view and
            // inserts the other instead of changing one in place.
            if (*state == 0) return box("loading", 100, 20).id("loading").transition(Transition::opacity());
            return box("content", 100, 80).id("content").transition(Transition::opacity());
        }
    };
    Scene scene([&] { return VStack(0, HorizontalAlignment::leading(), {View(Area{&state}).animation(Animation::easeOut(0.4), std::uint64_t(state)), box("bar", 100, 5)}); });
    state = 1;
    scene.refresh();
    ASSERT_TRUE(scene.has("loading"));
    ASSERT_TRUE(scene.has("content"));
    EXPECT_EQ(scene["loading"].topLeft(), scene["content"].topLeft()); // overlaid, not stacked
    // The bar follows the 80-high content with no spacing, so the entering branch alone sizes the
    // place.
    EXPECT_EQ(scene["bar"].y(), 80);                                    // the new branch sizes the place
    scene.advance(0.45);
    // After 0.45 s, past the 0.4 s ease-out, the leaving branch is gone.
    EXPECT_FALSE(scene.has("loading"));
}

TEST(Transitions, ScaleAndOpacityCombineAboutTheirAnchor)
{
    bool show = false;
    Scene scene([&] {
        return ZStack(Alignment::topLeading(),
                      {View(Color::clear()).frame(100.0, 100.0),
                       show ? box("card", 100, 100).id("card").transition(
                                  Transition::scale(0.5, UnitPoint::topLeading()).combined(Transition::opacity()))
                            : View()});
    });
    show = true;
    // There is no animation declaration here, so the insertion is animated by invalidating inside
    // a linear transaction.
    withAnimation(Animation::linear(1.0), [&] { scene.host.invalidate(); });
    scene.settle();
    scene.advance(0.5);
    // Half way: 75 % of the size, pinned to the top-leading corner, half opaque.
    const QImage image = scene.host.render(Qt::white);
    // At half time the scale is 0.5 + 0.5 × 0.5 = 0.75, so the card covers 75 × 75 from the
    // top-left corner: (70, 70) is inside it and (80, 80) is not.
    EXPECT_LT(image.pixelColor(70, 70).red(), 255);
    EXPECT_EQ(image.pixelColor(80, 80), QColor(Qt::white));
    // The box draws grey 128, as the rest check in the change effect test shows. At half opacity
    // over white that gives 255 - 0.5 × 127 ≈ 191.5.
    EXPECT_NEAR(image.pixelColor(10, 10).red(), 255 - 0.5 * (255 - 128), 3);
}

TEST(Timelines, TickAtTheirMinimumIntervalWhilePresentAndUnpaused)
{
    bool present = true;
    bool paused = false;
    int ticks = 0;
    Scene scene([&] {
        if (!present) return View(Color::clear());
        return TimelineView(1.0 / 30, paused, [&](const TimelineContext& t) {
            return View(Color::clear()).onChange(t.date, [&] { ++ticks; });
        });
    });
    // The extra 1e-6 lets the tick due at exactly one second count, so 1 / (1/30) = 30 ticks.
    scene.advance(1.0 + 1e-6);
    EXPECT_EQ(ticks, 30);
    paused = true;
    scene.refresh();
    scene.advance(1.0);
    EXPECT_EQ(ticks, 30);
    // Resumed: the date moves on at once, then once per interval.
    paused = false;
    scene.refresh();
    scene.advance(0.5 + 1e-6);
    // On resume there is one tick at once, then 15 in half a second: 30 + 1 + 15 = 46.
    EXPECT_EQ(ticks, 46);
    // Gone from the tree: no more ticks, and the host stops evaluating.
    present = false;
    scene.refresh();
    const int evaluations = scene.host.evaluationCount();
    scene.advance(1.0);
    EXPECT_EQ(ticks, 46);
    // Once the timeline leaves the tree, advancing time causes no further evaluations.
    EXPECT_EQ(scene.host.evaluationCount(), evaluations);
}

TEST(Timelines, KeepTheirIntervalWhileAnimationsRunFaster)
{
    Levels::Handles h;
    int ticks = 0;
    Scene scene([&] {
        return VStack({View(Levels{&h}), TimelineView(1.0 / 30, false, [&](const TimelineContext& t) {
                           return View(Color::clear()).onChange(t.time.seconds, [&] { ++ticks; });
                       })});
    });
    withAnimation(Animation::linear(1.0), [&] { h.a->set(1); });
    scene.settle();
    const std::size_t framesBefore = h.drawn.size();
    scene.advance(1.0 + 1e-6);
    // The animation gives at least 60 new frames in the second, while the timeline keyed on its
    // seconds still counts only 30.
    EXPECT_GE(h.drawn.size() - framesBefore, 60u); // the animation draws every frame
    EXPECT_EQ(ticks, 30);
}

TEST(ChangeEffects, PlayOncePerChangeOfTheirTrigger)
{
    int counter = 0;
    Scene scene([&] { return box("column", 100, 40).changeEffect(ChangeEffect::shine(), std::uint64_t(counter)); });
    // The trigger's first value is only recorded and plays no effect.
    EXPECT_TRUE(scene.changesOf("column", "effect").empty()); // the first value plays nothing
    counter = 1;
    scene.refresh();
    const auto played = scene.changesOf("column", "effect");
    ASSERT_EQ(played.size(), 1u);
    // The shine's curve is a 0.8 s ease-in-out, so at 0.4 s it is half way and by 0.85 s it has
    // ended.
    EXPECT_EQ(played[0].animation, Animation::easeInOut(0.8));
    EXPECT_TRUE(scene.host.isAnimating());
    scene.advance(0.4);
    const QImage mid = scene.host.render(Qt::white);
    scene.advance(0.45);
    EXPECT_FALSE(scene.host.isAnimating());
    // Midway the band brightens part of the column; at rest it is the plain grey box.
    const QImage rest = scene.host.render(Qt::white);
    int brighter = 0;
    // Counts the pixels along the middle row that are brighter in the midway image than at rest.
    for (int x = 0; x < 100; ++x) brighter += mid.pixelColor(x, 20).red() > rest.pixelColor(x, 20).red();
    EXPECT_GT(brighter, 5);
    EXPECT_EQ(rest.pixelColor(50, 20), QColor(128, 128, 128));
}

TEST(ChangeEffects, AShineOverATallViewDrawsInAShortDeviceWhatTheWholeDrawingShows)
{
    // Stripes, so that a layer put a row off shows.
    int counter = 0;
    Scene scene([&] {
        std::vector<View> rows;
        // Alternating grey stripes 10 high, 40 of them, give a 400-high view.
        for (int i = 0; i < 40; ++i) rows.push_back(Rectangle().fill(Color::gray(i % 2 ? 0.3 : 0.6)).frame(100, 10));
        return VStack(0, HorizontalAlignment::leading(), std::move(rows))
            .changeEffect(ChangeEffect::shine(), std::uint64_t(counter));
    });
    counter = 1;
    scene.refresh();
    scene.advance(0.4);
    const QImage whole = scene.host.render(Qt::white);
    ASSERT_EQ(whole.height(), 400);
    // The device shows 120 rows of the view from `top` down; only those are worth a layer.
    for (const int top : {0, 150, 280}) {
        QImage shown(100, 120, QImage::Format_ARGB32_Premultiplied);
        shown.fill(Qt::white);
        QPainter p(&shown);
        // Shifting the painter up by top paints the view into a 120-high image, as a device
        // showing only those rows would. The result must match the same rows cut from the full
        // render.
        p.translate(0, -top);
        scene.host.paint(p);
        p.end();
        EXPECT_EQ(shown, whole.copy(0, top, 100, 120)) << "rows from " << top;
    }
}

TEST(ChangeEffects, ABurstThrowsSymbolsAroundTheViewAndLeavesNothingBehind)
{
    int counter = 0;
    QString symbol = QStringLiteral("sparkle");
    Scene scene([&] {
        return box("mark", 10, 10)
            .changeEffect(ChangeEffect::burst(symbol, Color::sRGB(0, 0.8, 0)), std::uint64_t(counter))
            .frame(100, 100);
    });
    const QRectF mark = scene["mark"];
    // Green pixels outside the view itself.
    const auto flying = [&] {
        const QImage image = scene.host.render(Qt::white);
        int green = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // A pixel counts when it lies outside the mark and its green exceeds both red and
                // blue by more than 60.
                green += !mark.contains(x + 0.5, y + 0.5) && c.green() > c.red() + 60 && c.green() > c.blue() + 60;
            }
        return green;
    };
    counter = 1;
    scene.refresh();
    ASSERT_EQ(scene.changesOf("mark", "effect").size(), 1u);
    scene.advance(0.3);
    EXPECT_GT(flying(), 20);
    scene.advance(1);
    EXPECT_FALSE(scene.host.isAnimating());
    // Once the effect ends, no green is left outside the mark, and the mark itself draws plain
    // grey again.
    EXPECT_EQ(flying(), 0);
    EXPECT_EQ(scene.host.render(Qt::white).pixelColor(mark.center().toPoint()), QColor(128, 128, 128));

    // A symbol the catalogue lacks plays without drawing anything.
    symbol = QStringLiteral("no.such.symbol");
    counter = 2;
    scene.refresh();
    scene.advance(0.3);
    // The change is still recorded with an unknown symbol, but nothing green is drawn.
    EXPECT_EQ(scene.changesOf("mark", "effect").size(), 2u);
    EXPECT_EQ(flying(), 0);
}

TEST(MotionSettings, ReadAfreshAtEveryDecision)
{
    bool reduce = false, lowPower = false;
    Environment e;
    e.reduceMotionReader = [&] { return reduce; };
    e.lowPowerModeReader = [&] { return lowPower; };
    // The copy calls the readers at each call, so changes made after it is taken still show.
    const MotionSettings motion = e.motion(); // a copy held by a callback
    EXPECT_TRUE(motion.motionAllowed());
    lowPower = true;
    // Low power alone is enough to stop motion, without turning on reduceMotion.
    EXPECT_FALSE(motion.motionAllowed());
    EXPECT_FALSE(motion.reduceMotion());
    reduce = true;
    lowPower = false;
    EXPECT_TRUE(motion.reduceMotion());
    // Reduced motion also stops motion, even with low power off.
    EXPECT_FALSE(motion.motionAllowed());
}

} // namespace
