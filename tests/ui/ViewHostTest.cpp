/*
 * Tests how a ViewHost evaluates its root closure: per-identity view state kept across evaluations
 * and dropped when a view leaves, several model changes folded into one evaluation, evaluation
 * paced by window frames under a manual scheduler, and a content-sized window following its
 * content. Counter keeps its value in host state and shows it in its accessibility identifier, so
 * `frameOf("count-N")` finds a counter by value. Its static handle lets a test change that state
 * from outside the view.
 */
#include "UiTestSupport.h"

#include "ui/ViewHostWindow.h"

#include <QCoreApplication>
#include <QGuiApplication>

using namespace lq::ui;
using namespace lq::ui::testing;

namespace {

// A view with one state value; it reports its value through its identifier.
struct Counter {
    int step = 1;
    View body(ViewContext& ctx) const
    {
        // On the first evaluation of an identity the state starts at 100; later evaluations of the
        // same identity get the stored value back.
        auto count = ctx.state("count", 100);
        // Each Counter evaluated overwrites this, so after an update it holds the handle of the
        // last counter in tree order.
        lastState = count;
        return Text(QString::number(*count)).accessibilityIdentifier(QStringLiteral("count-%1").arg(*count));
    }
    static inline std::optional<State<int>> lastState;
};

TEST(ViewState, SurvivesReevaluationWhileTheIdentityHolds)
{
    bool showSecond = true;
    ViewHost host([&] {
        std::vector<View> rows{View(Counter{}).id("first")};
        if (showSecond) rows.push_back(View(Counter{}).id("second"));
        return VStack(std::move(rows));
    });
    host.update();
    ASSERT_TRUE(Counter::lastState);
    // The second counter is evaluated last, so the handle belongs to it.
    Counter::lastState->set(7); // the second counter's state
    // Setting the state marks the host for update on its own, with no invalidate.
    EXPECT_TRUE(host.needsUpdate());
    host.update();
    EXPECT_TRUE(host.frameOf("count-7"));
    EXPECT_TRUE(host.frameOf("count-100"));
    // One identity per counter: "first" and "second".
    EXPECT_EQ(host.states().identityCount(), 2u);

    // Gone from the tree: its state is dropped; back again, it starts afresh.
    showSecond = false;
    host.invalidate();
    host.update();
    EXPECT_EQ(host.states().identityCount(), 1u);
    showSecond = true;
    host.invalidate();
    host.update();
    // The re-added "second" starts again from 100, so no view reads 7.
    EXPECT_FALSE(host.frameOf("count-7"));
}

TEST(ViewState, ExplicitIdsKeepStateWhenSiblingsMove)
{
    std::vector<QString> order{"a", "b"};
    ViewHost host([&] {
        std::vector<View> rows;
        for (const auto& id : order) rows.push_back(View(Counter{}).id(id));
        return VStack(std::move(rows));
    });
    host.update();
    // With the order "a", "b", the last handle is "b"'s.
    Counter::lastState->set(42); // "b"
    host.update();
    order = {"b", "a"};
    host.invalidate();
    host.update();
    const auto frame42 = host.frameOf("count-42");
    const auto frame100 = host.frameOf("count-100");
    ASSERT_TRUE(frame42 && frame100);
    // After the swap, 42 follows the id "b" to the top instead of staying in the second row.
    EXPECT_LT(frame42->y(), frame100->y()); // "b" moved first and kept its value
}

TEST(ViewHostBehaviour, ReevaluatesOnModelChangesAndReportsItsSize)
{
    lq::Observable<QString> title(QStringLiteral("One"));
    ViewHost host([&] { return Text(title.get()).font(Font::system(20)); });
    host.observe(title);
    std::vector<QSizeF> reported;
    host.onSizeChange = [&](QSizeF s) { reported.push_back(s); };
    int invalidations = 0;
    host.onInvalidate = [&] { ++invalidations; };

    host.update();
    ASSERT_EQ(reported.size(), 1u);
    const QSizeF first = host.size();

    // Several changes before the next update are evaluated once.
    title.set(QStringLiteral("A much longer title"));
    title.set(QStringLiteral("A much longer title, longer still"));
    // Two sets before an update call onInvalidate once.
    EXPECT_EQ(invalidations, 1);
    const int evaluations = host.evaluationCount();
    host.update();
    EXPECT_EQ(host.evaluationCount(), evaluations + 1);
    ASSERT_EQ(reported.size(), 2u);
    // The longer title measures wider, and the size change is reported.
    EXPECT_GT(reported.back().width(), first.width());

    host.update(); // nothing changed: no evaluation
    EXPECT_EQ(host.evaluationCount(), evaluations + 1);
}

TEST(ViewHostBehaviour, WhileAWindowShowsItsFramesEvaluateTheChangesMadeBetweenThem)
{
    lq::Observable<QString> title(QStringLiteral("One"));
    lq::ManualScheduler scheduler;
    ViewHost host([&] { return Text(title.get()).accessibilityIdentifier(title.get()); });
    host.setScheduler(&scheduler);
    host.observe(title);
    int frameRequests = 0;
    host.onInvalidate = [&] { ++frameRequests; };
    scheduler.runUntilIdle();
    // From here a change waits for a window frame (an update) instead of being evaluated by the
    // scheduler.
    host.setEvaluatesOnFrames(true);
    const int evaluations = host.evaluationCount();

    // Changes that arrive apart (chunks of an answer) wait for the window's next frame.
    for (const char* text : {"Two", "Three", "Four"}) {
        title.set(QString::fromUtf8(text));
        scheduler.runUntilIdle();
        // Each change runs the scheduler and moves virtual time on by 4 ms, yet none of them is
        // evaluated.
        scheduler.advance(lq::Duration(0.004));
    }
    EXPECT_EQ(host.evaluationCount(), evaluations);
    // Only the first change asks for a frame; the later ones wait for that same frame.
    EXPECT_EQ(frameRequests, 1); // one frame asked for
    host.update(); // the frame
    EXPECT_EQ(host.evaluationCount(), evaluations + 1);
    EXPECT_TRUE(host.frameOf(QStringLiteral("Four")).has_value());

    // A window hidden with a change waiting evaluates it without a frame.
    title.set(QStringLiteral("Five"));
    // Turning frame pacing off with a change pending lets the scheduler evaluate it on its next
    // run.
    host.setEvaluatesOnFrames(false);
    scheduler.runUntilIdle();
    EXPECT_TRUE(host.frameOf(QStringLiteral("Five")).has_value());
}

TEST(ViewHostBehaviour, WindowFitsItsContentAndRepaintsAfterChanges)
{
    lq::Observable<double> width(120.0);
    // Sizing::content makes the window take the size the host lays its content out at.
    ViewHostWindow window([&] { return Rectangle().fill(Color::black()).frame(width.get(), 40.0); }, ViewHostWindow::Sizing::content);
    window.host().observe(width);
    window.show();
    window.host().update();
    EXPECT_EQ(window.size(), QSize(120, 40));
    width.set(200.0);
    // Lets the event loop run, up to 20 rounds of 50 ms, until the change to `width` has been
    // handled.
    for (int i = 0; i < 20 && window.host().needsUpdate(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    window.host().update();
    EXPECT_EQ(window.size(), QSize(200, 40));
}

} // namespace
