/*
 * Checks how the accessibility selection extractor reads a selection and places it on screen,
 * against a simulated desktop running in virtual time. Fixture helpers build a focused window,
 * optionally with one text field whose exposure flags choose which text attributes it answers, and
 * run the extractor on a worker through onWorker. Two wrappers over the forwarding accessibility
 * layer rewrite bounds answers. One mimics a tree that answers before its layout; the other pins
 * every line to the first line's height. Each wrapper reaches the extractor through its own
 * AXUtilities. Static helpers for budget text, rectangle validation, window clipping, narrowness,
 * range location and whitespace are checked directly against tables of cases.
 */
#include "CaptureTestSupport.h"
#include "platform/AccessibilityNames.h"

#include "capture/AccessibilitySelectionExtractor.h"
#include "platform/ForwardingAccessibility.h"
#include "support/SimElements.h"

#include <cmath>
#include <limits>

namespace lq {
namespace {

using capturetest::CaptureTest;
using text::CharacterRange;
using text::Utf16Range;
namespace Exposure = SimTextExposure;

// Eleven UTF-16 units with "world" at offset 6, length 5; with the simulated 8-point characters
// that puts "world" at x 100 + 6 × 8 = 148, 40 points wide.
const QString kHello = QStringLiteral("Hello world");

// Every helper adds a new application and activates it, so each case in a loop reads the most
// recently added one by its pid.
class AccessibilitySelectionExtractorTest : public CaptureTest {
protected:
    using RectangleRead = std::function<std::optional<QRectF>(AccessibilitySelectionExtractor&, std::int32_t pid)>;
    /// What `read` finds in a field with "world" selected whose first `emptyAnswers` bounds come
    /// back as `empty`, and the next one as `then` when given.
    std::optional<QRectF> rectangleWithEarlyBounds(int emptyAnswers, QRectF empty, const RectangleRead& read,
                                                   std::optional<QRectF> then = std::nullopt);

    // The field sits at 100,200 600x18 in window-server space, which the rectangle tests flip
    // against the 900-point screen to y 682; `exposure` is a bit set of SimTextExposure flags
    // choosing which text attributes answer.
    SimApplication& addFieldWithExposure(const QString& value, std::optional<Utf16Range> selection, unsigned exposure)
    {
        SimElementSetup field;
        field.name = QStringLiteral("field");
        field.role = AXRole::textField;
        // Focus matters: the direct readers start at the focused element, and only without one
        // does the tree search from the application apply.
        field.focused = true;
        field.frame = QRectF(100, 200, 600, 18);
        field.text = SimTextSetup{value, selection, std::nullopt, exposure};
        return addAppWithWindowChildren({field});
    }

    SimApplication& addAppWithWindowChildren(std::vector<SimElementSetup> children)
    {
        SimWindowSetup window;
        window.name = QStringLiteral("window");
        window.focused = true;
        window.children = std::move(children);
        SimApplicationSetup setup;
        setup.bundleIdentifier = QStringLiteral("com.example.App");
        setup.windows = {window};
        SimApplication& app = desktop.addApplication(setup);
        // Activating and then running until idle lets the activation settle in virtual time before
        // any read, so the new application is the one in front.
        desktop.workspace().activate(app.pid());
        scheduler.runUntilIdle();
        return app;
    }

    // Carries lastReadSawCaretOnly beside the result, taken from the same extractor right after
    // readSelection, because the flag describes that last read.
    struct Read {
        std::optional<ExtractionResult> result;
        bool caretOnly = false;
    };
    Read read(std::optional<std::int32_t> pid = std::nullopt)
    {
        // The extractor is built and used inside the worker lambda;
        // ReadsTheFocusedElementsSelection relies on this when it expects no main-thread
        // accessibility calls.
        return onWorker([this, pid] {
                   AccessibilitySelectionExtractor extractor = selectionExtractor();
                   auto result = extractor.readSelection(pid);
                   return Read{result, extractor.lastReadSawCaretOnly()};
               })
            .value;
    }
};

// The focused element's direct readers, in order, by what the element exposes.
TEST_F(AccessibilitySelectionExtractorTest, ReadsTheFocusedElementsSelection)
{
    // Value plus selected range but no selected text, so the selection must be cut out of the
    // value by its UTF-16 range.
    const unsigned valueRange = Exposure::value | Exposure::selectedTextRange;
    struct Case {
        const char* name;
        QString value;
        std::optional<Utf16Range> selection;
        unsigned exposure;
        std::optional<ExtractionResult> expected;
        bool caretOnly = false;
    };
    // Four UTF-16 units but three characters: the emoji is a surrogate pair, so UTF-16 range 1+2
    // becomes character range 1+1, and range 1+1 cuts the pair.
    const QString thumbs = QStringLiteral("a\U0001F44Db");
    // CRLF counts as one character, so a UTF-16 range covering only the \r splits it and gives no
    // result.
    const QString crlf = QStringLiteral("a\r\nb");
    // When the value equals the selection no full text or range is reported. A caret of length 0
    // gives no result but sets caretOnly, while no selection at all leaves it false. The range
    // past the value (6 + 6 = 12 over 11 units) is refused even with text markers also exposed.
    const Case cases[] = {
        {"selected text inside its value", kHello, Utf16Range{6, 5}, Exposure::all,
         ExtractionResult{QStringLiteral("world"), kHello, CharacterRange{6, 5}}},
        {"value equal to the selection", QStringLiteral("world"), Utf16Range{0, 5}, Exposure::all,
         ExtractionResult{QStringLiteral("world"), {}, {}}},
        {"no value", kHello, Utf16Range{6, 5}, Exposure::selectedText, ExtractionResult{QStringLiteral("world"), {}, {}}},
        {"range into the value", kHello, Utf16Range{6, 5}, valueRange,
         ExtractionResult{QStringLiteral("world"), kHello, CharacterRange{6, 5}}},
        {"range over an emoji", thumbs, Utf16Range{1, 2}, valueRange,
         ExtractionResult{QStringLiteral("\U0001F44D"), thumbs, CharacterRange{1, 1}}},
        {"range cutting an emoji", thumbs, Utf16Range{1, 1}, valueRange, std::nullopt},
        {"range cutting a CRLF", crlf, Utf16Range{1, 1}, valueRange, std::nullopt},
        {"range past the value", kHello, Utf16Range{6, 6}, valueRange | Exposure::textMarkers, std::nullopt},
        {"text markers", kHello, Utf16Range{0, 5}, Exposure::textMarkers, ExtractionResult{QStringLiteral("Hello"), {}, {}}},
        {"attributed string", kHello, Utf16Range{0, 5}, Exposure::selectedTextRange | Exposure::attributedString,
         ExtractionResult{QStringLiteral("Hello"), {}, {}}},
        {"a caret", kHello, Utf16Range{6, 0}, Exposure::all, std::nullopt, true},
        {"no selection at all", kHello, std::nullopt, Exposure::all, std::nullopt, false},
    };
    // Each case adds a fresh application and reads it by pid, so earlier cases' applications
    // remain but are not read.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimApplication& app = addFieldWithExposure(c.value, c.selection, c.exposure);
        const Read result = read(app.pid());
        EXPECT_EQ(result.result, c.expected);
        EXPECT_EQ(result.caretOnly, c.caretOnly);
    }
    // Counted over all cases together: every read went through the worker, none through the main
    // thread.
    EXPECT_EQ(desktop.accessibility().mainThreadCallCount(), 0);
}

// A page that is a viewer around a document of its own (a PDF's pages beside the viewer's
// toolbar) gives that document's text around the selection, with the selection found in it,
// whichever way the selection itself is read.
TEST_F(AccessibilitySelectionExtractorTest, AViewersSelectionLiesInTheDocumentItShows)
{
    // "Notes by the river.\n" is 20 units, so "The heron" lies at 20 in the document, while in the
    // viewer's text a toolbar line comes before it.
    const QString pdf = QStringLiteral("Notes by the river.\nThe heron waits by the cold water.");
    const QString viewer = QStringLiteral("Previous Next 1 of 1 Zoom Out\n") + pdf;
    const qsizetype at = viewer.indexOf(QStringLiteral("The heron"));
    // Once with every attribute and once with value plus range only, so both the selected-text
    // path and the cut-from-value path are placed in documentContent.
    for (const unsigned exposure : {unsigned(Exposure::all), unsigned(Exposure::value | Exposure::selectedTextRange)}) {
        SCOPED_TRACE(exposure);
        SimApplication& app = addFieldWithExposure(viewer, Utf16Range{at, 9}, exposure);
        // documentContent is set on the field itself after setup; the expected full text and range
        // come from it, not from the viewer's value.
        app.setAttribute(app.element(QStringLiteral("field")), AXAttribute::documentContent, AXValue(pdf));
        const Read result = read(app.pid());
        EXPECT_EQ(result.result, (ExtractionResult{QStringLiteral("The heron"), pdf, CharacterRange{20, 9}}));
    }
}

// An element of `role` without attributes, over `children`.
SimElementSetup plainElement(const QString& role, std::vector<SimElementSetup> children = {})
{
    return testing::element(role, {}, std::move(children));
}

// A `role` element whose whole text is selected and which exposes only its selected text, so the
// tree search can find it but it reports no full text.
SimElementSetup selectedText(const QString& role, const QString& text)
{
    SimElementSetup setup = plainElement(role);
    setup.text = SimTextSetup{text, Utf16Range{0, text.size()}, std::nullopt, Exposure::selectedText};
    return setup;
}

SimElementSetup nested(int levels, SimElementSetup inner)
{
    // Wraps `inner` in `levels` groups: nested(2, x) is group(group(x)), which as a window child
    // puts x at level 4.
    for (int i = 0; i < levels; ++i) inner = plainElement(AXRole::group, {inner});
    return inner;
}

// Without a focused element the search starts at the application: at most 5 levels (the
// application is level 0, its window level 1) and 10 children per element, best roles first.
TEST_F(AccessibilitySelectionExtractorTest, SearchesTheTreeWithoutAFocusedElement)
{
    // Ten buttons and then the selected text, so the text is child index 10, one past the ten
    // children looked at.
    std::vector<SimElementSetup> eleven;
    for (int i = 0; i < 10; ++i) eleven.push_back(plainElement(AXRole::button));
    eleven.push_back(selectedText(AXRole::staticText, QStringLiteral("eleventh")));
    struct Case {
        const char* name;
        std::vector<SimElementSetup> windowChildren;
        std::optional<QString> expected;
    };
    // Role ranks win over order: a web area after a group, and a text area after a scroll area,
    // are chosen. nested(2) puts the text at level 4, the last one searched; nested(3) puts it at
    // level 5, which is not searched.
    const Case cases[] = {
        {"web area before an earlier group",
         {selectedText(AXRole::group, QStringLiteral("group")),
          selectedText(AXRole::webArea, QStringLiteral("web"))},
         QStringLiteral("web")},
        {"text area before a scroll area",
         {plainElement(AXRole::scrollArea, {selectedText(AXRole::staticText, QStringLiteral("scroll"))}),
          plainElement(AXRole::textArea, {selectedText(AXRole::staticText, QStringLiteral("text"))})},
         QStringLiteral("text")},
        {"deepest level searched", {nested(2, selectedText(AXRole::staticText, QStringLiteral("deep")))},
         QStringLiteral("deep")},
        {"one level too deep", {nested(3, selectedText(AXRole::staticText, QStringLiteral("deep")))}, std::nullopt},
        {"eleventh child", eleven, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimApplication& app = addAppWithWindowChildren(c.windowChildren);
        const auto result = read(app.pid()).result;
        // Only the selected text is compared, and a selection found by the tree search must carry
        // no full text.
        EXPECT_EQ(result ? std::optional(result->selectedText) : std::nullopt, c.expected);
        if (result) {
            EXPECT_FALSE(result->fullText);
        }
    }
}

// A slow tree stops the walk at 0.6 s and leaves one note naming that budget.
TEST_F(AccessibilitySelectionExtractorTest, DeadlineStopsTheWalkAndIsNotedOnce)
{
    // Ten subtrees of three groups over a text each, with 10 ms of latency per call: more calls
    // than fit in 0.6 s, so the deadline ends the walk before it finishes.
    std::vector<SimElementSetup> groups(10, nested(3, plainElement(AXRole::staticText)));
    SimApplication& app = addAppWithWindowChildren(groups);
    app.setLatency(Duration(0.01));
    const Instant start = scheduler.now();
    EXPECT_FALSE(read(app.pid()).result);
    // Under 0.7 s of virtual time: the walk stopped near its budget instead of visiting every
    // element.
    EXPECT_LT((scheduler.now() - start).count(), 0.7);

    const auto recorded = notes();
    // One note for the whole read, of the traversal-deadline kind, whose text names the budget as
    // budgetText shapes it.
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].kind, CaptureLimitation::Kind::axTraversalDeadline);
    EXPECT_EQ(recorded[0].detail,
              QStringLiteral("Accessibility traversal hit its 0.6s budget: surrounding document text may be incomplete."));
}

TEST(AccessibilitySelectionExtractorBudgetTest, NamesTheBudgetWithOneDecimalUnlessWhole)
{
    // Whole seconds drop the decimal, so 5 s reads "5", not "5.0".
    EXPECT_EQ(AccessibilitySelectionExtractor::budgetText(Duration(0.6)), QStringLiteral("0.6"));
    EXPECT_EQ(AccessibilitySelectionExtractor::budgetText(Duration(1.7)), QStringLiteral("1.7"));
    EXPECT_EQ(AccessibilitySelectionExtractor::budgetText(Duration(5)), QStringLiteral("5"));
}

TEST_F(AccessibilitySelectionExtractorTest, SelectionRectangleIsFlippedAndAtLeastOnePointWide)
{
    // The field lies at y 200 (window-server space) on a 900-point-high primary screen; characters
    // are 8 points wide and lines 18 high.
    SimApplication& selected = addFieldWithExposure(kHello, Utf16Range{6, 5}, Exposure::all);
    // Each call builds its own extractor on the worker, so nothing carries over from one pid to
    // the next.
    const auto rect = [&](std::int32_t pid) {
        return onWorker([&, pid] {
                   AccessibilitySelectionExtractor extractor = selectionExtractor();
                   return extractor.selectionScreenRect(pid);
               })
            .value;
    };
    // x 100 + 6 × 8 = 148, width 5 × 8 = 40, y flipped to 900 − 200 − 18 = 682.
    EXPECT_EQ(rect(selected.pid()), QRectF(148, 900 - 200 - 18, 40, 18));
    SimApplication& caret = addFieldWithExposure(kHello, Utf16Range{6, 0}, Exposure::all);
    // A caret has zero width and is widened to one point at the same place.
    EXPECT_EQ(rect(caret.pid()), QRectF(148, 900 - 200 - 18, 1, 18));
    // With no selection and only the value exposed, the field's own frame is the rectangle,
    // flipped to 100,682 600x18.
    SimApplication& frameOnly = addFieldWithExposure(kHello, std::nullopt, Exposure::value);
    EXPECT_EQ(rect(frameOnly.pid()), QRectF(100, 900 - 200 - 18, 600, 18));

    // The window the rectangle was kept to comes with it, flipped the same way, for the card's
    // placement to keep to the same one.
    const auto window = onWorker([&] {
                            AccessibilitySelectionExtractor extractor = selectionExtractor();
                            // lastWindowScreenRect is filled by this selectionScreenRect call, so
                            // it must come after it on the same extractor.
                            extractor.selectionScreenRect(selected.pid());
                            return extractor.lastWindowScreenRect();
                        }).value;
    // The window at 100,100 800x600 flips to y 900 − 100 − 600 = 200.
    EXPECT_EQ(window, QRectF(100, 900 - 100 - 600, 800, 600));
}

// An element that tells no selected range of its own (a terminal) places a selection read from
// the primary selection by that text, where its own text holds it once; else by its frame.
TEST_F(AccessibilitySelectionExtractorTest, ASelectionReadElsewhereIsPlacedWhereTheElementsTextHoldsItOnce)
{
    // Value and bounds only, with no selected range, so placement rests on the selection text
    // passed in.
    SimApplication& terminal = addFieldWithExposure(kHello, std::nullopt, Exposure::value | Exposure::bounds);
    const auto rect = [&](std::optional<QString> selected) {
        return onWorker([&] {
                   AccessibilitySelectionExtractor extractor = selectionExtractor();
                   // The empty braces leave the deadline at its default; the third argument is the
                   // selection text read elsewhere.
                   return extractor.selectionScreenRect(terminal.pid(), {}, selected);
               })
            .value;
    };
    // "world" occurs once in "Hello world", at 6, so it is measured at 148, 40 wide.
    EXPECT_EQ(rect(QStringLiteral("world")), QRectF(148, 900 - 200 - 18, 40, 18));
    const QRectF frame(100, 900 - 200 - 18, 600, 18);
    // "o" occurs at 4 and at 7, so the place is ambiguous and the frame is used.
    EXPECT_EQ(rect(QStringLiteral("o")), frame) << "twice in the text";
    EXPECT_EQ(rect(QStringLiteral("planet")), frame) << "not in it";
    EXPECT_EQ(rect(std::nullopt), frame);
}

// A tree just woken answers its first bounds before its layout: empty, or at the screen's origin,
// then perhaps a part of the selection.
class EarlyBoundsAccessibility final : public ForwardingAccessibility {
public:
    // left_ counts the early answers still to give: emptyAnswers of them plus one for `then` when
    // given, so 1 empty answer and a `then` give 2.
    EarlyBoundsAccessibility(Accessibility& inner, int emptyAnswers, QRectF empty, std::optional<QRectF> then)
        : ForwardingAccessibility(inner), left_(emptyAnswers + (then ? 1 : 0)), empty_(empty), then_(then)
    {
    }
    AXResult parameterizedAttribute(const AXElement& element, QStringView name, const AXValue& parameter) override
    {
        // Only range bounds are rewritten, and only while answers remain; after that every call
        // goes to the inner accessibility.
        if (name == AXParameterizedAttribute::boundsForRange && left_ > 0) {
            // The decrement that reaches zero marks the last early answer, which is `then` when
            // given and otherwise still `empty`.
            const bool last = --left_ == 0;
            return AXValue(last && then_ ? *then_ : empty_);
        }
        return ForwardingAccessibility::parameterizedAttribute(element, name, parameter);
    }

private:
    std::atomic<int> left_;
    const QRectF empty_;
    const std::optional<QRectF> then_;
};

std::optional<QRectF> AccessibilitySelectionExtractorTest::rectangleWithEarlyBounds(int emptyAnswers, QRectF empty,
                                                                                    const RectangleRead& read,
                                                                                    std::optional<QRectF> then)
{
    // Same field and selection as the plain rectangle test, so a measured answer is 148,682 40x18.
    SimApplication& app = addFieldWithExposure(kHello, Utf16Range{6, 5}, Exposure::all);
    // The wrapper forwards to the desktop's accessibility; utilities built on it with the
    // fixture's enhancer hand the extractor the rewritten answers.
    EarlyBoundsAccessibility early(desktop.accessibility(), emptyAnswers, empty, then);
    AXUtilities earlyUtilities(early, enhancer);
    // `early` and `earlyUtilities` are locals captured by reference, so they must outlive this
    // worker call.
    return onWorker([&] {
               AccessibilitySelectionExtractor extractor = selectionExtractor(&earlyUtilities);
               return read(extractor, app.pid());
           })
        .value;
}

TEST_F(AccessibilitySelectionExtractorTest, EmptyOrNarrowBoundsAreAskedAgainUntilTheirTimeElseTheRectangleIsUnknown)
{
    // Each row gives how many early answers come before the measured one and how long re-asking
    // may go on.
    struct Case {
        const char* name;
        int emptyAnswers;
        QRectF empty;
        Duration patience; ///< how long empty bounds may be asked again
        std::optional<QRectF> expected;
        Duration waited; ///< how long the read waited in all
        std::optional<QRectF> then = std::nullopt; ///< the answer after the empty ones
    };
    // Only the selection's last character, narrower than "world" could be drawn.
    const QRectF lastSliver(187, 200, 1, 18);
    // The measured "world", as in the plain rectangle test.
    const QRectF selection(148, 900 - 200 - 18, 40, 18);
    // Each re-ask waits this step, so every waited time is a whole multiple of it.
    const Duration step = AccessibilitySelectionExtractor::boundsRetryDelay;
    // With 100 empty answers and 0.65 s of patience the read gives up after 6 steps, and with 0.05
    // s it asks once without waiting. A 1-point answer for 5 characters is too narrow, so it is
    // asked again like an empty one. Past its time a narrow answer gives no rectangle rather than
    // a caret.
    const Case cases[] = {
        {"a 0x0 first answer", 1, QRectF(0, 0, 0, 0), Duration(0.65), selection, step},
        {"an origin-only first answer", 1, QRectF(0, 0, 40, 18), Duration(0.65), selection, step},
        {"a page measured only at the fourth ask", 3, QRectF(0, 0, 0, 0), Duration(0.65), selection, 3 * step},
        {"0x0 past its time: unknown, not the element's frame", 100, QRectF(0, 0, 0, 0), Duration(0.65), std::nullopt,
         6 * step},
        {"0x0 somewhere past its time: unknown", 100, QRectF(148, 200, 0, 0), Duration(0.25), std::nullopt, 2 * step},
        {"no time left: asked once", 1, QRectF(0, 0, 0, 0), Duration(0.05), std::nullopt, Duration(0)},
        {"0x0, then the last character only, then measured", 1, QRectF(0, 0, 0, 0), Duration(0.65), selection, 2 * step,
         lastSliver},
        {"the last character only at first", 0, QRectF(), Duration(0.65), selection, step, lastSliver},
        {"narrow past its time: unknown, not the caret", 3, lastSliver, Duration(0.25), std::nullopt, 2 * step},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Patience counts from each case's own start instant, passed as the deadline together with
        // the scheduler that sleeps.
        const Instant start = scheduler.now();
        const auto rect = rectangleWithEarlyBounds(
            c.emptyAnswers, c.empty,
            [&](auto& extractor, std::int32_t pid) { return extractor.selectionScreenRect(pid, {&scheduler, start + c.patience}); },
            c.then);
        EXPECT_EQ(rect, c.expected);
        // Checked to the microsecond on virtual time, which only the retry sleeps advance here.
        EXPECT_NEAR((scheduler.now() - start).count(), c.waited.count(), 1e-6);
    }
}

TEST_F(AccessibilitySelectionExtractorTest, BoundsAskedAsTheSelectionIsFoundAreMeasuredByTheTimeTheRectangleIsRead)
{
    const QRectF selection(148, 900 - 200 - 18, 40, 18);
    struct Case {
        const char* name;
        int earlyAnswers;
        QRectF early;
    };
    const Case cases[] = {
        {"measured at once", 0, QRectF()},
        {"0x0 at first", 1, QRectF(0, 0, 0, 0)},
        {"a part of the selection at first", 1, QRectF(170, 200, 18, 18)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Instant start = scheduler.now();
        // readSelection comes first and meets the early answers; the rectangle is then read for
        // the focused element it found, with a 0.65 s deadline.
        const auto rect = rectangleWithEarlyBounds(c.earlyAnswers, c.early, [&](auto& extractor, std::int32_t pid) {
            const auto read = extractor.readSelection(pid);
            EXPECT_TRUE(read && read->selectedText == QStringLiteral("world"));
            // lastFocusedElement is set by the readSelection just made; dereferencing it assumes
            // that read found one.
            return extractor.selectionScreenRect(*extractor.lastFocusedElement(), {&scheduler, start + Duration(0.65)});
        });
        EXPECT_EQ(rect, selection);
        // The first answer came early in the read: asked again at once, not after a wait.
        EXPECT_EQ((scheduler.now() - start).count(), 0.0);
    }
}

// Qt's plain text editor measures every paragraph as if it were the first: a selection below a
// line break answered at the first line's height is not where the user sees it.
class FirstLineBoundsAccessibility final : public ForwardingAccessibility {
public:
    using ForwardingAccessibility::ForwardingAccessibility;
    AXResult parameterizedAttribute(const AXElement& element, QStringView name, const AXValue& parameter) override
    {
        // Counts text requests so the test can see whether the text before the selection was
        // fetched.
        if (name == AXParameterizedAttribute::stringForRange) ++stringsAsked;
        auto result = ForwardingAccessibility::parameterizedAttribute(element, name, parameter);
        // Answers other than bounds, and bounds without a rectangle, pass through untouched.
        if (name != AXParameterizedAttribute::boundsForRange || !result.rect()) return result;
        QRectF rect = *result.rect();
        // Every measured line is moved to y 200, the top of the first line in this area.
        rect.moveTop(200);
        return AXValue(rect);
    }
    int stringsAsked = 0;
};

TEST_F(AccessibilitySelectionExtractorTest, BoundsBelowALineBreakAtTheFirstLinesHeightAreUnknown)
{
    struct Case {
        const char* name;
        QString value;
        Utf16Range selection;
        bool firstLineHeights;
        std::optional<QRectF> expected;
    };
    const QString lines = QStringLiteral("Hello\nworld\u2029again");
    // Measured right, the second line flips to 900 − 218 − 18 = 664 at x 100. Moved to the top, a
    // selection after either break is unknown, while the first line and a single-line value keep
    // their rectangles.
    const Case cases[] = {
        {"a later line measured right", lines, Utf16Range{6, 5}, false, QRectF(100, 900 - 218 - 18, 40, 18)},
        {"a later line measured at the top", lines, Utf16Range{6, 5}, true, std::nullopt},
        {"after a paragraph separator, at the top", lines, Utf16Range{12, 5}, true, std::nullopt},
        {"the first line itself", lines, Utf16Range{0, 5}, true, QRectF(100, 900 - 200 - 18, 40, 18)},
        {"one line, no break before", kHello, Utf16Range{6, 5}, true, QRectF(148, 900 - 200 - 18, 40, 18)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimElementSetup area;
        area.role = AXRole::textArea;
        area.focused = true;
        // 54 points high: three 18-point lines.
        area.frame = QRectF(100, 200, 600, 54);
        area.text = SimTextSetup{c.value, c.selection, std::nullopt, Exposure::all};
        SimApplication& app = addAppWithWindowChildren({area});
        // Measured on its own the text before the selection is asked for; after the selection's
        // read, which read the element's text, it is not asked again.
        for (const bool afterTheRead : {false, true}) {
            SCOPED_TRACE(afterTheRead ? "after the selection's read" : "measured on its own");
            // A fresh wrapper for each pass, so stringsAsked starts at zero.
            FirstLineBoundsAccessibility firstLine(desktop.accessibility());
            AXUtilities firstLineUtilities(firstLine, enhancer);
            const auto rect = onWorker([&] {
                                  AccessibilitySelectionExtractor extractor =
                                      selectionExtractor(c.firstLineHeights ? &firstLineUtilities : nullptr);
                                  if (!afterTheRead) return extractor.selectionScreenRect(app.pid());
                                  EXPECT_TRUE(extractor.readSelection(app.pid()));
                                  // Reset after the read, so only requests made while measuring
                                  // are counted.
                                  firstLine.stringsAsked = 0;
                                  return extractor.selectionScreenRect(*extractor.lastFocusedElement());
                              })
                                  .value;
            EXPECT_EQ(rect, c.expected);
            if (afterTheRead) {
                // The text fetched by the read is reused, so measuring asks for no more strings.
                EXPECT_EQ(firstLine.stringsAsked, 0);
            }
        }
    }
}

// The field's window lies at 100,100 800x600: bounds answered below it (a stale measure) are
// not the selection's place, nor the caret's; the field's frame is.
TEST_F(AccessibilitySelectionExtractorTest, BoundsOutsideTheWindowAreNotTheSelectionsPlace)
{
    // All 100 answers are 20,800 40x18, below the window's bottom at 700, so no answer is believed
    // within the default deadline.
    const auto rect = rectangleWithEarlyBounds(100, QRectF(20, 800, 40, 18), [&](auto& extractor, std::int32_t pid) {
        return extractor.selectionScreenRect(pid);
    });
    // The fallback is the field's frame, flipped to 100,682 600x18.
    EXPECT_EQ(rect, QRectF(100, 900 - 200 - 18, 600, 18));
}

// validatedScreenRect flips accessibility rectangles, whose origin is top-left, into bottom-left
// screen space and rejects those that cannot lie on a screen.
TEST(AccessibilitySelectionExtractorRectTest, ValidatesAccessibilityRectangles)
{
    // The primary 1440x900 screen's height drives the flip; a second 1920x1080 screen lies to its
    // right from x 1440.
    const std::vector<Screen> screens = {Screen{QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875), 2, {}},
                                         Screen{QRectF(1440, 0, 1920, 1080), QRectF(1440, 0, 1920, 1080), 1, {}}};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        QRectF ax;
        std::vector<Screen> screens;
        std::optional<QRectF> expected;
    };
    // The flip gives 900 − 100 − 20 = 780, also at x 2000 on the second screen. Zero width with a
    // nonzero height is widened to 1. All-zero, negative or NaN sizes, a place on no screen, and
    // an empty screen list give nothing.
    const Case cases[] = {
        {"flipped", QRectF(10, 100, 50, 20), screens, QRectF(10, 780, 50, 20)},
        {"zero width widened", QRectF(10, 100, 0, 20), screens, QRectF(10, 780, 1, 20)},
        {"on the second screen", QRectF(2000, 100, 50, 20), screens, QRectF(2000, 780, 50, 20)},
        {"all zero", QRectF(0, 0, 0, 0), screens, std::nullopt},
        {"negative width", QRectF(10, 100, -5, 20), screens, std::nullopt},
        {"NaN height", QRectF(10, 100, 5, nan), screens, std::nullopt},
        {"on no screen", QRectF(5000, 100, 50, 20), screens, std::nullopt},
        {"no screens at all", QRectF(10, 100, 50, 20), {}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AccessibilitySelectionExtractor::validatedScreenRect(c.ax, c.screens), c.expected) << c.name;
}

// A rectangle counts where it lies in its window: a browser's PDF viewer measured a sentence shown
// at 239,263 in a window at 90,27 1100x760 as 666,1687 (a stale text layer, 1400 points down).
TEST(AccessibilitySelectionExtractorRectTest, KeepsRectanglesToTheirWindow)
{
    // One 1280x800 screen, so flipped y is 800 − y − height.
    const std::vector<Screen> screens = {Screen{QRectF(0, 0, 1280, 800), QRectF(0, 0, 1280, 800), 1, {}}};
    const QRectF window(90, 27, 1100, 760);
    struct Case {
        const char* name;
        QRectF ax;
        std::optional<QRectF> window;
        std::optional<QRectF> expected;
    };
    // Inside the window: 800 − 263 − 24 = 513. The tall layer is clipped to the window's 27 to
    // 787, from y 144 down 643 points, which flips to 800 − 144 − 643 = 13. No window, or a window
    // on no screen, leaves the rectangle as validated.
    const Case cases[] = {
        {"inside its window", QRectF(239, 263, 444, 24), window, QRectF(239, 513, 444, 24)},
        {"below its window, on no screen", QRectF(666, 1687, 6, 24), window, std::nullopt},
        {"on the screen but outside its window", QRectF(20, 263, 40, 24), window, std::nullopt},
        {"a text layer taller than its window: the part inside", QRectF(144, 144, 992, 1403), window,
         QRectF(144, 13, 992, 643)},
        {"no window known: as validated", QRectF(20, 263, 40, 24), std::nullopt, QRectF(20, 513, 40, 24)},
        {"a window off every screen says nothing", QRectF(20, 263, 40, 24), QRectF(5000, 0, 10, 10),
         QRectF(20, 513, 40, 24)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AccessibilitySelectionExtractor::credibleScreenRect(c.ax, c.window, screens), c.expected) << c.name;
}

// The same viewer, just opened, measured a 44-character sentence as 748,343 7x28, past its end.
TEST(AccessibilitySelectionExtractorRectTest, BoundsNarrowerThanTheirTextAreNotBelieved)
{
    // 7 points for 44 characters is under a fifth of a point each.
    EXPECT_TRUE(AccessibilitySelectionExtractor::isNarrowerThanItsText(QRectF(748, 343, 7, 28), 44));
    EXPECT_FALSE(AccessibilitySelectionExtractor::isNarrowerThanItsText(QRectF(239, 263, 444, 24), 44));
    // A caret, a character, a word in a small font.
    EXPECT_FALSE(AccessibilitySelectionExtractor::isNarrowerThanItsText(QRectF(10, 10, 1, 18), 0));
    EXPECT_FALSE(AccessibilitySelectionExtractor::isNarrowerThanItsText(QRectF(10, 10, 1, 18), 1));
    // 12 points for 5 characters is 2.4 each and still believed, so small fonts pass.
    EXPECT_FALSE(AccessibilitySelectionExtractor::isNarrowerThanItsText(QRectF(10, 10, 12, 8), 5));
    // A selection of many lines is as wide as its lines: a whole page's 82,000 characters measured
    // over 3,000 points of paragraphs 904 points wide.
    EXPECT_FALSE(AccessibilitySelectionExtractor::isNarrowerThanItsText(QRectF(130, 152, 904, 3000), 82'000));
    // A tall block as wide as its paragraphs is believed for 82,000 characters; the same height
    // only 7 points wide is not.
    EXPECT_TRUE(AccessibilitySelectionExtractor::isNarrowerThanItsText(QRectF(130, 152, 7, 3000), 82'000));
}

// One case per step of the search, and the guards around them.
TEST(AccessibilitySelectionExtractorLocateTest, PlacesTheSelectionStepByStep)
{
    // 65 characters; `twice` is 131, two copies joined by a space.
    const QString paragraph = QStringLiteral("The quick brown fox jumps over the lazy dog while the cat sleeps.");
    const QString twice = paragraph + QLatin1Char(' ') + paragraph;
    struct Case {
        const char* name;
        QString selection;
        QString full;
        std::optional<CharacterRange> expected;
    };
    // Lengths come from the selection: "quick\nbrown  fox" is found at 4 with its whitespace
    // normalized, yet the range keeps its own 16 characters. An 85-character selection sharing
    // only its first 80 with `twice` starts at 0 for 85. One sharing only its last 60 with the
    // 65-character paragraph starts at 65 − 65 = 0. Ranges count characters, so the emoji and the
    // CRLF count as one each.
    const Case cases[] = {
        {"literal", QStringLiteral("brown fox"), paragraph, CharacterRange{10, 9}},
        {"line breaks differ", QStringLiteral("quick\nbrown  fox"), paragraph, CharacterRange{4, 16}},
        {"same first 80 characters, changed end", twice.left(80) + QStringLiteral("XXXXX"), twice, CharacterRange{0, 85}},
        {"same last 60 characters only", QStringLiteral("Thy quick brown fox jumps over the lazy dog while the cat sleeps."),
         paragraph, CharacterRange{0, 65}},
        {"case differs, short", QStringLiteral("BROWN FOX"), paragraph, CharacterRange{10, 9}},
        {"not there", QStringLiteral("zebra"), paragraph, std::nullopt},
        {"empty full text", QStringLiteral("zebra"), QString(), std::nullopt},
        {"emoji counted as one character", QStringLiteral("fox"), QStringLiteral("\U0001F98A fox"), CharacterRange{2, 3}},
        {"CRLF counted as one character", QStringLiteral("b"), QStringLiteral("a\r\nb"), CharacterRange{2, 1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AccessibilitySelectionExtractor::locateSelectionRange(c.selection, c.full), c.expected) << c.name;
}

TEST(AccessibilitySelectionExtractorLocateTest, NormalisesWhitespace)
{
    // Runs of spaces, newlines, tabs and U+2028 become one space, and leading and trailing
    // whitespace is dropped.
    EXPECT_EQ(AccessibilitySelectionExtractor::normalizedWhitespace(u"  a \n\tb\u2028c  "), QStringLiteral("a b c"));
    // Whitespace alone normalizes to an empty string.
    EXPECT_EQ(AccessibilitySelectionExtractor::normalizedWhitespace(u" \n "), QString());
}

} // namespace
} // namespace lq
