/*
 * Checks the simulated accessibility layer on the behaviours its callers depend on: answer times
 * and time-outs, enhancement writes that enrich stub trees, which routes reveal a selection,
 * UTF-16 ranges, applications quitting mid-walk, message counts per process, refusal without
 * trust, mistyped values and text-layout bounds. Each test builds applications with textArea and
 * appWithWindow and adds them to the fixture's simulated desktop. It then addresses elements by
 * process id plus the id looked up by name. Reads whose cost matters run through onWorker, which
 * hands back the value together with the time the call took. One test also calls from the main
 * thread on purpose.
 */
#include "SimTestSupport.h"
#include "platform/AccessibilityNames.h"

#include "base/Text.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimPermissions.h"
#include "platform/sim/SimWindowList.h"
#include "platform/sim/SimWorkspace.h"
#include "support/SimElements.h"

namespace lq {
namespace {

using testing::staticText;

using simtest::SimDesktopTest;

// Builds a focused text-area setup. Its frame stays unset unless one is passed, and only the
// bounds-for-range test passes one.
SimElementSetup textArea(const QString& name, SimTextSetup text, std::optional<QRectF> frame = std::nullopt)
{
    SimElementSetup setup;
    setup.name = name;
    setup.role = AXRole::textArea;
    setup.text = std::move(text);
    setup.frame = frame;
    setup.focused = true;
    return setup;
}

// Builds one focused window named "window" and titled "Document" that holds the given children.
// The application's name is the last dot-separated part of the bundle, so "com.example.Editor"
// gives "Editor". Tests later look the window up by the name "window".
SimApplicationSetup appWithWindow(const QString& bundle, std::vector<SimElementSetup> children)
{
    SimApplicationSetup setup;
    setup.bundleIdentifier = bundle;
    setup.name = bundle.section(QLatin1Char('.'), -1);
    SimWindowSetup window;
    window.name = QStringLiteral("window");
    window.title = QStringLiteral("Document");
    window.focused = true;
    window.children = std::move(children);
    setup.windows.push_back(std::move(window));
    return setup;
}

// ax is bound to the fixture desktop's accessibility, so it sees only applications added to that
// desktop. A test that builds its own desktop must use that desktop's accessibility instead.
class SimAccessibilityTest : public SimDesktopTest {
protected:
    Accessibility& ax = desktop.accessibility();
};

// What one message costs and how it ends, by the application's answer time and the time-outs set.
TEST_F(SimAccessibilityTest, MessagesCostTheTargetsLatencyOrTheTimeOutInForce)
{
    // A time-out of zero means none is set. expectedSeconds is the time the single role read
    // should take, and answers tells whether that read returns the application role.
    struct Case {
        const char* name;
        double latency;
        bool hung;
        double elementTimeout;
        double processWideTimeout;
        double expectedSeconds;
        bool answers;
    };
    // The hung cases show the order of precedence: the platform's 6 s applies when nothing is set,
    // a process-wide time-out replaces it, and an element's own time-out beats both. A latency of
    // 2 s against a 0.25 s time-out fails at 0.25.
    const Case cases[] = {
        {"answers after its latency", 0.05, false, 0, 0, 0.05, true},
        {"answers at once", 0, false, 0, 0, 0, true},
        {"hung: the platform's 6 s", 0, true, 0, 0, 6.0, false},
        {"hung: the process-wide time-out", 0, true, 0, 1.0, 1.0, false},
        {"hung: the element's own time-out wins", 0, true, 0.25, 1.0, 0.25, false},
        {"slower than the time-out fails at the time-out", 2.0, false, 0.25, 0, 0.25, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh desktop per case keeps time-outs set in one case from reaching the next. It runs
        // on the fixture's scheduler, which onWorker measures against.
        SimDesktop local(scheduler);
        SimApplicationSetup setup = appWithWindow(QStringLiteral("com.example.Slow"), {});
        setup.latency = Duration(c.latency);
        setup.hung = c.hung;
        const auto pid = local.addApplication(setup).pid();
        auto& localAx = local.accessibility();
        // A time-out set on the system-wide element applies to every element of the process. One
        // set on the application element applies only to that reference.
        if (c.processWideTimeout > 0) localAx.setMessagingTimeout(localAx.systemWideElement(), c.processWideTimeout);
        const AXElement app = localAx.applicationElement(pid);
        if (c.elementTimeout > 0) localAx.setMessagingTimeout(app, c.elementTimeout);

        auto read = onWorker([&] { return localAx.attribute(app, AXAttribute::role); });

        EXPECT_NEAR(read.elapsed.count(), c.expectedSeconds, 1e-9);
        if (c.answers) {
            EXPECT_EQ(read.value.string(), AXRole::application);
        } else {
            // Both a hung application and one slower than the time-out end in cannotComplete
            // instead of a value.
            EXPECT_EQ(read.value.error(), AXError::cannotComplete);
        }
    }
}

// quick and plain compare equal, yet only quick waits 0.25 s and plain waits the platform's 6 s.
// So the time-out travels with the reference the setter was given, not with the element both refer
// to.
TEST_F(SimAccessibilityTest, TimeOutBelongsToTheReferenceNotToTheElement)
{
    SimApplicationSetup setup = appWithWindow(QStringLiteral("com.example.Hung"), {});
    setup.hung = true;
    const auto pid = desktop.addApplication(setup).pid();
    const AXElement quick = ax.applicationElement(pid);
    ax.setMessagingTimeout(quick, 0.25);
    const AXElement plain = ax.applicationElement(pid);

    EXPECT_EQ(quick, plain); // the same element, as the platform compares them
    EXPECT_NEAR(onWorker([&] { return ax.attribute(quick, AXAttribute::role); }).elapsed.count(), 0.25, 1e-9);
    EXPECT_NEAR(onWorker([&] { return ax.attribute(plain, AXAttribute::role); }).elapsed.count(), 6.0, 1e-9);
}

// Chromium and Electron trees are stubs until their enhancement attribute is written.
TEST_F(SimAccessibilityTest, StubTreeBecomesRichOnlyAfterTheEnhancementWrite)
{
    struct Case {
        const char* name;
        QString attribute;
        bool refuses;
        AXError expectedWrite;
        bool richAfter;
    };
    // A refusing application's write fails with cannotComplete, and its tree stays a stub.
    const Case cases[] = {
        {"Chromium", AXAttribute::enhancedUserInterface, false, AXError::success, true},
        {"Electron", AXAttribute::manualAccessibility, false, AXError::success, true},
        {"refusing application", AXAttribute::enhancedUserInterface, true, AXError::cannotComplete, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimElementSetup page;
        page.role = AXRole::webArea;
        // enhancedOnly hides the page until the application is enhanced, so the group reports no
        // children before the write.
        page.enhancedOnly = true;
        page.children = {staticText(QStringLiteral("Release notes for version 4.2"))};
        SimElementSetup group;
        group.name = QStringLiteral("group");
        group.children = {page};
        SimApplicationSetup setup = appWithWindow(QStringLiteral("com.example.Chromium"), {group});
        setup.enhancementAttributes = {c.attribute};
        setup.refusesEnhancementWrites = c.refuses;
        SimApplication& app = desktop.addApplication(setup);
        const AXElement groupElement = AXElement::make(app.pid(), app.element(QStringLiteral("group")));
        const AXElement appElement = ax.applicationElement(app.pid());

        // The order matters: children before the write, the write itself, children after, then
        // reading the attribute back. A stub read after the write would wrongly fail the rich
        // cases.
        auto before = onWorker([&] { return ax.attribute(groupElement, AXAttribute::children).elements(); }).value;
        auto write = onWorker([&] { return ax.setAttribute(appElement, c.attribute, AXValue::boolean(true)); }).value;
        auto after = onWorker([&] { return ax.attribute(groupElement, AXAttribute::children).elements(); }).value;
        auto state = onWorker([&] { return ax.attribute(appElement, c.attribute).boolean(); }).value;

        ASSERT_TRUE(before && after);
        EXPECT_TRUE(before->empty());
        EXPECT_EQ(write, c.expectedWrite);
        EXPECT_EQ(after->size(), c.richAfter ? 1u : 0u);
        // The attribute reads back true only once the tree is rich; after a refused write it has
        // no boolean at all.
        EXPECT_EQ(state, c.richAfter ? std::optional<bool>(true) : std::nullopt);
        // The write is counted once even when the application refuses it.
        EXPECT_EQ(app.writeCount(c.attribute), 1);
        EXPECT_EQ(app.isEnhanced(), c.richAfter);
    }
}

// Which reads reveal a selection depends on the routes the application exposes.
TEST_F(SimAccessibilityTest, SelectionIsReadableOnlyThroughTheExposedRoutes)
{
    using namespace SimTextExposure;
    struct Case {
        const char* name;
        unsigned exposure;
        bool bySelectedText;
        bool byValueAndRange;
        bool byTextMarkers;
        bool byAttributedRange;
    };
    // exposure is a bit mask of routes. "Attributed range only" exposes selectedTextRange together
    // with attributedString, so the range is readable but the value is not, and the
    // value-and-range route fails while the attributed route works.
    const Case cases[] = {
        {"every route", all, true, true, true, true},
        {"text markers only", textMarkers, false, false, true, false},
        {"attributed range only", selectedTextRange | attributedString, false, false, false, true},
    };
    const QString value = QStringLiteral("The quick brown fox");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // In "The quick brown fox" the range starting at 4 with length 5 is "quick".
        SimTextSetup text{value, text::Utf16Range{4, 5}, std::nullopt, c.exposure};
        SimApplication& app = desktop.addApplication(appWithWindow(QStringLiteral("com.example.Editor"), {textArea("field", text)}));
        const AXElement field = AXElement::make(app.pid(), app.element(QStringLiteral("field")));

        auto reads = onWorker([&] {
            struct {
                std::optional<QString> selectedText, value, markerText, attributed;
                std::optional<text::Utf16Range> range;
            } r;
            r.selectedText = ax.attribute(field, AXAttribute::selectedText).string();
            r.value = ax.attribute(field, AXAttribute::value).string();
            r.range = ax.attribute(field, AXAttribute::selectedTextRange).range();
            // The marker route is tried only when the selected text-marker range gives a value, so
            // an application without markers leaves markerText empty.
            if (auto marker = ax.attribute(field, AXAttribute::selectedTextMarkerRange).value())
                r.markerText = ax.parameterizedAttribute(field, AXParameterizedAttribute::stringForTextMarkerRange, *marker).string();
            // The attributed string is asked for the selected range itself, so it needs the range
            // route to have answered.
            if (r.range) {
                if (auto a = ax.parameterizedAttribute(field, AXParameterizedAttribute::attributedStringForRange, AXValue(*r.range)).attributedString())
                    r.attributed = a->string;
            }
            return r;
        }).value;

        const auto quick = std::optional<QString>(QStringLiteral("quick"));
        EXPECT_EQ(reads.selectedText, c.bySelectedText ? quick : std::nullopt);
        // The value-and-range route counts only when both reads return something.
        EXPECT_EQ(reads.value && reads.range, c.byValueAndRange);
        EXPECT_EQ(reads.markerText, c.byTextMarkers ? quick : std::nullopt);
        EXPECT_EQ(reads.attributed, c.byAttributedRange ? quick : std::nullopt);
    }
}

TEST_F(SimAccessibilityTest, RangesAreUtf16UnitsWhereCharactersAndCodePointsDiffer)
{
    // "é" as e + U+0301, a family emoji of five code points, and a CRLF line break.
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    // "Cafe" plus the combining accent takes 5 units and the space one more, so the family starts
    // at offset 6.
    const QString value = QStringLiteral("Cafe\u0301 ") + family + QStringLiteral(" ok\r\nnext line");
    SimApplication& app = desktop.addApplication(appWithWindow(QStringLiteral("com.example.Notes"), {textArea("note", {value})}));
    const SimElementId id = app.element(QStringLiteral("note"));
    // selectText selects the family by its text; the reads below are meaningless if it fails.
    ASSERT_TRUE(app.selectText(id, family));
    const AXElement note = AXElement::make(app.pid(), id);

    auto read = onWorker([&] {
        auto range = ax.attribute(note, AXAttribute::selectedTextRange).range();
        auto count = ax.attribute(note, AXAttribute::numberOfCharacters).integer();
        auto part = range ? ax.parameterizedAttribute(note, AXParameterizedAttribute::stringForRange, AXValue(*range)).string() : std::nullopt;
        return std::tuple(range, count, part);
    }).value;

    const auto& [range, count, part] = read;
    EXPECT_EQ(range, (text::Utf16Range{6, 8})); // 5 code points, 8 UTF-16 units, 1 character
    // numberOfCharacters counts UTF-16 units, the same as QString::size, not user-perceived
    // characters.
    EXPECT_EQ(count, value.size());
    EXPECT_EQ(part, family);
    EXPECT_EQ(text::characterCount(*part), 1);
    EXPECT_EQ(text::characterCount(value), 19); // "\r\n" and "é" count once each
}

TEST_F(SimAccessibilityTest, ApplicationThatQuitsMidWalkInvalidatesItsElements)
{
    SimApplication& app = desktop.addApplication(
        appWithWindow(QStringLiteral("com.example.Quitter"), {staticText("one"), staticText("two"), staticText("three")}));
    // Activated first so the check below shows that quitting also clears the frontmost
    // application.
    desktop.workspace().activate(app.pid());
    // The application answers two calls and then quits. The children read and the first child's
    // value succeed, and the second and third children give invalidUIElement.
    app.quitAfterCalls(2);
    const AXElement window = AXElement::make(app.pid(), app.element(QStringLiteral("window")));

    auto walk = onWorker([&] {
        std::vector<AXError> errors;
        auto children = ax.attribute(window, AXAttribute::children);
        errors.push_back(children.error());
        for (const auto& child : children.elements().value_or(std::vector<AXElement>{}))
            errors.push_back(ax.attribute(child, AXAttribute::value).error());
        return errors;
    }).value;

    EXPECT_EQ(walk, (std::vector<AXError>{AXError::success, AXError::success, AXError::invalidUIElement,
                                          AXError::invalidUIElement}));
    EXPECT_FALSE(app.isRunning());
    EXPECT_FALSE(desktop.workspace().runningApplication(app.pid()));
    EXPECT_FALSE(desktop.workspace().frontmostApplication());
    // Among on-screen windows, none may still belong to the quit process.
    const auto windows = desktop.windowList().copyWindowInfo(WindowListOption::onScreenOnly).value_or(QVariantList{});
    for (const auto& entry : windows)
        EXPECT_NE(entry.toMap().value(WindowInfoKey::ownerPID).toInt(), app.pid());
}

// The editor gets three title reads and the browser one enhancement write.
TEST_F(SimAccessibilityTest, CountsMessagesPerProcess)
{
    SimApplication& editor = desktop.addApplication(appWithWindow(QStringLiteral("com.example.Editor"), {}));
    SimApplication& browser = desktop.addApplication(appWithWindow(QStringLiteral("com.example.Browser"), {}));
    // The browser is frontmost, so the system-wide focused-application read has an application to
    // name. Its count of 1 still shows that read is not charged to it.
    desktop.workspace().activate(browser.pid());

    onWorker([&] {
        for (int i = 0; i < 3; ++i) ax.attribute(ax.applicationElement(editor.pid()), AXAttribute::title);
        ax.setAttribute(ax.applicationElement(browser.pid()), AXAttribute::enhancedUserInterface, AXValue::boolean(true));
        ax.attribute(ax.systemWideElement(), AXAttribute::focusedApplication); // answered by the system
        return 0;
    });

    EXPECT_EQ(editor.accessibilityCallCount(), 3);
    EXPECT_EQ(browser.accessibilityCallCount(), 1);
    EXPECT_EQ(browser.writeCount(AXAttribute::enhancedUserInterface), 1);
}

TEST_F(SimAccessibilityTest, WalksAHundredThousandElements)
{
    SimElementSetup page;
    page.name = QStringLiteral("page");
    page.role = AXRole::webArea;
    SimElementSetup row = staticText(QStringLiteral("row"));
    // repeat expands the one row setup into 100000 sibling elements.
    row.repeat = 100000;
    page.children = {row};
    SimApplication& app = desktop.addApplication(appWithWindow(QStringLiteral("com.example.Big"), {page}));
    const AXElement pageElement = AXElement::make(app.pid(), app.element(QStringLiteral("page")));

    auto walked = onWorker([&] {
        int values = 0;
        for (const auto& child : ax.attribute(pageElement, AXAttribute::children).elements().value_or(std::vector<AXElement>{}))
            values += ax.attribute(child, AXAttribute::value).string() == QStringLiteral("row");
        return values;
    }).value;

    EXPECT_EQ(walked, 100000);
    // 100001 is one children read plus one value read per row.
    EXPECT_EQ(app.accessibilityCallCount(), 100001);
}

TEST_F(SimAccessibilityTest, FollowsTheFrontmostApplicationAndItsFocus)
{
    SimApplication& editor = desktop.addApplication(
        appWithWindow(QStringLiteral("com.example.Editor"), {textArea("body", {QStringLiteral("text")})}));
    desktop.addApplication(appWithWindow(QStringLiteral("com.example.Other"), {}));

    // No application has been activated yet, so nothing has focus.
    EXPECT_FALSE(ax.focusedApplication());
    desktop.workspace().activate(editor.pid());
    auto focused = onWorker([&] {
        // The system-wide focused element is the editor's text area, because textArea marks it
        // focused inside the focused window.
        return std::pair(ax.focusedApplication(), ax.attribute(ax.systemWideElement(), AXAttribute::focusedUIElement).element());
    }).value;

    ASSERT_TRUE(focused.first && focused.second);
    EXPECT_EQ(ax.processIdentifier(*focused.first), editor.pid());
    EXPECT_EQ(*focused.second, AXElement::make(editor.pid(), editor.element(QStringLiteral("body"))));
    // The system-wide element belongs to no process.
    EXPECT_FALSE(ax.processIdentifier(ax.systemWideElement()));
}

TEST_F(SimAccessibilityTest, WithoutTrustEveryMessageIsRefusedAndThePromptIsCounted)
{
    SimApplication& app = desktop.addApplication(appWithWindow(QStringLiteral("com.example.Editor"), {}));
    // With the accessibility permission withdrawn, messages are refused with apiDisabled before
    // reaching the application. That is why its call count stays 0.
    desktop.permissions().setGranted(SimPermission::accessibility, false);

    EXPECT_EQ(ax.attribute(ax.applicationElement(app.pid()), AXAttribute::role).error(), AXError::apiDisabled);
    EXPECT_FALSE(ax.isProcessTrustedWithOptions(true));
    // Asking with the prompt option counts one prompt and still reports the process as untrusted.
    EXPECT_EQ(desktop.permissions().promptCount(SimPermission::accessibility), 1);
    EXPECT_EQ(app.accessibilityCallCount(), 0);
}

TEST_F(SimAccessibilityTest, ReportsMissingAndMistypedValuesAsAbsent)
{
    SimElementSetup odd;
    odd.name = QStringLiteral("odd");
    // The title is stored as a number, so the read succeeds but string() gives nothing and
    // integer() gives 42.
    odd.attributes = {{AXAttribute::title, AXValue::number(42)},
                      {AXAttribute::url, AXValue(AXURL{QStringLiteral("https://example.com/a")})}};
    SimApplication& app = desktop.addApplication(appWithWindow(QStringLiteral("com.example.Odd"), {odd}));
    const AXElement element = AXElement::make(app.pid(), app.element(QStringLiteral("odd")));

    auto title = ax.attribute(element, AXAttribute::title);
    EXPECT_TRUE(title.succeeded());
    EXPECT_FALSE(title.string()); // a number where a string belongs
    EXPECT_EQ(title.integer(), 42);
    EXPECT_EQ(ax.attribute(element, AXAttribute::url).urlString(), QStringLiteral("https://example.com/a"));
    EXPECT_EQ(ax.attribute(element, AXAttribute::description).error(), AXError::attributeUnsupported);
    // The window's focused flag does not make an element focused. The application has no focused
    // element, so the read gives noValue rather than attributeUnsupported.
    EXPECT_EQ(ax.attribute(ax.applicationElement(app.pid()), AXAttribute::focusedUIElement).error(), AXError::noValue);
    // No application runs under process id 99999, so the read gives cannotComplete.
    EXPECT_EQ(ax.attribute(ax.applicationElement(99999), AXAttribute::role).error(), AXError::cannotComplete);
}

TEST_F(SimAccessibilityTest, BoundsForARangeFollowTheTextLayout)
{
    const QRectF frame(100, 200, 400, 300);
    SimApplication& app = desktop.addApplication(appWithWindow(
        QStringLiteral("com.example.Editor"), {textArea("body", {QStringLiteral("first line\r\nsecond line")}, frame)}));
    const AXElement body = AXElement::make(app.pid(), app.element(QStringLiteral("body")));

    // In "first line\r\nsecond line", "first line" is 10 units, the line break 2 and "second " 7,
    // so "line" starts at 19. Offset 40 lies past the 23 units, so that read gives
    // illegalArgument.
    auto word = ax.parameterizedAttribute(body, AXParameterizedAttribute::boundsForRange, AXValue(text::Utf16Range{19, 4})).rect();
    auto caret = ax.parameterizedAttribute(body, AXParameterizedAttribute::boundsForRange, AXValue(text::Utf16Range{0, 0})).rect();
    auto outside = ax.parameterizedAttribute(body, AXParameterizedAttribute::boundsForRange, AXValue(text::Utf16Range{40, 1}));

    ASSERT_TRUE(word && caret);
    EXPECT_EQ(word->y(), caret->y() + caret->height()); // "line" on the second line, below the caret's line
    EXPECT_GT(word->x(), frame.x());
    EXPECT_EQ(caret->width(), 0);
    EXPECT_EQ(outside.error(), AXError::illegalArgument);
}

// A slow element or a slow attribute adds its own answer time to the application's.
TEST_F(SimAccessibilityTest, ElementsAndAttributesCanBeSlowerThanTheirApplication)
{
    SimApplication& app = desktop.addApplication(
        appWithWindow(QStringLiteral("com.example.Editor"), {textArea("body", {QStringLiteral("text")})}));
    app.setLatency(Duration(0.01));
    const SimElementId body = app.element(QStringLiteral("body"));
    app.setElementLatency(body, Duration(0.2));
    app.setAttributeLatency(AXAttribute::selectedText, Duration(0.5));
    const AXElement bodyElement = AXElement::make(app.pid(), body);
    const AXElement application = ax.applicationElement(app.pid());
    struct Case {
        AXElement element;
        QString attribute;
        double cost;
    };
    // Costs add up: the application's 0.01, the element's 0.2 and the attribute's 0.5. For
    // example, selectedText on the body costs 0.01 + 0.2 + 0.5 = 0.71.
    const Case cases[] = {
        {application, AXAttribute::role, 0.01},
        {bodyElement, AXAttribute::role, 0.21},
        {application, AXAttribute::selectedText, 0.51},
        {bodyElement, AXAttribute::selectedText, 0.71},
    };
    for (const auto& c : cases) {
        const auto timed = onWorker([&] { return ax.attribute(c.element, c.attribute).error(); });
        EXPECT_NEAR(timed.elapsed.count(), c.cost, 1e-9) << c.attribute.toStdString();
    }
}

// Messages from the main thread are counted even when they cost nothing.
TEST_F(SimAccessibilityTest, FlagsMessagesSentFromTheMainThread)
{
    SimApplication& app = desktop.addApplication(SimApplicationSetup{});
    onWorker([&] { return ax.attribute(ax.applicationElement(app.pid()), AXAttribute::role).succeeded(); });
    // The call made through onWorker runs on a worker thread and is not counted.
    EXPECT_EQ(desktop.accessibility().mainThreadCallCount(), 0);
    // A call made directly from the test thread is counted as a main-thread message.
    ax.attribute(ax.applicationElement(app.pid()), AXAttribute::role);
    EXPECT_EQ(desktop.accessibility().mainThreadCallCount(), 1);
}

} // namespace
} // namespace lq
