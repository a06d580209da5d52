/*
 * Tests scroll capture in two layers: first the static rules of ScrollingTextCapture (which reads
 * are kept, how line overlap is measured, how reads merge, when a scroll step ends the loop, the
 * timeout note), called directly on literal inputs; then whole captures on the simulated desktop,
 * where a fixture builds a focused window holding a scrolling text area, runs captureByScrolling
 * in virtual time and checks the merged text, the iteration count, the notes and that the
 * document's top line is put back. Most tests are tables of cases under SCOPED_TRACE, and desktop
 * cases terminate their application before the next case builds another.
 */
#include "CaptureTestSupport.h"
#include "platform/AccessibilityNames.h"

#include "capture/ScrollingTextCapture.h"
#include "platform/sim/SimWindowList.h"

namespace lq {
namespace {

using capturetest::CaptureTest;

QStringList numberedLines(int from, int to)
{
    QStringList lines;
    for (int i = from; i < to; ++i) lines << QStringLiteral("Line %1").arg(i);
    return lines;
}

// --- The rules of the loop and the merge -------------------------------------------------------

TEST(ScrollCaptureRules, ReadsJoinUnlessRepeatedOrOverlappingTheLastOne)
{
    const QString tenLines = numberedLines(0, 10).join(QLatin1Char('\n'));
    const auto sharing = [](int shared) { return (numberedLines(10 - shared, 10) + numberedLines(100, 110 - shared)).join(QLatin1Char('\n')); };
    struct Case {
        const char* name;
        QStringList kept;
        QString read;
        bool admitted;
    };
    // With the threshold 0.25 passed below, 0.3 is refused and 0.2 admitted; the last case shares
    // one of four lines, exactly 0.25, and is admitted, so only an overlap strictly above the
    // threshold refuses. A read equal to any kept read is refused even when it is not the last
    // one.
    const Case cases[] = {
        {"first read", {}, tenLines, true},
        {"equal to an earlier read", {tenLines, QStringLiteral("other")}, tenLines, false},
        {"shares 30 % with the last", {tenLines}, sharing(3), false},
        {"shares 20 % with the last", {tenLines}, sharing(2), true},
        {"shares 25 %: not above the threshold", {numberedLines(0, 4).join(QLatin1Char('\n'))},
         QStringLiteral("Line 0\nx\ny\nz"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScrollingTextCapture::admitsRead(c.kept, c.read, 0.25), c.admitted);
    }
}

TEST(ScrollCaptureRules, LineOverlapCountsDistinctNonEmptyLinesOverTheSmallerSet)
{
    struct Case {
        QString first;
        QString second;
        double overlap;
    };
    // Worked cases: {a,b,c,d} against {c,d} share 2 of the smaller set's 2, giving 1.0; in the
    // second the repeated b and the blank line drop out, leaving {a,b,c,d} and {d,e,f,g} sharing 1
    // of 4, giving 0.25; "\r\n" splits like "\n"; a leading space makes " a" a different line; an
    // empty or all-blank text gives 0.
    const Case cases[] = {
        {QStringLiteral("a\nb\nc\nd"), QStringLiteral("c\nd"), 1.0},
        {QStringLiteral("a\nb\nb\n\nc\nd"), QStringLiteral("d\ne\nf\ng"), 0.25},
        {QStringLiteral("a\r\nb"), QStringLiteral("b\nz"), 0.5},
        {QStringLiteral(" a"), QStringLiteral("a"), 0.0},
        {QString(), QStringLiteral("a"), 0.0},
        {QStringLiteral("\n\n"), QStringLiteral("\n"), 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first.toStdString() + " / " + c.second.toStdString());
        EXPECT_DOUBLE_EQ(ScrollingTextCapture::lineOverlap(c.first, c.second), c.overlap);
    }
}

TEST(ScrollCaptureRules, MergeKeepsEachLineOnceInReadingOrder)
{
    struct Case {
        const char* name;
        QStringList reads;
        QString merged;
    };
    const Case cases[] = {
        {"no reads", {}, QString()},
        {"one read unchanged", {QStringLiteral(" a\n\na ")}, QStringLiteral(" a\n\na ")},
        {"overlapping reads", {QStringLiteral("a\nb"), QStringLiteral("b\nc")}, QStringLiteral("a\nb\nc")},
        {"leading spaces and tabs", {QStringLiteral("a\nb"), QStringLiteral("  a\n\tb \nc")}, QStringLiteral("a\nb\nc")},
        {"blank lines dropped", {QStringLiteral("a\n\n \t\nb"), QStringLiteral("c")}, QStringLiteral("a\nb\nc")},
        {"other whitespace is part of the line", {QStringLiteral("a"), QStringLiteral("a\u00A0")}, QStringLiteral("a\na\u00A0")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScrollingTextCapture::mergeChunks(c.reads), c.merged);
    }
}

TEST(ScrollCaptureRules, StepsEndAtTheEndWithoutMovementOrWhenTheBarCannotTell)
{
    struct Case {
        const char* name;
        std::optional<double> before;
        std::optional<double> after;
        bool barScrolled;
        bool final;
    };
    // before and after are bar positions as fractions; a step from 0.95 to 0.97 goes on, one that
    // ends past 0.99 ends the loop, and a move of only 0.005 counts as no movement. Of the cases
    // with an unknown position, only the one where the bar was scrolled and just the position
    // after is unknown goes on.
    const Case cases[] = {
        {"0.95 to 0.97 goes on", 0.95, 0.97, true, false},
        {"0.97 past 0.99 ends", 0.97, 0.995, true, true},
        {"0.40 to 0.405 ends", 0.40, 0.405, true, true},
        {"0.40 to 0.55 goes on", 0.40, 0.55, true, false},
        {"unknown before, bar not taken", std::nullopt, 0.3, false, true},
        {"unknown after, bar taken", 0.2, std::nullopt, true, false},
        {"both unknown, wheel", std::nullopt, std::nullopt, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScrollingTextCapture::isFinalStep(c.before, c.after, c.barScrolled), c.final);
    }
}

TEST(ScrollCaptureRules, TimeoutNoteNamesIterationsAndWholeSeconds)
{
    struct Case {
        int iterations;
        double budget;
        QString detail;
    };
    // The budget is cut to whole seconds (7.9 gives 7s, 0.5 gives 0s) and "iteration" is singular
    // only for a count of 1.
    const Case cases[] = {
        {3, 10.0, QStringLiteral("Scroll capture timed out after 3 iterations (10s budget): the document text may be incomplete.")},
        {3, 7.9, QStringLiteral("Scroll capture timed out after 3 iterations (7s budget): the document text may be incomplete.")},
        {1, 10.0, QStringLiteral("Scroll capture timed out after 1 iteration (10s budget): the document text may be incomplete.")},
        {0, 0.5, QStringLiteral("Scroll capture timed out after 0 iterations (0s budget): the document text may be incomplete.")},
    };
    for (const auto& c : cases) EXPECT_EQ(ScrollingTextCapture::timeoutDetail(c.iterations, c.budget), c.detail);
}

// --- On the simulated desktop --------------------------------------------------------------------

class ScrollCaptureTest : public CaptureTest {
protected:
    // An application in front whose window (0, 0, 800 x 600) holds a scroll area around a document.
    SimApplication& addDocument(SimScrollSetup scroll)
    {
        // The document sits 40 points below the window's top, inside a scroll area with the same
        // frame, so its centre is (400, 320), the point the covering-window test relies on.
        SimElementSetup document;
        document.name = QStringLiteral("doc");
        document.role = AXRole::textArea;
        document.frame = QRectF(0, 40, 800, 560);
        document.scroll = std::move(scroll);
        SimElementSetup area;
        area.role = AXRole::scrollArea;
        area.frame = document.frame;
        area.children = {document};
        SimWindowSetup window;
        window.bounds = QRectF(0, 0, 800, 600);
        window.focused = true;
        window.children = {area};
        SimApplicationSetup setup;
        setup.bundleIdentifier = QStringLiteral("com.example.Reader");
        setup.windows = {window};
        SimApplication& app = desktop.addApplication(setup);
        // Activating and running the scheduler until idle lets the activation take effect before
        // the test starts a capture.
        desktop.workspace().activate(app.pid());
        scheduler.runUntilIdle();
        return app;
    }

    // 80 lines, 30 on screen, shown from line 20: each 0.15 step moves 7 or 8 lines.
    static SimScrollSetup eightyLines()
    {
        // The bar's range is 80 - 30 = 50 lines, so a step of 0.15 is 7.5 lines, landing on 7 or
        // 8.
        SimScrollSetup scroll;
        scroll.lines = numberedLines(0, 80);
        scroll.viewportLines = 30;
        scroll.topLine = 20;
        return scroll;
    }

    std::optional<ScrollCaptureResult> capture(std::int32_t pid, int maxIterations = 20, double budget = 10.0)
    {
        // The 0.25 is the overlap threshold admitsRead is tested with above; finish is given 300
        // seconds of virtual time for the task.
        auto task = scrollCapture.captureByScrolling(pid, maxIterations, budget, 0.25, true);
        auto result = finish(task, Duration(300));
        scheduler.advance(Duration(1)); // let a restoring scroll land
        return result;
    }

    int topLine(SimApplication& app) { return app.topLine(app.element(QStringLiteral("doc"))); }
    AXElement document(SimApplication& app) { return AXElement::make(app.pid(), app.element(QStringLiteral("doc"))); }

    // Built from the same desktop, scheduler and sink as the fixture, so its reads, events and
    // notes show up in what the tests inspect.
    ScrollingTextCapture scrollCapture{utilities,       desktop.workspace(), desktop.screens(), desktop.keyboardEvents(),
                                       desktop.windowList(), scheduler,     sink};
};

TEST_F(ScrollCaptureTest, DetectorPrefersSizeableWebAreasThenMoreContentByRatio)
{
    // Each element's text is `total` characters with the first `visible` of them in view, so
    // visible / total is the share on screen.
    const auto textElement = [](const QString& role, int total, int visible) {
        SimElementSetup setup;
        setup.role = role;
        setup.text = SimTextSetup{QString(total, QLatin1Char('w')), std::nullopt, text::Utf16Range{0, visible}};
        return setup;
    };
    struct Case {
        const char* name;
        std::vector<SimElementSetup> elements;
        int chosen;
        bool hasMoreContent;
    };
    // 1,975 of 2,000 (98.75 %) visible counts as nothing more to see while 1,960 (98 %) does; the
    // web area wins though the text area hides the larger share (800 of 900 against 4,000 of
    // 5,000); an element with nothing visible sorts after one with half in view.
    const Case cases[] = {
        {"1,975 of 2,000 visible", {textElement(AXRole::textArea, 2000, 1975)}, 0, false},
        {"1,960 of 2,000 visible", {textElement(AXRole::textArea, 2000, 1960)}, 0, true},
        {"web area over the larger ratio",
         {textElement(AXRole::textArea, 900, 100), textElement(AXRole::webArea, 5000, 1000)}, 1, true},
        {"nothing visible sorts last",
         {textElement(AXRole::list, 1000, 0), textElement(AXRole::table, 200, 100)}, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimWindowSetup window;
        window.focused = true;
        window.children = c.elements;
        SimApplicationSetup setup;
        setup.windows = {window};
        SimApplication& app = desktop.addApplication(setup);
        const AXElement application = desktop.accessibility().applicationElement(app.pid());
        // Detection runs through onWorker, off the test's own thread, and the chosen element is
        // compared by its index among the window's children.
        const auto info = onWorker([&] { return scrollCapture.detector().detectScrollable(application); }).value;
        ASSERT_TRUE(info);
        const auto window0 = desktop.accessibility().attribute(application, AXAttribute::windows).elements()->front();
        const auto children = desktop.accessibility().attribute(window0, AXAttribute::children).elements();
        EXPECT_EQ(info->element, children->at(c.chosen));
        EXPECT_EQ(info->hasMoreContent, c.hasMoreContent);
        // Each case's application is terminated so the next case's window is the only one.
        desktop.terminate(app.pid());
    }
}

TEST_F(ScrollCaptureTest, BarStepsAndWheelSteps)
{
    struct Case {
        const char* name;
        bool readable;
        bool wheel;
        ScrollDirection direction;
        int topLine;
    };
    // 110 lines, 10 on screen: the bar's range is 100 lines; the document starts at line 40.
    const Case cases[] = {
        {"down", true, false, ScrollDirection::down, 55},
        {"up", true, false, ScrollDirection::up, 25},
        {"top", true, false, ScrollDirection::top, 0},
        {"bottom", true, false, ScrollDirection::bottom, 100},
        {"down, value unreadable", false, false, ScrollDirection::down, 65},
        {"up, value unreadable", false, false, ScrollDirection::up, 35},
        {"wheel down", true, true, ScrollDirection::down, 45},
        {"wheel up", true, true, ScrollDirection::up, 35},
        {"wheel to the top", true, true, ScrollDirection::top, 0},
        {"wheel to the bottom", true, true, ScrollDirection::bottom, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimScrollSetup scroll;
        scroll.lines = numberedLines(0, 110);
        scroll.viewportLines = 10;
        scroll.topLine = 40;
        scroll.barValueReadable = c.readable;
        SimApplication& app = addDocument(scroll);
        const AXElement doc = document(app);
        const bool done = onWorker([&] {
                              auto& scroller = scrollCapture.scroller();
                              return c.wheel ? scroller.scrollWithWheel(doc, c.direction) : scroller.scroll(doc, c.direction);
                          }).value;
        // Running until idle lets the scroll land before the top line is read.
        scheduler.runUntilIdle();
        EXPECT_TRUE(done);
        EXPECT_EQ(topLine(app), c.topLine);
        desktop.terminate(app.pid());
    }
}

// Wheel events go to whatever window is on top under the point: only the target's own.
TEST_F(ScrollCaptureTest, NoWheelEventsWhenAnotherWindowCoversTheDocument)
{
    SimScrollSetup scroll = eightyLines();
    scroll.barWrites = SimScrollSetup::BarWrites::refuse;
    SimApplication& app = addDocument(scroll);
    SimWindowSetup panel;
    panel.bounds = QRectF(300, 250, 300, 200); // over the document's centre (400, 320)
    desktop.ownApplication().addWindow(panel);

    const auto result = capture(app.pid());

    ASSERT_TRUE(result);
    EXPECT_EQ(desktop.keyboardEvents().scrollEventsPosted(), 0);
    EXPECT_EQ(topLine(app), 20);
    EXPECT_EQ(result->content.split(QLatin1Char('\n')).first(), QStringLiteral("Line 20"));
    EXPECT_FALSE(result->capturedFromScroll);
}

TEST_F(ScrollCaptureTest, CapturesTheWholeDocumentAndRestoresTheBarThatMoved)
{
    struct Case {
        const char* name;
        bool barOnParent;
        Duration settle;
    };
    // The bar may sit on the document or on its scroll area, and scrolls may take 250 ms to
    // settle; every case must yield all 80 lines and leave the top line at 20.
    const Case cases[] = {
        {"bar on the document", false, Duration(0)},
        {"bar on the enclosing scroll area", true, Duration(0)},
        {"scrolls settle in 250 ms", false, Duration(0.25)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimScrollSetup scroll = eightyLines();
        scroll.barOnParent = c.barOnParent;
        scroll.settleTime = c.settle;
        SimApplication& app = addDocument(scroll);

        const auto result = capture(app.pid());

        ASSERT_TRUE(result);
        EXPECT_EQ(result->content, numberedLines(0, 80).join(QLatin1Char('\n')));
        EXPECT_TRUE(result->capturedFromScroll);
        EXPECT_FALSE(result->timedOut);
        EXPECT_EQ(topLine(app), 20);
        desktop.terminate(app.pid());
    }
}

TEST_F(ScrollCaptureTest, WheelOnlyDocumentIsWheeledBackToWhereItStarted)
{
    SimScrollSetup scroll = eightyLines();
    scroll.barWrites = SimScrollSetup::BarWrites::refuse;
    scroll.barValueReadable = false;
    SimApplication& app = addDocument(scroll);

    const auto result = capture(app.pid());

    ASSERT_TRUE(result);
    EXPECT_EQ(result->scrollIterations, 1);
    EXPECT_EQ(result->content.split(QLatin1Char('\n')).first(), QStringLiteral("Line 0"));
    EXPECT_EQ(topLine(app), 20);
}

TEST_F(ScrollCaptureTest, NothingMoreToSeeGivesTheBaselineRead)
{
    SimScrollSetup scroll;
    scroll.lines = numberedLines(0, 10);
    scroll.viewportLines = 30;
    SimApplication& app = addDocument(scroll);

    const auto result = capture(app.pid());

    ASSERT_TRUE(result);
    EXPECT_EQ(result->scrollIterations, 0);
    EXPECT_FALSE(result->capturedFromScroll);
    EXPECT_EQ(result->content.split(QLatin1Char('\n')).mid(0, 10), numberedLines(0, 10));
    EXPECT_EQ(desktop.keyboardEvents().scrollEventsPosted(), 0);
}

TEST_F(ScrollCaptureTest, LazilyGrowingDocumentIsCapturedWhole)
{
    SimScrollSetup scroll;
    scroll.lines = numberedLines(0, 30);
    scroll.viewportLines = 20;
    scroll.growth = SimScrollSetup::Growth{Duration(0.1), 10, QStringLiteral("Line %1"), 50, 3};
    SimApplication& app = addDocument(scroll);

    const auto result = capture(app.pid(), 100, 100.0);

    ASSERT_TRUE(result);
    EXPECT_EQ(result->content, numberedLines(0, 50).join(QLatin1Char('\n')));
    EXPECT_EQ(topLine(app), 0);
}

// A document that never ends: the iteration limit or the time budget stops the capture, and the
// user's position comes back, also when the document grew far below it (the bar's old fraction
// would land in the new lines).
TEST_F(ScrollCaptureTest, EndlessDocumentStopsAtTheLimitsAndIsRestored)
{
    struct Case {
        const char* name;
        Duration latency;
        bool timedOut;
        int userLine;
    };
    const Case cases[] = {
        {"20 iterations", Duration(0), false, 0},
        {"10 seconds", Duration(0.01), true, 0},
        {"20 iterations, read from the middle", Duration(0), false, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A recorder and a capture of its own per case keep one case's notes out of the next
        // case's count.
        CaptureLimitationRecorder caseNotes(scheduler.clock());
        ScrollingTextCapture ownCapture(utilities, desktop.workspace(), desktop.screens(), desktop.keyboardEvents(),
                                        desktop.windowList(), scheduler, CaptureNoteSink(caseNotes));
        SimScrollSetup scroll;
        scroll.lines = numberedLines(0, 40);
        scroll.viewportLines = 20;
        // Loads of 60 lines: smaller ones make a step to the end and the load behind it cancel out,
        // which reads as a step that did not move.
        scroll.growth = SimScrollSetup::Growth{Duration(0.1), 60, QStringLiteral("Line %1"), 0, 3};
        scroll.topLine = c.userLine;
        SimApplication& app = addDocument(scroll);
        app.setLatency(c.latency);
        const Instant start = scheduler.now();

        auto task = ownCapture.captureByScrolling(app.pid(), 20, 10.0, 0.25, true);
        const auto result = finish(task, Duration(300));

        ASSERT_TRUE(result);
        EXPECT_EQ(result->timedOut, c.timedOut);
        const auto notes = caseNotes.recent();
        if (c.timedOut) {
            EXPECT_LT(result->scrollIterations, 20);
            // The baseline read, the budget and the step under way when it ran out.
            EXPECT_LT((scheduler.now() - start).count(), 20.0);
            ASSERT_EQ(notes.size(), 1u);
            // The note's detail is the timeout text built from the iterations actually done and
            // the 10-second budget.
            EXPECT_EQ(notes.front().detail, ScrollingTextCapture::timeoutDetail(result->scrollIterations, 10.0));
        } else {
            EXPECT_EQ(result->scrollIterations, 20);
            EXPECT_TRUE(notes.empty());
        }
        // A second of virtual time lets the restoring scroll land before the user's line is
        // checked.
        scheduler.advance(Duration(1));
        EXPECT_EQ(topLine(app), c.userLine);
        desktop.terminate(app.pid());
    }
}

} // namespace
} // namespace lq
