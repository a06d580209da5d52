/*
 * Tests the simulated application's scrolling of a long document through accessibility and wheel
 * events. Each test builds its window with addDocument, which also stores the document and its
 * scroll area as doc and area. The tests then write the scroll bar, post wheel events through
 * wheel, or advance the manual scheduler, and check the application's top line. With 100 lines and
 * 10 on screen, the top line runs from 0 to 90, and the expected values are worked out on that
 * scale. Tests that build several windows in a loop terminate each application before the next
 * case.
 */
#include "SimTestSupport.h"
#include "platform/AccessibilityNames.h"

#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimKeyboardEvents.h"

namespace lq {
namespace {

using simtest::SimDesktopTest;

class SimScrollingTest : public SimDesktopTest {
protected:
    // A window whose scroll area shows 10 of a document's 100 lines ("Line 0" ... "Line 99").
    SimApplication& addDocument(SimScrollSetup scroll)
    {
        // Lines are added to whatever the caller's setup already holds. No caller here passes any,
        // so the document has exactly 100 lines.
        for (int i = 0; i < 100; ++i) scroll.lines << QStringLiteral("Line %1").arg(i);
        scroll.viewportLines = 10;
        SimElementSetup document;
        document.name = QStringLiteral("doc");
        document.role = AXRole::webArea;
        // The document starts 40 points below the window top, so a point at y 20 is inside the
        // window but not over the document.
        document.frame = QRectF(0, 40, 800, 560);
        document.scroll = scroll;
        SimElementSetup scrollArea;
        scrollArea.name = QStringLiteral("area");
        scrollArea.role = AXRole::scrollArea;
        scrollArea.frame = document.frame;
        scrollArea.children = {document};
        SimApplicationSetup setup;
        setup.bundleIdentifier = QStringLiteral("com.example.Reader");
        SimWindowSetup window;
        window.bounds = QRectF(0, 0, 800, 600);
        window.children = {scrollArea};
        setup.windows = {window};
        SimApplication& app = desktop.addApplication(setup);
        // Both handles are replaced on every call, so inside a loop they refer to the current
        // case's application.
        doc = AXElement::make(app.pid(), app.element(QStringLiteral("doc")));
        area = AXElement::make(app.pid(), app.element(QStringLiteral("area")));
        return app;
    }

    void wheel(QPointF at, int lines)
    {
        auto& events = desktop.keyboardEvents();
        // The event has one wheel axis carrying the given line delta. In these tests a negative
        // delta moves the top line further down the document.
        auto event = events.createScrollWheelEvent(events.createEventSource(EventSourceState::hidSystem), 1, lines);
        ASSERT_TRUE(event);
        event->location = at;
        events.post(*event, EventTapLocation::hid);
        // Draining the scheduler lets the event reach the window before the caller checks. When a
        // settle time is set, the scroll still needs later advances to land.
        scheduler.runUntilIdle();
    }

    Accessibility& ax = desktop.accessibility();
    AXElement doc;
    AXElement area;
};

TEST_F(SimScrollingTest, ExposesOnlyTheVisibleLines)
{
    SimScrollSetup scroll;
    scroll.topLine = 20;
    addDocument(scroll);

    auto children = ax.attribute(doc, AXAttribute::children).elements();
    auto visible = ax.attribute(doc, AXAttribute::visibleCharacterRange).range();
    auto total = ax.attribute(doc, AXAttribute::numberOfCharacters).integer();
    ASSERT_TRUE(children && visible && total);
    // The range covers every character of the document, yet the checks below show that only the
    // on-screen text comes back.
    auto wholeRequest = ax.parameterizedAttribute(doc, AXParameterizedAttribute::stringForRange, AXValue(text::Utf16Range{0, *total})).string();

    ASSERT_EQ(children->size(), 11u); // ten lines and the scroll bar
    EXPECT_EQ(ax.attribute(children->front(), AXAttribute::value).string(), QStringLiteral("Line 20"));
    EXPECT_EQ(ax.attribute(children->back(), AXAttribute::role).string(), AXRole::scrollBar);
    QStringList expected;
    for (int i = 20; i < 30; ++i) expected << QStringLiteral("Line %1").arg(i);
    EXPECT_EQ(wholeRequest, expected.join(QLatin1Char('\n')));
    EXPECT_EQ(visible->length, expected.join(QLatin1Char('\n')).size());
    // With 100 lines against 10 visible, the total text is well over five times the visible text.
    EXPECT_GT(*total, 5 * visible->length);
}

TEST_F(SimScrollingTest, ScrollBarWritesMoveTheDocumentAsTheApplicationAllows)
{
    struct Case {
        const char* name;
        SimScrollSetup::BarWrites writes;
        AXError expectedError;
        int expectedTopLine;
    };
    const Case cases[] = {
        {"moves", SimScrollSetup::BarWrites::move, AXError::success, 45},
        {"refuses", SimScrollSetup::BarWrites::refuse, AXError::cannotComplete, 0},
        {"ignores", SimScrollSetup::BarWrites::ignore, AXError::success, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimScrollSetup scroll;
        scroll.barWrites = c.writes;
        SimApplication& app = addDocument(scroll);
        auto bar = ax.attribute(doc, AXAttribute::verticalScrollBar).element();
        ASSERT_TRUE(bar);

        EXPECT_EQ(ax.setAttribute(*bar, AXAttribute::value, AXValue::number(0.5)), c.expectedError);
        EXPECT_EQ(app.topLine(app.element(QStringLiteral("doc"))), c.expectedTopLine);
        // The bar reads back the top line divided by 90, so it shows 0 after a refused or ignored
        // write.
        EXPECT_NEAR(*ax.attribute(*bar, AXAttribute::value).number(), c.expectedTopLine / 90.0, 1e-9);
    }
}

TEST_F(SimScrollingTest, WheelEventsOverTheDocumentScrollItByLines)
{
    struct Case {
        const char* name;
        bool wheelScrolls;
        QPointF at;
        std::vector<int> deltas;
        int expectedTopLine;
    };
    // Deltas are clamped at both ends. The steps -5, 5, 5 give 5, then 0 rather than -5. Twenty
    // steps of -5 would reach 100 but stop at 90. Points at y 20 and at x 1200 miss the document
    // and the window, so nothing moves.
    const Case cases[] = {
        {"down five lines", true, {400, 300}, {-5}, 5},
        {"down, then up past the top", true, {400, 300}, {-5, 5, 5}, 0},
        {"to the bottom", true, {400, 300}, std::vector<int>(20, -5), 90},
        {"outside the document", true, {400, 20}, {-5}, 0},
        {"outside every window", true, {1200, 300}, {-5}, 0},
        {"document ignores the wheel", false, {400, 300}, {-5}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimScrollSetup scroll;
        scroll.wheelScrolls = c.wheelScrolls;
        SimApplication& app = addDocument(scroll);
        for (int delta : c.deltas) wheel(c.at, delta);
        EXPECT_EQ(app.topLine(app.element(QStringLiteral("doc"))), c.expectedTopLine);
        desktop.terminate(app.pid()); // the next case's window takes its place
    }
}

TEST_F(SimScrollingTest, ScrollBarOnTheEnclosingScrollArea)
{
    SimScrollSetup scroll;
    scroll.barOnParent = true;
    SimApplication& app = addDocument(scroll);

    // With the bar on the parent, the document itself reports the attribute as unsupported.
    EXPECT_EQ(ax.attribute(doc, AXAttribute::verticalScrollBar).error(), AXError::attributeUnsupported);
    auto bar = ax.attribute(area, AXAttribute::verticalScrollBar).element();
    ASSERT_TRUE(bar);
    EXPECT_EQ(ax.attribute(*bar, AXAttribute::parent).element(), area);
    EXPECT_EQ(ax.setAttribute(*bar, AXAttribute::value, AXValue::number(1.0)), AXError::success);
    EXPECT_EQ(app.topLine(app.element(QStringLiteral("doc"))), 90);
}

TEST_F(SimScrollingTest, ScrollsLandAfterTheSettleTime)
{
    SimScrollSetup scroll;
    scroll.settleTime = Duration(0.25);
    SimApplication& app = addDocument(scroll);
    const auto id = app.element(QStringLiteral("doc"));
    auto bar = ax.attribute(doc, AXAttribute::verticalScrollBar).element();
    ASSERT_TRUE(bar);

    EXPECT_EQ(ax.setAttribute(*bar, AXAttribute::value, AXValue::number(0.5)), AXError::success);
    // After 0.2 s of the 0.25 s settle time, neither the top line nor the bar value has moved. By
    // 0.3 s the write has landed.
    scheduler.advance(Duration(0.2));
    EXPECT_EQ(app.topLine(id), 0);
    EXPECT_EQ(ax.attribute(*bar, AXAttribute::value).number(), 0.0);
    scheduler.advance(Duration(0.1));
    EXPECT_EQ(app.topLine(id), 45);

    // Wheel steps add up while they settle; a later scroll replaces the pending one.
    wheel({400, 300}, -5);
    wheel({400, 300}, -5);
    // Two wheel steps of -5 made within one settling period add up: 45 plus 10 gives 55.
    scheduler.advance(Duration(0.3));
    EXPECT_EQ(app.topLine(id), 55);
    ax.setAttribute(*bar, AXAttribute::value, AXValue::number(0.0));
    scheduler.advance(Duration(0.1));
    ax.setAttribute(*bar, AXAttribute::value, AXValue::number(1.0));
    scheduler.advance(Duration(0.2)); // the first write's time: replaced, it does nothing
    EXPECT_EQ(app.topLine(id), 55);
    // Now 0.3 s have passed since the write of 1.0, which is beyond its 0.25 s settle time, so the
    // document reaches the last top line.
    scheduler.advance(Duration(0.1));
    EXPECT_EQ(app.topLine(id), 90);
}

TEST_F(SimScrollingTest, GrowingDocumentLoadsLinesWhenTheViewNearsItsEnd)
{
    struct Case {
        const char* name;
        int maxLines;
        const char* secondLoadEnd;
        const char* thirdLoadEnd;
    };
    // The first case caps the document at 130 lines, so the second load brings only 10 lines and a
    // third brings none. With a limit of 0, each load adds 20 more lines.
    const Case cases[] = {{"up to a maximum", 130, "More 129", "More 129"}, {"without end", 0, "More 139", "More 159"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimScrollSetup scroll;
        // As this test observes it, a load lands between 0.05 s and 0.15 s after the view reaches
        // the end. Each load appends 20 lines named by their index, starting at "More 100".
        scroll.growth = SimScrollSetup::Growth{Duration(0.1), 20, QStringLiteral("More %1"), c.maxLines, 5};
        SimApplication& app = addDocument(scroll); // 100 lines, 10 on screen
        auto bar = ax.attribute(doc, AXAttribute::verticalScrollBar).element();
        ASSERT_TRUE(bar);
        // Each call scrolls to the bottom again, which brings the view near the new end and starts
        // the next load. Child 9 is the last of the ten visible lines, because child 10 is the
        // scroll bar.
        const auto lastLineAtTheBottom = [&] {
            ax.setAttribute(*bar, AXAttribute::value, AXValue::number(1.0));
            return ax.attribute(ax.attribute(doc, AXAttribute::children).elements()->at(9), AXAttribute::value).string();
        };
        const auto characters = ax.attribute(doc, AXAttribute::numberOfCharacters).integer();

        scheduler.advance(Duration(1));
        EXPECT_EQ(ax.attribute(doc, AXAttribute::numberOfCharacters).integer(), characters); // the top is far from the end
        EXPECT_EQ(lastLineAtTheBottom(), QStringLiteral("Line 99"));
        scheduler.advance(Duration(0.05));
        EXPECT_EQ(lastLineAtTheBottom(), QStringLiteral("Line 99"));
        scheduler.advance(Duration(0.1));
        // The first load has appended lines "More 100" to "More 119", so the document now has 120
        // lines.
        EXPECT_EQ(lastLineAtTheBottom(), QStringLiteral("More 119"));
        scheduler.advance(Duration(0.15));
        EXPECT_EQ(lastLineAtTheBottom(), QString::fromLatin1(c.secondLoadEnd));
        scheduler.advance(Duration(0.15));
        EXPECT_EQ(lastLineAtTheBottom(), QString::fromLatin1(c.thirdLoadEnd));
        desktop.terminate(app.pid());
    }
}

} // namespace
} // namespace lq
