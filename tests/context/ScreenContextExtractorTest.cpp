// The other windows on screen, on the simulated desktop in virtual time: window text walks,
// the window list under the privacy policy, and the recognition pass with its 1.2 s bound.

#include "platform/AccessibilityNames.h"
#include "platform/SimTestSupport.h"

#include "context/CaptureLimitationRecorder.h"
#include "context/screen/ScreenContextExtractor.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimPermissions.h"
#include "platform/sim/SimScreenCapture.h"
#include "platform/sim/SimTextRecognizer.h"
#include "platform/sim/SimWindowList.h"
#include "platform/sim/SimWorkspace.h"
#include "support/SimElements.h"

#include <QVariantMap>

#include <memory>

namespace lq {
namespace {

using testing::element;
using testing::staticText;

using Kind = CaptureLimitation::Kind;

// Sets both the accessible name and the title from one string; a test may blank the title
// afterwards, as the "Blank" window does.
SimWindowSetup windowSetup(const QString& title, QRectF bounds, std::vector<SimElementSetup> children = {})
{
    SimWindowSetup w;
    w.name = title;
    w.title = title;
    w.bounds = bounds;
    w.children = std::move(children);
    return w;
}

// Each test builds applications on the simulated desktop, then calls one extractor wired to that
// desktop, the fixture's scheduler, `preferences` and `recorder`.
class ScreenContextTest : public simtest::SimDesktopTest {
protected:
    ScreenContextTest()
    {
        // The process-wide messaging time-out that start-up sets.
        desktop.accessibility().setMessagingTimeout(desktop.accessibility().systemWideElement(), 1.0);
    }

    // `atOnce` goes to maxConcurrentRecognitions; only the queued-jobs test sets it, to 1.
    ScreenContextExtractor::Dependencies dependencies(int atOnce = 0)
    {
        ScreenContextExtractor::Dependencies d;
        d.accessibility = &desktop.accessibility();
        d.windowList = &desktop.windowList();
        d.workspace = &desktop.workspace();
        d.screenCapture = &desktop.screenCapture();
        d.textRecognizer = &desktop.textRecognizer();
        d.scheduler = &scheduler;
        // Returns a copy of `preferences` at each call, so a test that changes them between passes
        // is seen by the next pass.
        d.preferences = [this] { return preferences; };
        // Reads `recorder` at each note, so after resetNotes() the extractor's notes go to the new
        // recorder.
        d.record = [this](Kind kind, std::optional<QString> detail) { recorder->record(kind, std::move(detail)); };
        d.maxConcurrentRecognitions = atOnce;
        return d;
    }

    SimApplication& addApp(const QString& bundle, const QString& name, std::vector<SimWindowSetup> windows)
    {
        SimApplicationSetup setup;
        setup.bundleIdentifier = bundle;
        setup.name = name;
        setup.windows = std::move(windows);
        return desktop.addApplication(setup);
    }

    // Runs only the window plan on the worker, with the mode and exclusions given here instead of
    // from `preferences`, and reports the virtual time it took.
    std::optional<VisibleScreenContext> plan(std::optional<std::int32_t> target, ScreenContextMode mode,
                                             const QStringList& excluded = {}, Duration* elapsed = nullptr)
    {
        // The worker's result carries both the value and the virtual time the call took.
        auto result = onWorker([&] { return extractor.planWindows(target, std::nullopt, mode, excluded); });
        if (elapsed) *elapsed = result.elapsed;
        return result.value;
    }

    // Runs a whole extraction, with a limit of 100 seconds of virtual time, and returns its result
    // with the virtual time it took.
    simtest::Timed<std::optional<VisibleScreenContext>> extract(std::optional<std::int32_t> target)
    {
        const Instant start = scheduler.now();
        auto task = extractor.extract(target, std::nullopt);
        // A pass that has not ended after 100 seconds fails here, not by hanging.
        EXPECT_TRUE(scheduler.runUntil([&] { return task.isReady(); }, Duration(100)));
        return {task.result(), scheduler.now() - start};
    }

    QStringList notes(std::optional<Kind> kind = std::nullopt) const
    {
        QStringList texts;
        for (const auto& note : recorder->recent())
            if (!kind || note.kind == *kind) texts << note.noteText();
        return texts;
    }

    static QStringList titles(const VisibleScreenContext& context)
    {
        QStringList list;
        for (const auto& w : context.windows) list << w.windowTitle.value_or(QStringLiteral("<none>"));
        return list;
    }

    // A fresh recorder, so only notes made after this call are seen.
    void resetNotes() { recorder = std::make_unique<CaptureLimitationRecorder>(scheduler.clock()); }

    PreferencesSnapshot preferences;
    // Declared before `extractor`: members are built in declaration order, so both already exist
    // when dependencies() is read.
    std::unique_ptr<CaptureLimitationRecorder> recorder = std::make_unique<CaptureLimitationRecorder>(scheduler.clock());
    ScreenContextExtractor extractor{dependencies()};
};

// --- Window text ------------------------------------------------------------------------------

TEST_F(ScreenContextTest, WindowTextTakesEachVisibleTextOnce)
{
    // The same title, repeated 500 times, appears once in the expected text.
    SimElementSetup button = element(AXRole::button, {{AXAttribute::title, AXValue(QStringLiteral("Reply"))}});
    button.repeat = 500;
    const SimElementSetup toolbar = element(AXRole::toolbar, {}, {button});
    // A hidden group: neither its attribute nor the text inside it is read.
    SimElementSetup hidden = element(AXRole::group, {{AXAttribute::hidden, AXValue::boolean(true)}},
                                     {staticText(QStringLiteral("hidden draft"))});
    // A secure field: its value and all the text inside it are skipped.
    SimElementSetup secure = element(AXRole::textField,
                                     {{AXAttribute::subrole, AXValue(AXSubrole::secureTextField)},
                                      {AXAttribute::value, AXValue(QStringLiteral("hunter2"))}},
                                     {staticText(QStringLiteral("inside the password field"))});
    // Value and title hold the same string: "Today" is taken once.
    SimElementSetup same = element(AXRole::staticText, {{AXAttribute::value, AXValue(QStringLiteral("Today"))},
                                                                    {AXAttribute::title, AXValue(QStringLiteral("Today"))}});
    // The expected text has "valued" before "described": value before description.
    SimElementSetup both = element(AXRole::staticText,
                                   {{AXAttribute::description, AXValue(QStringLiteral("described"))},
                                    {AXAttribute::value, AXValue(QStringLiteral("valued"))}});
    // A paragraph's value holds its runs (a browser's text and its emphasis): each is taken once.
    SimElementSetup paragraph = element(AXRole::group, {{AXAttribute::value, AXValue(QStringLiteral("The push fails because first still borrows."))}},
                                        {staticText(QStringLiteral("The push fails because ")), staticText(QStringLiteral("first")),
                                         staticText(QStringLiteral(" still borrows."))});
    // A text field's placeholder is read; its help text is not.
    SimElementSetup field = element(AXRole::textField,
                                    {{AXAttribute::placeholderValue, AXValue(QStringLiteral("Search mail"))},
                                     {AXAttribute::help, AXValue(QStringLiteral("not read for fields"))}});
    // A closed menu's items are not shown (an open menu is a window of its own), however many.
    SimElementSetup command = element(AXRole::menuItem, {{AXAttribute::title, AXValue(QStringLiteral("Export as PDF"))}});
    // Three thousand items under a closed "File" menu: none of them, and not the menu's title
    // either, reach the text.
    command.repeat = 3000;
    const SimElementSetup menuBar =
        element(AXRole::menuBar, {}, {element(AXRole::menu, {{AXAttribute::title, AXValue(QStringLiteral("File"))}}, {command})});
    // The one-character text "x" is absent from the expected text, and the five line breaks
    // between "one" and "two" come out as one blank line.
    auto& app = addApp(QStringLiteral("com.example.Mail"), QStringLiteral("Mail"),
                       {windowSetup(QStringLiteral("Inbox"), {0, 0, 800, 600},
                               {menuBar, toolbar, hidden, secure, same, both, paragraph, field, staticText(QStringLiteral("x")),
                                staticText(QStringLiteral("one\n\n\n\n\ntwo"))})});
    // Finds the accessibility window by its application's process and title.
    const auto windowElement = onWorker([&] { return extractor.findAXWindow(app.pid(), QStringLiteral("Inbox")); }).value;
    ASSERT_TRUE(windowElement);

    const auto text = onWorker([&] { return extractor.windowText(*windowElement, 20000); }).value;
    // The window's title comes first, then each kept text in tree order, one per line.
    EXPECT_EQ(text, QStringLiteral("Inbox\nReply\nToday\nvalued\ndescribed\nThe push fails because first still borrows.\nSearch mail\none\n\ntwo"));
    // A complete walk leaves no note.
    EXPECT_TRUE(notes().isEmpty());
}

TEST_F(ScreenContextTest, WindowTextBudgetDeadlineAndCut)
{
    struct Case {
        const char* name;
        qsizetype textLength; // one static text of this many characters
        int texts;            // how many distinct texts of that length
        double latency;       // per accessibility message
        qsizetype budget;
        qsizetype expectedLength; // without the "..."
        bool cut;
        bool deadlineNote;
    };
    // "long text is cut": the text is 20,004 a's plus "0", 20,005 characters, so a 20,000 budget
    // gives 20,000 characters and "...". "exact fit": 49 a's plus "0" is 50 characters, so a 50
    // budget fits. The slow cases read forty texts at 0.05 seconds a message, too slow for the 2
    // second deadline that the note names.
    const Case cases[] = {
        {"long text is cut", 20004, 1, 0, 20000, 20000, true, false},
        {"exact fit is not cut", 49, 1, 0, 50, 50, false, false},
        {"slow walk fills its budget: no note", 30, 40, 0.05, 60, 60, true, false},
        {"slow walk below budget: note", 30, 40, 0.05, 20000, -1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetNotes();
        std::vector<SimElementSetup> children;
        // Each text is a letter repeated plus its index, such as "bbb…1", so no two are equal and
        // none is merged as a repeat.
        for (int i = 0; i < c.texts; ++i) children.push_back(staticText(QString(c.textLength, QChar(u'a' + i % 26)) + QString::number(i)));
        SimApplicationSetup setup;
        setup.bundleIdentifier = QStringLiteral("com.example.Slow");
        setup.latency = Duration(c.latency);
        // An untitled window: no title line, so the text holds only the children.
        SimWindowSetup untitled;
        untitled.children = children;
        setup.windows = {untitled};
        auto& app = desktop.addApplication(setup);
        // With no title, the application's only window is found.
        const auto win = onWorker([&] { return extractor.findAXWindow(app.pid(), std::nullopt); }).value;
        ASSERT_TRUE(win);
        const auto text = onWorker([&] { return extractor.windowText(*win, c.budget); }).value;
        ASSERT_TRUE(text);
        if (c.expectedLength >= 0) {
            // The three extra characters are the "..." that marks a cut.
            EXPECT_EQ(text->size(), c.expectedLength + (c.cut ? 3 : 0));
        }
        EXPECT_EQ(text->endsWith(QStringLiteral("...")), c.cut);
        // Only a walk cut by the deadline before it filled its budget leaves the deadline note.
        const QStringList deadline = notes(Kind::axTraversalDeadline);
        if (c.deadlineNote) {
            EXPECT_EQ(deadline, QStringList{QStringLiteral(
                                    "A window's text walk hit its 2s deadline: that window's visible text may be incomplete.")});
        } else {
            EXPECT_TRUE(deadline.isEmpty());
        }
        // The next case adds an application with the same identifier, so this one goes first.
        desktop.terminate(app.pid());
    }
}

TEST_F(ScreenContextTest, TitlesMatchAndAttributeReads)
{
    struct Case {
        std::optional<QString> a, b;
        bool match;
    };
    // "Report.txt" matches "Report.txt - Editor", and surrounding whitespace is ignored. Case
    // counts, and a missing or blank title on either side matches anything.
    const Case cases[] = {
        {QStringLiteral("Report.txt"), QStringLiteral("Report.txt - Editor"), true},
        {QStringLiteral("  Inbox \n"), QStringLiteral("Inbox"), true},
        {QStringLiteral("Inbox"), QStringLiteral("Drafts"), false},
        {QStringLiteral("inbox"), QStringLiteral("Inbox"), false},
        {std::nullopt, QStringLiteral("Anything"), true},
        {QStringLiteral("Anything"), QStringLiteral("   "), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a.value_or(QStringLiteral("<none>")).toStdString() + " / " + c.b.value_or(QString()).toStdString());
        EXPECT_EQ(ScreenContextExtractor::titlesMatch(c.a, c.b), c.match);
    }

    // A group in a page window that carries a URL attribute and an empty document string.
    SimWindowSetup w = windowSetup(QStringLiteral("Page"), {0, 0, 400, 300});
    w.children = {element(AXRole::group, {{AXAttribute::url, AXValue(AXURL{QStringLiteral("https://example.com/a")})},
                                                      {AXAttribute::document, AXValue(QString())}})};
    // The name lets app.element() find this element below.
    w.children.front().name = QStringLiteral("holder");
    auto& app = addApp(QStringLiteral("com.example.Browser"), QStringLiteral("Browser"), {w});
    const auto reads = onWorker([&] {
        const AXElement e = AXElement::make(app.pid(), app.element(QStringLiteral("holder")));
        return std::make_pair(extractor.axStringOrURLAttribute(AXAttribute::url, e), extractor.axStringOrURLAttribute(AXAttribute::document, e));
    }).value;
    EXPECT_EQ(reads.first, QStringLiteral("https://example.com/a"));
    EXPECT_EQ(reads.second, std::nullopt); // an empty string is no value
}

// Covers the static helpers: the picture size, the merge of accessibility and recognized text, and
// how much of a window is covered.
TEST(ScreenContextPure, ScreenshotSizeMergeAndOcclusion)
{
    struct Size {
        QSizeF points;
        double scale;
        int width, height;
    };
    // The cases clamp each side on its own, width to 320–2400 and height to 200–1800. 100×60 at
    // scale 2 gives 320×200, and 1300×50 gives 2400×200. Pixels never fall below points, and
    // fractions are dropped: 700.9×500.5 at 0.5 gives 700×500.
    for (const Size& s : {Size{{100, 60}, 2, 320, 200}, Size{{3000, 2000}, 2, 2400, 1800}, Size{{800, 600}, 2, 1600, 1200},
                          Size{{700.9, 500.5}, 0.5, 700, 500}, Size{{1300, 50}, 2, 2400, 200}}) {
        const auto config = ScreenContextExtractor::screenshotConfiguration(s.points, s.scale);
        EXPECT_EQ(config.width, s.width) << s.points.width();
        EXPECT_EQ(config.height, s.height) << s.points.height();
        // The cursor never appears in a picture.
        EXPECT_FALSE(config.showsCursor);
    }

    const QString m = QStringLiteral("[OCR_VISIBLE_TEXT]\n");
    struct Merge {
        std::optional<QString> ax;
        QString ocr;
        QString expected;
    };
    // Recognized text alone is marked and trimmed. Text that accessibility already holds adds
    // nothing. Accessibility text that the recognized text contains is dropped for it. Unrelated
    // texts follow each other after a blank line. Blank recognized text leaves the accessibility
    // text as it is.
    const Merge merges[] = {
        {std::nullopt, QStringLiteral(" seen on screen "), m + QStringLiteral("seen on screen")},
        {QStringLiteral("Total: 42 items"), QStringLiteral("42 items"), QStringLiteral("Total: 42 items")},
        {QStringLiteral("42 items"), QStringLiteral("Total: 42 items"), m + QStringLiteral("Total: 42 items")},
        {QStringLiteral("Inbox"), QStringLiteral("Quarterly report"), QStringLiteral("Inbox\n\n") + m + QStringLiteral("Quarterly report")},
        {QStringLiteral("Inbox"), QStringLiteral("  "), QStringLiteral("Inbox")},
    };
    for (const Merge& c : merges) EXPECT_EQ(ScreenContextExtractor::mergeOCRText(c.ax, c.ocr), c.expected);

    // 109 of 144 sample points covered is occluded, 108 (exactly three quarters) is not.
    const QRectF w(0, 0, 120, 120); // sample points at 5, 15, ..., 115
    struct Cover {
        std::vector<QRectF> above;
        int covered;
    };
    // 90 points wide covers the nine columns at 5 to 85, 108 points. The extra 10×10 at (90,0)
    // adds the point at (95,5) for 109. A rectangle from 0 to 5 leaves the points at x = 5
    // outside.
    const Cover covers[] = {
        {{}, 0},
        {{QRectF(0, 0, 90, 120)}, 108},                          // nine full columns
        {{QRectF(0, 0, 90, 120), QRectF(90, 0, 10, 10)}, 109},   // and one more point
        {{QRectF(-50, -50, 500, 500)}, 144},
        {{QRectF(5, 5, 0, 100)}, 0},                             // an empty rectangle covers nothing
        {{QRectF(0, 0, 5, 120)}, 0},                             // the edge at x = 5 is outside
    };
    for (const Cover& c : covers) EXPECT_DOUBLE_EQ(ScreenContextExtractor::occlusionRatio(w, c.above), c.covered / 144.0);
    // The mark needs more than three quarters covered: 109/144 is above 0.75, while 108/144 is
    // exactly 0.75 and not above it.
    EXPECT_GT(ScreenContextExtractor::occlusionRatio(w, covers[2].above), 0.75);
    EXPECT_FALSE(ScreenContextExtractor::occlusionRatio(w, covers[1].above) > 0.75);
    // A window without width gives 0, even under a rectangle that covers everything.
    EXPECT_EQ(ScreenContextExtractor::occlusionRatio(QRectF(0, 0, 0, 100), covers[3].above), 0);
}

// --- Policy -----------------------------------------------------------------------------------

// Only a page's address is one to name: a mail store's or a browser's own scheme is not.
TEST(ScreenContextPure, OnlyPagesHaveAnAddress)
{
    // Web addresses of any case, file URLs and absolute paths are kept; a mail store's or a
    // browser's own schemes, and about:blank, are not.
    const std::vector<std::pair<QString, bool>> cases{
        {QStringLiteral("https://example.org/tides"), true},
        {QStringLiteral("HTTP://example.org"), true},
        {QStringLiteral("file:///home/user/tides.pdf"), true},
        {QStringLiteral("/home/user/notes.md"), true},
        {QStringLiteral("mailbox:///home/user/.thunderbird/Mail/Local%20Folders/Inbox?number=3"), false},
        {QStringLiteral("about:blank"), false},
        {QStringLiteral("chrome://settings"), false},
    };
    for (const auto& [address, kept] : cases)
        EXPECT_EQ(pageAddress(address), kept ? std::optional(address) : std::nullopt) << address.toStdString();
    EXPECT_EQ(pageAddress(std::nullopt), std::nullopt);
}

TEST_F(ScreenContextTest, PolicyReadsTheSettingsAndTestsPrefixes)
{
    // Set before the call, which reads them through the `preferences` dependency.
    preferences.screenContextMode = ScreenContextMode::titlesOnly;
    preferences.screenContextExcludedBundleIDs = {QStringLiteral("  Com.Example.SECRET \n"), QStringLiteral("   "),
                                                  QStringLiteral("org.notes")};
    // The user's list comes back trimmed and lower-cased, with blank entries dropped.
    const auto policy = extractor.excludedBundleIDs();
    EXPECT_EQ(policy.mode, ScreenContextMode::titlesOnly);
    EXPECT_EQ(policy.excluded, (QStringList{QStringLiteral("com.example.secret"), QStringLiteral("org.notes")}));

    struct Case {
        std::optional<QString> bundle;
        bool sensitive;
        bool excluded;
    };
    // Sensitive prefixes ignore case and test a plain start of the string, so a longer word after
    // a shared prefix still matches; a prefix ending in a dot needs that dot. The user's entries
    // are prefixes too: "com.example.secret" excludes "com.example.secretnotes". Empty and missing
    // identifiers match neither list.
    const Case cases[] = {
        {QStringLiteral("com.agilebits.onepassword7"), true, false},
        {QStringLiteral("COM.BITWARDEN.desktop"), true, false},
        {QStringLiteral("com.bitwardenish.tool"), true, false}, // a plain prefix test
        {QStringLiteral("io.trezor.suite"), true, false},
        {QStringLiteral("io.trezorx"), false, false},           // that prefix ends with a dot
        {QStringLiteral("com.apple.passwords"), true, false},
        {QStringLiteral("com.example.secretnotes"), false, true},
        {QStringLiteral("org.notes.App"), false, true},
        {QStringLiteral("com.example.Editor"), false, false},
        {QString(), false, false},
        {std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bundle.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(PrivacyPolicy::isSensitiveBundle(c.bundle), c.sensitive);
        EXPECT_EQ(PrivacyPolicy::isUserExcludedBundle(c.bundle, policy.excluded), c.excluded);
    }
    // An empty list excludes nothing.
    EXPECT_FALSE(PrivacyPolicy::isUserExcludedBundle(QStringLiteral("org.notes"), {}));
    // The built-in list holds exactly 18 prefixes.
    EXPECT_EQ(PrivacyPolicy::sensitiveBundlePrefixes().size(), 18u);
}

// --- Window list ------------------------------------------------------------------------------

TEST_F(ScreenContextTest, WindowLimitKeepsSixteenFrontToBack)
{
    // Each application's window is added in front of the last, so W19 is frontmost and W0 at the
    // back.
    for (int i = 0; i < 20; ++i)
        addApp(QStringLiteral("com.example.App%1").arg(i), QStringLiteral("App %1").arg(i),
               {windowSetup(QStringLiteral("W%1").arg(i), {double(10 * i), double(10 * i), 300, 200})});
    const auto context = plan(std::nullopt, ScreenContextMode::full);
    ASSERT_TRUE(context);
    // Only the sixteen frontmost windows are kept, numbered 0 to 15 from the front.
    ASSERT_EQ(context->windows.size(), 16u);
    for (int z = 0; z < 16; ++z) {
        EXPECT_EQ(context->windows[std::size_t(z)].zOrder, z);
        EXPECT_EQ(context->windows[std::size_t(z)].windowTitle, QStringLiteral("W%1").arg(19 - z)); // newest in front
    }
    // The four left out are named in one note, with the limit.
    EXPECT_EQ(notes(), QStringList{QStringLiteral("4 additional on-screen windows were not captured (window limit 16).")});
}

TEST_F(ScreenContextTest, OccludedWindowsAreMarkedAndEveryWindowGetsAShareOfTheWalks)
{
    // Two trees far too slow to walk within the plan's 2 s: one in front of everything, one behind.
    const auto addSlow = [&](const QString& title, QRectF bounds) {
        // 400 lines at 0.01 seconds a message need at least four seconds, twice the plan's 2
        // seconds.
        SimElementSetup line = staticText(QStringLiteral("slow line"));
        line.repeat = 400;
        SimApplicationSetup slow;
        // An identifier from the title without spaces, such as "com.example.Slowbehind".
        slow.bundleIdentifier = QStringLiteral("com.example.") + title.simplified().remove(u' ');
        slow.name = title;
        slow.latency = Duration(0.01);
        slow.windows = {windowSetup(title, bounds, {line})};
        desktop.addApplication(slow);
    };
    addSlow(QStringLiteral("Slow behind"), {1100, 0, 300, 300});
    auto& target = addApp(QStringLiteral("com.example.Editor"), QStringLiteral("Editor"),
                          {windowSetup(QStringLiteral("Draft"), {600, 0, 400, 300}, {staticText(QStringLiteral("my draft"))})});
    SimWindowSetup blank = windowSetup(QStringLiteral("Blank"), {10, 10, 480, 380});
    // No title and no children: the window has nothing to read.
    blank.title = QString(); // nothing to read at all
    addApp(QStringLiteral("com.example.Blank"), QStringLiteral("Blank"), {blank});
    addApp(QStringLiteral("com.example.Mail"), QStringLiteral("Mail"),
           {windowSetup(QStringLiteral("Inbox"), {0, 0, 500, 400}, {staticText(QStringLiteral("mail text"))})});
    // Added last, so in front: at 520×420 from the corner, it covers all of Inbox and, with Inbox,
    // all of Blank.
    addSlow(QStringLiteral("Slow"), {0, 0, 520, 420});

    Duration elapsed{0};
    // The front-to-back order is Slow, Inbox, Blank, Draft, "Slow behind": each window added later
    // stands in front.
    const auto context = plan(target.pid(), ScreenContextMode::full, {}, &elapsed);
    ASSERT_TRUE(context);
    EXPECT_EQ(titles(*context), (QStringList{QStringLiteral("Slow"), QStringLiteral("Inbox"), QStringLiteral("<none>"),
                                             QStringLiteral("Draft"), QStringLiteral("Slow behind")}));
    // Both slow windows get part of their text, so the walk of the first does not use up the time
    // of the last.
    EXPECT_TRUE(context->windows[0].textSnippet->contains(QStringLiteral("slow line")));
    EXPECT_TRUE(context->windows[4].textSnippet->contains(QStringLiteral("slow line")));
    // Covered by the windows in front: the marker, before the text or alone.
    EXPECT_EQ(context->windows[1].textSnippet, QStringLiteral("[WINDOW_MOSTLY_OCCLUDED]\nInbox\nmail text"));
    EXPECT_EQ(context->windows[2].textSnippet, QStringLiteral("[WINDOW_MOSTLY_OCCLUDED]"));
    // The target is never marked, and its text arrives although the slow tree came first.
    EXPECT_EQ(context->windows[3].textSnippet, QStringLiteral("Draft\nmy draft"));
    // One deadline for all the walks of the plan, not 2 s for each slow tree.
    EXPECT_LE(elapsed.count(), 2.5);
    // One deadline note for each slow window.
    EXPECT_EQ(notes(Kind::axTraversalDeadline).size(), 2);
}

TEST_F(ScreenContextTest, ModesDecideWhatOtherWindowsShow)
{
    // Windows are added in this order; each later one stands in front.
    auto& target = addApp(QStringLiteral("com.example.Editor"), QStringLiteral("Editor"),
                          {windowSetup(QStringLiteral("Draft"), {100, 100, 800, 600}, {staticText(QStringLiteral("my draft"))})});
    auto& other = addApp(QStringLiteral("com.example.Mail"), QStringLiteral("Mail"),
                         {windowSetup(QStringLiteral("Inbox"), {0, 0, 500, 400}, {staticText(QStringLiteral("mail text"))}),
                          windowSetup(QStringLiteral("Compose"), {600, 300, 500, 400}, {staticText(QStringLiteral("compose text"))})});
    auto& third = addApp(QStringLiteral("com.example.Chat"), QStringLiteral("Chat"),
                         {windowSetup(QStringLiteral("Chat"), {300, 0, 200, 700}, {staticText(QStringLiteral("chat text"))})});
    (void)other;
    (void)third;

    // Off: only the target's window, at z-order 0, and one note for the three others.
    auto off = plan(target.pid(), ScreenContextMode::off);
    ASSERT_TRUE(off);
    ASSERT_EQ(off->windows.size(), 1u);
    EXPECT_EQ(off->windows[0].windowTitle, QStringLiteral("Draft"));
    EXPECT_EQ(off->windows[0].zOrder, 0);
    EXPECT_TRUE(off->windows[0].isTargetWindow);
    EXPECT_EQ(off->windows[0].textSnippet, QStringLiteral("Draft\nmy draft"));
    // Off counts the other applications' three windows, Inbox, Compose and Chat, in one note.
    EXPECT_EQ(notes(), QStringList{QStringLiteral("3 windows of other apps were excluded by the user's Screen context setting "
                                                  "(Off): only the app being worked in is captured.")});

    // Titles only: other windows keep their titles without text or URL.
    resetNotes();
    auto titlesOnly = plan(target.pid(), ScreenContextMode::titlesOnly);
    ASSERT_TRUE(titlesOnly);
    EXPECT_EQ(titles(*titlesOnly), (QStringList{QStringLiteral("Chat"), QStringLiteral("Inbox"), QStringLiteral("Compose"),
                                                QStringLiteral("Draft")}));
    // Windows of other applications keep no text and no URL.
    for (const auto& w : titlesOnly->windows) {
        if (w.processIdentifier == target.pid()) continue;
        EXPECT_FALSE(w.textSnippet);
        EXPECT_FALSE(w.url);
    }
    // The target's own window still has its text.
    EXPECT_EQ(titlesOnly->windows.back().textSnippet, QStringLiteral("Draft\nmy draft"));
    EXPECT_EQ(notes(), QStringList{QStringLiteral("Contents of 3 other-app windows were excluded by the user's Screen context "
                                                  "setting (Titles only): titles are listed without text.")});

    // Full: everything, the Chat window in front covers most of nothing; Inbox is not occluded.
    auto full = plan(target.pid(), ScreenContextMode::full);
    ASSERT_TRUE(full);
    // Chat covers x 300 to 500 of Inbox, 40% of its width, so Inbox stays unmarked.
    EXPECT_EQ(full->windows[0].textSnippet, QStringLiteral("Chat\nchat text"));
    EXPECT_EQ(full->windows[3].zOrder, 3);
    EXPECT_TRUE(full->windows[3].isTargetWindow);
    EXPECT_EQ(full->targetProcessIdentifier, target.pid());
}

TEST_F(ScreenContextTest, TitlesOnlySingularAndOffWithoutTarget)
{
    auto& target = addApp(QStringLiteral("com.example.Editor"), QStringLiteral("Editor"), {windowSetup(QStringLiteral("Draft"), {0, 0, 800, 600})});
    addApp(QStringLiteral("com.example.Mail"), QStringLiteral("Mail"), {windowSetup(QStringLiteral("Inbox"), {0, 0, 500, 400})});
    ASSERT_TRUE(plan(target.pid(), ScreenContextMode::titlesOnly));
    // With one window, the wording is singular.
    EXPECT_EQ(notes(), QStringList{QStringLiteral("Contents of 1 other-app window were excluded by the user's Screen context "
                                                  "setting (Titles only): titles are listed without text.")});

    // Off without any target: every window is counted, the fallback has nothing, the note stays.
    resetNotes();
    // With no target, Off has no window to fall back to, so the plan gives nothing, yet both
    // windows are still counted.
    EXPECT_EQ(plan(std::nullopt, ScreenContextMode::off), std::nullopt);
    EXPECT_EQ(notes(), QStringList{QStringLiteral("2 windows of other apps were excluded by the user's Screen context setting "
                                                  "(Off): only the app being worked in is captured.")});
}

TEST_F(ScreenContextTest, WithheldWindowsShowNoContent)
{
    addApp(QStringLiteral("com.agilebits.onepassword7"), QStringLiteral("1Password"),
           {windowSetup(QStringLiteral("Vault"), {0, 0, 500, 400}, {staticText(QStringLiteral("secret"))})});
    addApp(QStringLiteral("com.example.Secret"), QStringLiteral("Secret Notes"),
           {windowSetup(QStringLiteral("Notes"), {0, 0, 500, 400}, {staticText(QStringLiteral("private"))})});
    // Excluded by the user and sensitive as well: the user's wording.
    addApp(QStringLiteral("com.bitwarden.desktop"), QStringLiteral("Bitwarden"), {windowSetup(QStringLiteral("Items"), {0, 0, 500, 400})});
    // Known on Linux only by the executable behind an unrelated desktop id.
    SimApplicationSetup vault;
    // Its identifier matches no prefix; the executable alone makes it sensitive.
    vault.bundleIdentifier = QStringLiteral("my-vault");
    vault.executableName = QStringLiteral("keepassxc");
    vault.name = QStringLiteral("Vault");
    vault.windows = {windowSetup(QStringLiteral("Passwords.kdbx"), {0, 0, 500, 400}, {staticText(QStringLiteral("hunter2"))})};
    desktop.addApplication(vault);
    // Prefixes: "com.bitwarden" excludes an application that is also sensitive.
    const QStringList excluded{QStringLiteral("com.example.secret"), QStringLiteral("com.bitwarden")};

    const auto context = plan(std::nullopt, ScreenContextMode::full, excluded);
    ASSERT_TRUE(context);
    ASSERT_EQ(context->windows.size(), 4u);
    for (const auto& w : context->windows) {
        // A withheld window keeps its window number and bounds, but no title, URL or text.
        EXPECT_TRUE(w.contentWithheld);
        EXPECT_FALSE(w.windowTitle);
        EXPECT_FALSE(w.url);
        EXPECT_FALSE(w.textSnippet);
        EXPECT_TRUE(w.windowID);
        EXPECT_TRUE(w.bounds);
    }
    // The notes run front to back. An application that is both sensitive and excluded gets the
    // exclusion wording, and the sensitive ones get the policy wording.
    EXPECT_EQ(notes(), (QStringList{
                           QStringLiteral("Window content of Vault was deliberately withheld (sensitive app policy)."),
                           QStringLiteral("Window content of Bitwarden was withheld (excluded in Lumenquill's Screen context settings)."),
                           QStringLiteral("Window content of Secret Notes was withheld (excluded in Lumenquill's Screen context settings)."),
                           QStringLiteral("Window content of 1Password was deliberately withheld (sensitive app policy)."),
                       }));
}

TEST_F(ScreenContextTest, AWindowIsListedUnderTheApplicationItNamesAsItsOwn)
{
    // One office process shows a text document and a spreadsheet; the workspace names the process
    // after its front window's application, and each window names its own.
    const auto naming = [](const QString& title, const QString& id, const QString& name) {
        SimWindowSetup w = windowSetup(title, {0, 0, 500, 400}, {staticText(title + QStringLiteral(" text"))});
        // Only a non-empty identifier overrides: an empty or blank one leaves the window under its
        // process's application.
        if (!id.isEmpty()) w.windowListOverrides = {{WindowInfoKey::applicationIdentifier, id}, {WindowInfoKey::applicationName, name}};
        return w;
    };
    addApp(QStringLiteral("office-writer"), QStringLiteral("Office Writer"),
           {naming(QStringLiteral("notes.odt"), QStringLiteral("office-writer"), QStringLiteral("Office Writer")),
            naming(QStringLiteral("rivers.ods"), QStringLiteral("office-calc"), QStringLiteral("Office Calc")),
            naming(QStringLiteral("Unnamed"), QString(), QString()),
            naming(QStringLiteral("Blank"), QStringLiteral(" "), QStringLiteral(" "))});

    const auto context = plan(std::nullopt, ScreenContextMode::full);
    ASSERT_TRUE(context);
    ASSERT_EQ(context->windows.size(), 4u);
    struct Expected {
        const char* app;
        const char* bundle;
    };
    // The blank override, like the empty one, names the process's application.
    const Expected expected[] = {{"Office Writer", "office-writer"},
                                 {"Office Calc", "office-calc"},
                                 {"Office Writer", "office-writer"}, // names none: its process's
                                 {"Office Writer", "office-writer"}};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(context->windows[i].appName, QString::fromLatin1(expected[i].app));
        EXPECT_EQ(context->windows[i].bundleIdentifier, QString::fromLatin1(expected[i].bundle));
        EXPECT_FALSE(context->windows[i].contentWithheld);
    }

    // Excluding either application withholds the windows of both it and its process.
    for (const QString& excluded : {QStringLiteral("office-calc"), QStringLiteral("office-writer")}) {
        SCOPED_TRACE(excluded.toStdString());
        const auto without = plan(std::nullopt, ScreenContextMode::full, {excluded});
        ASSERT_TRUE(without);
        // Excluding the calc application withholds only its spreadsheet; excluding the process's
        // application withholds all four windows, since each belongs to that process.
        const bool processExcluded = excluded == QStringLiteral("office-writer");
        for (const auto& w : without->windows)
            EXPECT_EQ(w.contentWithheld, processExcluded || w.bundleIdentifier == excluded) << w.appName->toStdString();
    }
}

TEST_F(ScreenContextTest, EntriesThatNeverBecomeRecords)
{
    auto& app = addApp(QStringLiteral("com.example.Editor"), QStringLiteral("Editor"),
                       {windowSetup(QStringLiteral("Kept"), {0, 0, 400, 300})});
    SimWindowSetup transparent = windowSetup(QStringLiteral("Transparent"), {0, 0, 400, 300});
    // A window that is fully transparent, one on another layer, one 79 wide and one 59 tall are
    // dropped, as is a window of this application's own.
    transparent.alpha = 0;
    SimWindowSetup panel = windowSetup(QStringLiteral("Panel"), {0, 0, 400, 300});
    panel.layer = 3;
    SimWindowSetup narrow = windowSetup(QStringLiteral("Narrow"), {0, 0, 79, 300});
    SimWindowSetup flat = windowSetup(QStringLiteral("Flat"), {0, 0, 300, 59});
    for (const auto& w : {transparent, panel, narrow, flat}) app.addWindow(w);
    SimWindowSetup own = windowSetup(QStringLiteral("Own panel"), {0, 0, 400, 300});
    desktop.ownApplication().addWindow(own);

    // A raw list entry that is kept: its X of 10.7 becomes 10 in the record.
    const QVariantMap good{{WindowInfoKey::layer, 0},
                           {WindowInfoKey::ownerPID, app.pid()},
                           {WindowInfoKey::bounds, QVariantMap{{QStringLiteral("X"), 10.7}, {QStringLiteral("Y"), 20},
                                                               {QStringLiteral("Width"), 300}, {QStringLiteral("Height"), 200}}},
                           {WindowInfoKey::name, QStringLiteral("Raw")},
                           {WindowInfoKey::number, 9001}};
    // Twice the same owner, name and bounds: one record, the second does not advance the z-order.
    desktop.addRawWindowListEntry(good);
    // The duplicate adds no record and no z-order.
    desktop.addRawWindowListEntry(good);
    QVariantMap textLayer = good;
    // Layer given as a string instead of a number: the entry is dropped.
    textLayer[WindowInfoKey::layer] = QStringLiteral("0");
    QVariantMap noOwner = good;
    // Without an owner the entry is dropped, and so is one whose width is not a number.
    noOwner.remove(WindowInfoKey::ownerPID);
    QVariantMap badBounds = good;
    badBounds[WindowInfoKey::bounds] = QVariantMap{{QStringLiteral("X"), 0}, {QStringLiteral("Y"), 0}, {QStringLiteral("Width"), QStringLiteral("wide")},
                                                   {QStringLiteral("Height"), 200}};
    QVariantMap hugeNumber = good;
    hugeNumber[WindowInfoKey::name] = QStringLiteral("Huge number");
    // A number of 2^40 does not fit 32 bits: the window is kept, but without a window number.
    hugeNumber[WindowInfoKey::number] = qlonglong(1) << 40;
    for (const auto& entry : {textLayer, noOwner, badBounds, hugeNumber}) desktop.addRawWindowListEntry(entry);

    const auto context = plan(std::nullopt, ScreenContextMode::full);
    ASSERT_TRUE(context);
    // Kept is at z-order 0 and Raw at 1; every dropped entry takes no z-order.
    EXPECT_EQ(titles(*context), (QStringList{QStringLiteral("Kept"), QStringLiteral("Raw"), QStringLiteral("Huge number")}));
    EXPECT_EQ(context->windows[1].zOrder, 1);
    EXPECT_EQ(context->windows[1].bounds, (VisibleWindowBounds{10, 20, 300, 200}));
    EXPECT_EQ(context->windows[1].windowID, 9001u);
    EXPECT_EQ(context->windows[2].zOrder, 2);
    EXPECT_EQ(context->windows[2].windowID, std::nullopt);
    // Dropped entries leave no note.
    EXPECT_TRUE(notes().isEmpty());

    // One entry that is no dictionary makes the list unusable: the fallback takes over.
    desktop.addRawWindowListEntry(QStringLiteral("not a window"));
    // The fallback gives the target's single window, without a number.
    const auto fallback = plan(app.pid(), ScreenContextMode::full);
    ASSERT_TRUE(fallback);
    ASSERT_EQ(fallback->windows.size(), 1u);
    EXPECT_EQ(fallback->windows[0].windowID, std::nullopt);
}

TEST_F(ScreenContextTest, EmptyListFallsBackToTheFocusedWindow)
{
    SimWindowSetup w = windowSetup(QStringLiteral("Report"), {0, 0, 800, 600}, {staticText(QStringLiteral("quarterly numbers"))});
    w.focused = true;
    // An empty group adds nothing to the text.
    w.children.push_back(element(AXRole::group, {}));
    auto& app = addApp(QStringLiteral("com.example.Sheets"), QStringLiteral("Sheets"), {w});
    // No window list at all: only the focused window of the target can be reported.
    desktop.setWindowListUnavailable(true);

    const auto context = plan(app.pid(), ScreenContextMode::full);
    ASSERT_TRUE(context);
    ASSERT_EQ(context->windows.size(), 1u);
    const auto& only = context->windows[0];
    EXPECT_EQ(only.zOrder, 0);
    // The fallback window has no bounds and no window number, since those come from the window
    // list.
    EXPECT_FALSE(only.bounds);
    EXPECT_FALSE(only.windowID);
    EXPECT_TRUE(only.isTargetWindow);
    EXPECT_TRUE(only.isFocusedWindow);
    EXPECT_EQ(only.windowTitle, QStringLiteral("Report"));
    EXPECT_EQ(only.textSnippet, QStringLiteral("Report\nquarterly numbers"));
    EXPECT_EQ(context->activeApplicationName, QStringLiteral("Sheets"));
    EXPECT_EQ(context->targetBundleIdentifier, QStringLiteral("com.example.Sheets"));

    // A sensitive target gives no fallback and no note.
    auto& vault = addApp(QStringLiteral("com.1password.mac"), QStringLiteral("Vault"), {w});
    // The same window under a sensitive identifier: nothing is returned, not even a note.
    EXPECT_EQ(plan(vault.pid(), ScreenContextMode::full), std::nullopt);
    EXPECT_TRUE(notes().isEmpty());
}

TEST_F(ScreenContextTest, MarkTargetWindowChoosesOneWindow)
{
    const auto make = [](std::int32_t pid, bool focused, bool target) {
        VisibleWindowContext w;
        w.processIdentifier = pid;
        w.isFocusedWindow = focused;
        w.isTargetWindow = target;
        return w;
    };
    struct Case {
        std::vector<VisibleWindowContext> windows;
        std::optional<std::int32_t> target;
        std::vector<std::pair<bool, bool>> expected; // (target, focused)
    };
    // First case: the target's focused window is chosen, and the other process's focus flag is
    // cleared. Second: with no focused window, the target's first window is chosen. Third, with
    // the target absent, and fourth, with no target: the marks stay as given.
    const Case cases[] = {
        {{make(1, true, false), make(7, false, false), make(7, true, false)}, 7, {{false, false}, {false, false}, {true, true}}},
        {{make(7, false, false), make(7, false, false)}, 7, {{true, false}, {false, false}}},
        {{make(1, true, true), make(2, false, false)}, 7, {{true, true}, {false, false}}},
        {{make(1, true, true)}, std::nullopt, {{true, true}}},
    };
    for (const Case& c : cases) {
        const auto marked = ScreenContextExtractor::markTargetWindow(c.windows, c.target);
        ASSERT_EQ(marked.size(), c.expected.size());
        for (std::size_t i = 0; i < marked.size(); ++i) {
            EXPECT_EQ(marked[i].isTargetWindow, c.expected[i].first) << i;
            EXPECT_EQ(marked[i].isFocusedWindow, c.expected[i].second) << i;
        }
    }
}

TEST_F(ScreenContextTest, AHungApplicationCostsOneTimeOutPerPlan)
{
    SimApplicationSetup setup;
    setup.bundleIdentifier = QStringLiteral("com.example.Frozen");
    setup.name = QStringLiteral("Frozen");
    // A hung application answers no message: its windows are still listed from the window list,
    // with no text.
    setup.hung = true;
    setup.windows = {windowSetup(QStringLiteral("One"), {0, 0, 300, 200}), windowSetup(QStringLiteral("Two"), {400, 0, 300, 200}),
                     windowSetup(QStringLiteral("Three"), {0, 300, 300, 200})};
    desktop.addApplication(setup);

    Duration elapsed{0};
    const auto context = plan(std::nullopt, ScreenContextMode::full, {}, &elapsed);
    ASSERT_TRUE(context);
    EXPECT_EQ(titles(*context), (QStringList{QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")}));
    for (const auto& w : context->windows) EXPECT_FALSE(w.textSnippet);
    // One 0.25 second time-out for the application, not one for each of its three windows.
    EXPECT_NEAR(elapsed.count(), 0.25, 1e-9);
}

// An office's documents are windows of one process: the plan asks that application for its
// windows once, not once for each of them.
TEST_F(ScreenContextTest, AnApplicationIsAskedForItsWindowsOncePerPlan)
{
    // Each message to the application takes 0.01 seconds of virtual time.
    constexpr double kAsk = 0.01;
    SimApplicationSetup setup;
    setup.bundleIdentifier = QStringLiteral("org.example.Office");
    setup.name = QStringLiteral("Office");
    setup.latency = Duration(kAsk);
    setup.windows = {windowSetup(QStringLiteral("One"), {0, 0, 300, 200}), windowSetup(QStringLiteral("Two"), {400, 0, 300, 200}),
                     windowSetup(QStringLiteral("Three"), {0, 300, 300, 200})};
    desktop.addApplication(setup);

    Duration elapsed{0};
    const auto context = plan(std::nullopt, ScreenContextMode::titlesOnly, {}, &elapsed);
    ASSERT_TRUE(context);
    EXPECT_EQ(titles(*context), (QStringList{QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")}));
    // Its focused, main and listed windows, and each window's title: once each.
    EXPECT_LE(elapsed.count(), 6 * kAsk + 1e-9);
}

// --- Extraction and recognition -----------------------------------------------------------------

class RecognitionPassTest : public ScreenContextTest {
protected:
    /// Three windows of other applications in front, each showing one line; the target behind.
    void addDesktop(std::vector<double> latencies, std::optional<QString> sensitiveBundle = std::nullopt)
    {
        // The target's Draft window is added first, so it stands behind all the others.
        target = &addApp(QStringLiteral("com.example.Editor"), QStringLiteral("Editor"),
                         {windowSetup(QStringLiteral("Draft"), {0, 0, 300, 200}, {staticText(QStringLiteral("my draft"))})});
        for (std::size_t i = 0; i < latencies.size(); ++i) {
            SimWindowSetup w = windowSetup(QStringLiteral("W%1").arg(i), {double(400 * (i + 1)), 0, 300, 200});
            w.screenText = QStringList{QStringLiteral("seen in %1").arg(i)};
            w.recognitionLatency = Duration(latencies[i]);
            // With `sensitiveBundle`, the first other application takes that identifier instead.
            const QString bundle = i == 0 && sensitiveBundle ? *sensitiveBundle : QStringLiteral("com.example.App%1").arg(i);
            addApp(bundle, QStringLiteral("App %1").arg(i), {w});
        }
    }

    QStringList snippets(const VisibleScreenContext& context)
    {
        QStringList list;
        for (const auto& w : context.windows) list << w.textSnippet.value_or(QStringLiteral("<none>"));
        return list;
    }

    SimApplication* target = nullptr;
};

TEST_F(RecognitionPassTest, WithoutScreenRecordingTheAccessibilityContextStands)
{
    addDesktop({0.1});
    // Without the permission, no picture is taken and the extraction returns the plan as it is.
    desktop.permissions().setGranted(SimPermission::screenRecording, false);
    const auto planned = plan(target->pid(), ScreenContextMode::full);
    // Notes made by the plan are dropped, so only the extraction's are seen.
    resetNotes();

    const auto result = extract(target->pid());
    EXPECT_EQ(result.value, planned);
    EXPECT_EQ(desktop.screenCapture().capturesTaken(), 0);
    EXPECT_EQ(notes(), QStringList{QStringLiteral("Screen Recording permission not granted: window text is limited to "
                                                  "accessibility snippets (no screenshot OCR).")});
}

TEST_F(RecognitionPassTest, WhereTheDesktopGivesNoPicturesTheNoteSaysWhy)
{
    addDesktop({0.1});
    // The desktop's own reason leads the note.
    desktop.screenCapture().setAvailability(Availability::missing(QStringLiteral("This desktop gives no window pictures.")));
    const auto planned = plan(target->pid(), ScreenContextMode::full);
    resetNotes();

    const auto result = extract(target->pid());
    EXPECT_EQ(result.value, planned);
    EXPECT_EQ(desktop.screenCapture().capturesTaken(), 0);
    EXPECT_EQ(notes(), QStringList{QStringLiteral("This desktop gives no window pictures. Window text is limited to "
                                                  "accessibility snippets (no screenshot OCR).")});
}

TEST_F(RecognitionPassTest, ReturnsAtTheDeadlineWithWhatFinished)
{
    // W0's recognition ends at 0.3 s and W2's at 0.6 s; W1's, at 5 s, is past the 1.2 s deadline,
    // so W1 keeps only its title.
    addDesktop({0.3, 5.0, 0.6});
    const auto result = extract(target->pid());
    ASSERT_TRUE(result.value);
    EXPECT_NEAR(result.elapsed.count(), 1.2, 1e-9);
    // Draft has nothing to recognize, so its accessibility text stands alone.
    EXPECT_EQ(snippets(*result.value), (QStringList{
                                           QStringLiteral("W2\n\n[OCR_VISIBLE_TEXT]\nseen in 2"),
                                           QStringLiteral("W1"),
                                           QStringLiteral("W0\n\n[OCR_VISIBLE_TEXT]\nseen in 0"),
                                           QStringLiteral("Draft\nmy draft"),
                                       }));
    EXPECT_EQ(notes(Kind::ocrFailed), QStringList{QStringLiteral("1 window skipped screen-text recognition: the 1.2s OCR "
                                                                 "deadline was reached (partial results were kept).")});
    // The slow child ends on its own later without touching anything.
    scheduler.advance(Duration(5));
    // The late recognition ends without a second note.
    EXPECT_EQ(notes(Kind::ocrFailed).size(), 1);
}

TEST_F(RecognitionPassTest, ReturnsAtOnceWhenEveryJobFinished)
{
    addDesktop({0.2, 0.5, 0.1});
    const auto result = extract(target->pid());
    ASSERT_TRUE(result.value);
    // The pass ends when the slowest recognition, at 0.5 s, does, not at the deadline.
    EXPECT_NEAR(result.elapsed.count(), 0.5, 1e-9);
    EXPECT_TRUE(notes(Kind::ocrFailed).isEmpty());
    // Four: the three other windows and the target's.
    EXPECT_EQ(desktop.textRecognizer().recognitionsRun(), 4);
}

// The target's window shows a long text that accessibility reads: its picture is not what the
// context waits for, however slow its recognition, while another window's short one still is.
TEST_F(RecognitionPassTest, AWindowWhoseTextAccessibilityGaveIsNotWaitedForOnItsPicture)
{
    // Eight 34-character sentences, less the last space: 271 characters that accessibility reads.
    QString article = QStringLiteral("The harbour report, line by line. ").repeated(8);
    article.chop(1);
    SimWindowSetup draft = windowSetup(QStringLiteral("Draft"), {0, 0, 300, 200}, {staticText(article)});
    draft.screenText = QStringList{QStringLiteral("the report as a picture")};
    draft.recognitionLatency = Duration(5.0);
    target = &addApp(QStringLiteral("com.example.Editor"), QStringLiteral("Editor"), {draft});
    SimWindowSetup other = windowSetup(QStringLiteral("W0"), {400, 0, 300, 200});
    other.screenText = QStringList{QStringLiteral("seen in 0")};
    other.recognitionLatency = Duration(0.3);
    addApp(QStringLiteral("com.example.App0"), QStringLiteral("App 0"), {other});

    const auto result = extract(target->pid());
    ASSERT_TRUE(result.value);
    // The pass ends with the other window's 0.3 s recognition, not with the target's 5 s one.
    EXPECT_NEAR(result.elapsed.count(), 0.3, 1e-9);
    EXPECT_EQ(snippets(*result.value), (QStringList{QStringLiteral("W0\n\n[OCR_VISIBLE_TEXT]\nseen in 0"),
                                                    QStringLiteral("Draft\n") + article}));
    EXPECT_TRUE(notes(Kind::ocrFailed).isEmpty());
    scheduler.advance(Duration(6));
    // Even after the target's recognition ends, no failure is noted.
    EXPECT_TRUE(notes(Kind::ocrFailed).isEmpty());
}

// A pass waits only for what it lacks: the target's front window is not waited for on its picture
// once the target's document, read beside the pass, says it gave that window's text.
struct DocumentTiming {
    const char* name;
    std::optional<double> documentAfter; ///< when the document read ends; none: not within the test
    bool documentGives;                  ///< whether it gave the window's text
    double elapsed;                      ///< how long the pass takes
    bool deadlineNoted;
};

// Runs the target-document test once for each DocumentTiming case.
class TargetDocumentTest : public RecognitionPassTest, public ::testing::WithParamInterface<DocumentTiming> {};

TEST_P(TargetDocumentTest, TheTargetsPictureWaitsOnlyUntilItsDocumentGaveItsText)
{
    const DocumentTiming& c = GetParam();
    SimWindowSetup draft = windowSetup(QStringLiteral("Draft"), {0, 0, 300, 200}, {staticText(QStringLiteral("my draft"))});
    draft.screenText = QStringList{QStringLiteral("the report as a picture")};
    draft.recognitionLatency = Duration(5.0);
    target = &addApp(QStringLiteral("com.example.Editor"), QStringLiteral("Editor"), {draft});
    SimWindowSetup other = windowSetup(QStringLiteral("W0"), {400, 0, 300, 200});
    other.screenText = QStringList{QStringLiteral("seen in 0")};
    other.recognitionLatency = Duration(0.3);
    addApp(QStringLiteral("com.example.App0"), QStringLiteral("App 0"), {other});

    TaskCompletion<bool> document;
    // The document read ends at `documentAfter` and says whether it gave the window's text; with
    // no time set it never ends.
    if (c.documentAfter) scheduler.after(Duration(*c.documentAfter), [document, c] { document.resolve(c.documentGives); });
    const Instant start = scheduler.now();
    auto task = extractor.extract(target->pid(), std::nullopt, Task<void>::finished(), document.task());
    ASSERT_TRUE(scheduler.runUntil([&] { return task.isReady(); }, Duration(100)));
    ASSERT_TRUE(task.result());
    EXPECT_NEAR((scheduler.now() - start).count(), c.elapsed, 1e-9);
    // The other window's picture is read either way; the target's never within the pass.
    EXPECT_EQ(snippets(*task.result()), (QStringList{QStringLiteral("W0\n\n[OCR_VISIBLE_TEXT]\nseen in 0"),
                                                     QStringLiteral("Draft\nmy draft")}));
    EXPECT_EQ(notes(Kind::ocrFailed).size(), c.deadlineNoted ? 1 : 0) << notes().join(u'\n').toStdString();
    // Lets the target's 5 s recognition end before the test's objects go.
    scheduler.advance(Duration(6));
}

// A document that gives the text at 0.2 s ends the pass with the other picture at 0.3 s. At 0.9 s,
// the pass waits for it. A document without the text, or one that never ends, makes the target's
// picture wait until the 1.2 s deadline, which is noted.
INSTANTIATE_TEST_SUITE_P(Timings, TargetDocumentTest,
                         ::testing::Values(DocumentTiming{"before the other picture", 0.2, true, 0.3, false},
                                           DocumentTiming{"after the other picture", 0.9, true, 0.9, false},
                                           DocumentTiming{"without the window's text", 0.2, false, 1.2, true},
                                           DocumentTiming{"not in time", std::nullopt, true, 1.2, true}),
                         [](const ::testing::TestParamInfo<DocumentTiming>& info) {
                             // Parameter names may hold only letters, digits and underscores, so
                             // "before the other picture" becomes "before_the_other_picture".
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

TEST_F(RecognitionPassTest, PicturesAreReadWhileAHungApplicationIsLookedUp)
{
    addDesktop({1.1});
    SimApplicationSetup frozen;
    frozen.bundleIdentifier = QStringLiteral("com.example.Frozen");
    frozen.name = QStringLiteral("Frozen");
    frozen.hung = true;
    frozen.windows = {windowSetup(QStringLiteral("Frozen"), {0, 300, 300, 200})};
    desktop.addApplication(frozen);

    // The hung application's lookup costs its 0.25 s time-out; the pictures do not wait for it, so
    // the 1.1 s recognition ends inside the pass's 1.2 s.
    const auto result = extract(target->pid());
    ASSERT_TRUE(result.value);
    EXPECT_NEAR(result.elapsed.count(), 1.1, 1e-9);
    EXPECT_TRUE(notes(Kind::ocrFailed).isEmpty()) << notes().join(u'\n').toStdString();
    EXPECT_TRUE(snippets(*result.value).contains(QStringLiteral("W0\n\n[OCR_VISIBLE_TEXT]\nseen in 0")))
        << snippets(*result.value).join(u'|').toStdString();
}

TEST_F(RecognitionPassTest, OnlyTheTargetWindowKeepsTheTargetBudgetOfRecognizedText)
{
    // Two windows of the target application show 9000 characters each: the focused one is the
    // target window (20000), the other one is read with an other window's 8000.
    QStringList lines;
    for (int i = 0; i < 90; ++i) lines << QStringLiteral("line %1 ").arg(i, 3, 10, QLatin1Char('0')).leftJustified(99, u'x');
    SimWindowSetup focused = windowSetup(QStringLiteral("Draft"), {0, 0, 300, 200});
    SimWindowSetup second = windowSetup(QStringLiteral("Notes"), {400, 0, 300, 200});
    focused.screenText = second.screenText = lines;
    target = &addApp(QStringLiteral("com.example.Editor"), QStringLiteral("Editor"), {focused, second});

    const auto result = extract(target->pid());
    ASSERT_TRUE(result.value);
    ASSERT_EQ(result.value->windows.size(), 2u);
    const QString whole = lines.join(u'\n');
    for (const VisibleWindowContext& w : result.value->windows) {
        SCOPED_TRACE(w.windowTitle.value_or(QString()).toStdString());
        // Only the part after the recognition marker is compared.
        const QString recognized = w.textSnippet.value_or(QString()).section(QStringLiteral("[OCR_VISIBLE_TEXT]\n"), 1);
        // The target window keeps all 8,999 characters under its 20,000; the other stops at 8,000,
        // followed by "...".
        EXPECT_EQ(recognized, w.isTargetWindow ? whole : whole.left(8000) + QStringLiteral("..."));
    }
    EXPECT_EQ(std::count_if(result.value->windows.begin(), result.value->windows.end(),
                            [](const VisibleWindowContext& w) { return w.isTargetWindow; }),
              1);
}

TEST_F(RecognitionPassTest, QueuedJobsBeyondTheRecognitionLimitCountAsUnfinished)
{
    // A second extractor that runs one recognition at a time.
    ScreenContextExtractor limited{dependencies(1)};
    addDesktop({0.5, 0.5, 0.5});
    const Instant start = scheduler.now();
    auto task = limited.extract(target->pid(), std::nullopt);
    ASSERT_TRUE(scheduler.runUntil([&] { return task.isReady(); }, Duration(100)));
    // Four jobs of 0.5 s each run one after another, so only two are done by the 1.2 s deadline.
    EXPECT_NEAR((scheduler.now() - start).count(), 1.2, 1e-9);
    EXPECT_EQ(desktop.textRecognizer().mostAtOnce(), 1);
    // Two of the four finished (one at 0.5 s, one at 1.0 s).
    EXPECT_EQ(notes(Kind::ocrFailed), QStringList{QStringLiteral("2 windows skipped screen-text recognition: the 1.2s OCR "
                                                                 "deadline was reached (partial results were kept).")});
    scheduler.advance(Duration(3));
    // The third job, started at 1.0 s, ends later; the fourth never started.
    EXPECT_EQ(desktop.textRecognizer().recognitionsRun(), 3); // the queued job never started
}

// The main thread's timers run `lag` late, as when it is busy painting a panel; work that asks
// for a timer of its own runs on time.
class BusyMainScheduler final : public Scheduler {
public:
    BusyMainScheduler(Scheduler& inner, Duration lag) : inner_(inner), lag_(lag) {}
    const Clock& clock() const override { return inner_.clock(); }
    TimerHandle after(Duration delay, std::function<void()> work) override { return inner_.after(delay + lag_, std::move(work)); }
    TimerHandle every(Duration interval, std::function<void()> work) override { return inner_.every(interval, std::move(work)); }
    TimerHandle afterOffMain(Duration delay, std::function<void()> work) override { return inner_.after(delay, std::move(work)); }
    void blockUntil(Instant deadline) override { inner_.blockUntil(deadline); }

private:
    Scheduler& inner_;
    const Duration lag_;
};

TEST_F(RecognitionPassTest, TheDeadlineHoldsWhileTheMainThreadIsBusy)
{
    // A recognition ending at 1.35 s comes after the 1.2 s deadline: it is not taken, though the
    // main thread could have run the deadline only at 1.6 s.
    BusyMainScheduler busy(scheduler, Duration(0.4));
    ScreenContextExtractor::Dependencies d = dependencies();
    d.scheduler = &busy;
    ScreenContextExtractor late{d};
    // W0's recognition ends at 0.3 s and W1's at 1.35 s.
    addDesktop({0.3, 1.35});
    const Instant start = scheduler.now();
    auto task = late.extract(target->pid(), std::nullopt);
    ASSERT_TRUE(scheduler.runUntil([&] { return task.isReady(); }, Duration(100)));
    // The pass still ends at 1.2 s of virtual time, without W1's recognized text.
    EXPECT_NEAR((scheduler.now() - start).count(), 1.2, 1e-9);
    ASSERT_TRUE(task.result());
    EXPECT_EQ(snippets(*task.result()), (QStringList{
                                            QStringLiteral("W1"),
                                            QStringLiteral("W0\n\n[OCR_VISIBLE_TEXT]\nseen in 0"),
                                            QStringLiteral("Draft\nmy draft"),
                                        }));
    EXPECT_EQ(notes(Kind::ocrFailed), QStringList{QStringLiteral("1 window skipped screen-text recognition: the 1.2s OCR "
                                                                 "deadline was reached (partial results were kept).")});
    scheduler.advance(Duration(1)); // the late child ends before its scheduler goes
}

TEST_F(RecognitionPassTest, PolicyDecidesWhichWindowsArePhotographed)
{
    // The first other application gets a sensitive identifier.
    addDesktop({0, 0, 0}, QStringLiteral("com.lastpass.LastPass"));
    // Sensitive by its executable alone, as a Linux launcher of its own can make it.
    SimApplicationSetup vault;
    vault.bundleIdentifier = QStringLiteral("my-vault");
    vault.executableName = QStringLiteral("kwalletmanager5");
    SimWindowSetup shown = windowSetup(QStringLiteral("Wallets"), {0, 300, 300, 200});
    shown.screenText = QStringList{QStringLiteral("secret seen")};
    vault.windows = {shown};
    const std::int32_t vaultPID = desktop.addApplication(vault).pid();
    struct Case {
        ScreenContextMode mode;
        int captures;
    };
    // Titles only photographs just the target's window. Full also photographs the two ordinary
    // other windows, but neither sensitive one.
    for (const Case& c : {Case{ScreenContextMode::titlesOnly, 1}, Case{ScreenContextMode::full, 3}}) {
        // The mode's raw name labels the case.
        SCOPED_TRACE(rawValue(c.mode).toStdString());
        preferences.screenContextMode = c.mode;
        const int before = desktop.screenCapture().capturesTaken();
        const auto result = extract(target->pid());
        ASSERT_TRUE(result.value);
        EXPECT_EQ(desktop.screenCapture().capturesTaken() - before, c.captures);
        for (const auto& w : result.value->windows) {
            if (w.bundleIdentifier == u"com.lastpass.LastPass" || w.processIdentifier == vaultPID) {
                EXPECT_FALSE(w.textSnippet); // the password managers' windows
            }
        }
    }
}

TEST_F(RecognitionPassTest, FailuresAreNotedWithoutDetail)
{
    target = &addApp(QStringLiteral("com.example.Editor"), QStringLiteral("Editor"), {windowSetup(QStringLiteral("Draft"), {0, 0, 300, 200})});
    SimWindowSetup unreadable = windowSetup(QStringLiteral("Unreadable"), {400, 0, 300, 200});
    unreadable.recognitionFails = true;
    SimWindowSetup broken = windowSetup(QStringLiteral("Broken"), {800, 0, 300, 200});
    broken.captureFails = true;
    addApp(QStringLiteral("com.example.A"), QStringLiteral("A"), {unreadable, broken});

    // A window that closed after the enumeration, and a pass already cancelled: nothing, silently.
    const auto content = std::get<ShareableContent>(onWorker([&] { return desktop.screenCapture().shareableContent(true, true); }).value);
    CancellationSource cancelled;
    cancelled.cancel();
    const std::uint32_t draft = target->windowNumber(QStringLiteral("Draft"));
    // A window number that is not in the content, and a pass already cancelled: neither takes a
    // picture or leaves a note.
    EXPECT_EQ(onWorker([&] { return extractor.captureWindowImage(4242, 8000, content, {}); }).value, std::nullopt);
    EXPECT_EQ(onWorker([&] { return extractor.captureWindowImage(draft, 8000, content, cancelled.token()); }).value, std::nullopt);
    EXPECT_EQ(desktop.screenCapture().capturesTaken(), 0);
    EXPECT_TRUE(notes().isEmpty());

    const auto result = extract(target->pid());
    ASSERT_TRUE(result.value);
    // One note each for the failed recognition and the failed capture, with no detail in any note.
    EXPECT_EQ(notes(Kind::ocrFailed).size(), 2);
    for (const auto& note : recorder->recent()) EXPECT_FALSE(note.detail) << note.noteText().toStdString();

    // When the list of windows to capture fails, a single note carries the error's message.
    desktop.screenCapture().setShareableContentError(ScreenCaptureError{-3802, QStringLiteral("The operation could not be completed.")});
    resetNotes();
    ASSERT_TRUE(extract(target->pid()).value);
    EXPECT_EQ(notes(), QStringList{QStringLiteral("Screen capture enumeration failed (The operation could not be completed.); "
                                                  "window text is limited to accessibility snippets.")});
}

TEST_F(RecognitionPassTest, RecognizedTextMergesKeepingTheOcclusionMarker)
{
    VisibleScreenContext context;
    context.windows.resize(4);
    context.windows[0].textSnippet = QStringLiteral("[WINDOW_MOSTLY_OCCLUDED]");
    context.windows[1].textSnippet = QStringLiteral("[WINDOW_MOSTLY_OCCLUDED]\nInbox");
    context.windows[3].textSnippet = QStringLiteral("kept as it was");
    // Recognized text by window index. Window 3 has none and keeps its snippet.
    const auto merged = ScreenContextExtractor::mergeRecognizedText(
        context, {{0, QStringLiteral("on screen")}, {1, QStringLiteral("Inbox")}, {2, QStringLiteral("only ocr")}});
    // The occlusion marker stays first. "Inbox", already read, adds nothing, and a window with no
    // snippet gets the recognized text alone.
    EXPECT_EQ(snippets(merged), (QStringList{QStringLiteral("[WINDOW_MOSTLY_OCCLUDED]\n[OCR_VISIBLE_TEXT]\non screen"),
                                             QStringLiteral("[WINDOW_MOSTLY_OCCLUDED]\nInbox"),
                                             QStringLiteral("[OCR_VISIBLE_TEXT]\nonly ocr"), QStringLiteral("kept as it was")}));

    // Jobs: the fallback window without a window number has none; budgets follow the target flag.
    VisibleScreenContext jobs;
    jobs.targetProcessIdentifier = 7;
    jobs.windows.resize(3);
    jobs.windows[0].processIdentifier = 7;
    jobs.windows[0].isTargetWindow = true;
    jobs.windows[0].windowID = 11;
    jobs.windows[1].processIdentifier = 8;
    jobs.windows[1].windowID = 12;
    jobs.windows[2].processIdentifier = 7; // no window number
    // The target window gets a 20,000 budget and another window 8,000. The window without a number
    // gets no job. Off leaves only the target's job.
    EXPECT_EQ(ScreenContextExtractor::recognitionJobs(jobs, ScreenContextMode::full, {}),
              (std::vector<RecognitionJob>{{0, 11, 20000}, {1, 12, 8000}}));
    EXPECT_EQ(ScreenContextExtractor::recognitionJobs(jobs, ScreenContextMode::off, {}), (std::vector<RecognitionJob>{{0, 11, 20000}}));
}

} // namespace
} // namespace lq
