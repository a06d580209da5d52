// The text-capture service end to end on the simulated desktop, through the explain shortcut and
// in virtual time: when the fast context arrives and by which path, what the settle step waits
// for and notes, which background tasks a second press shares, and what the privacy policy and
// the page capture's deadline keep from being read.

#include "CaptureTestSupport.h"
#include "platform/AccessibilityNames.h"
#include "platform/VirtualKeys.h"

#include "app/GlobalShortcutService.h"
#include "capture/ClipboardSelectionExtractor.h"
#include "capture/ScrollingTextCapture.h"
#include "capture/TextCaptureService.h"
#include "context/browser/AppleScriptLane.h"
#include "context/browser/AutomationConsentService.h"
#include "context/browser/BrowserDetector.h"
#include "context/browser/BrowserScriptRunner.h"
#include "platform/ForwardingAccessibility.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/sim/SimPermissions.h"
#include "platform/sim/SimScreenCapture.h"
#include "platform/sim/SimScriptHost.h"
#include "platform/sim/SimTextRecognizer.h"
#include "platform/sim/SimWindowList.h"
#include "support/SimElements.h"

#include <atomic>
#include <gtest/gtest.h>

#include <mutex>

namespace lq {
namespace {

using Kind = CaptureLimitation::Kind;

const Shortcut kExplain{VirtualKey::digit2, Shortcut::kCommand};
const QString kSafari = QStringLiteral("com.apple.Safari");

const QString kDocument = QStringLiteral(
    "Tides rise and fall twice a day because the moon pulls the oceans toward it. The sun adds a smaller pull, "
    "so the highest tides come when both line up. Harbours publish tables of these times for sailors.");

bool hasNote(const std::vector<CaptureLimitation>& notes, Kind kind, const QString& detail = {})
{
    return std::any_of(notes.begin(), notes.end(), [&](const CaptureLimitation& note) {
        return note.kind == kind && (detail.isEmpty() || note.detail == detail);
    });
}

const QString kTier1Note = QStringLiteral(
    "The tier-1 selection read missed its 800ms wall (slow accessibility target); the clipboard fallback was used.");
const QString kScreenNote = QStringLiteral(
    "Screen context missed the 2.0s ship deadline: the answer was generated without other-window text.");
const QString kDeepNote = QStringLiteral(
    "Deep document extraction missed the 2.5s deadline: the answer was generated without off-screen document text.");
const QString kEnrichmentNote = QStringLiteral("Surrounding-text enrichment missed the 2.0s ship deadline: the answer was "
                                               "generated without document text around the selection.");
const QString kPageDeadlineNote =
    QStringLiteral("Page capture stopped at its 15.0s deadline: the page text may be incomplete.");

/// Notes when the first tree read (a document walk's) reaches the applications; until a set time
/// it measures a selection as its last sliver only, or after a number of such answers as nothing,
/// as a browser whose layout has not settled does.
class TreeReadWatch final : public ForwardingAccessibility {
public:
    TreeReadWatch(Accessibility& inner, const Clock& clock) : ForwardingAccessibility(inner), clock_(clock) {}
    AXResult parameterizedAttribute(const AXElement& element, QStringView name, const AXValue& parameter) override
    {
        AXResult result = ForwardingAccessibility::parameterizedAttribute(element, name, parameter);
        std::optional<Instant> settles;
        {
            std::lock_guard lock(lock_);
            settles = boundsSettle_;
        }
        if (name != AXParameterizedAttribute::boundsForRange || !settles || clock_.now() >= *settles || !result.rect())
            return result;
        if (slivers_-- <= 0) return AXError::noValue;
        const QRectF measured = *result.rect();
        return AXValue(QRectF(measured.right() - 1, measured.top(), 1, measured.height()));
    }
    /// Selections measure as their last sliver until `at`, the first `slivers` times; then as nothing.
    void settleBoundsAt(std::optional<Instant> at, int slivers = 1000)
    {
        std::lock_guard lock(lock_);
        boundsSettle_ = at;
        slivers_ = slivers;
    }
    AXTreeSnapshot readTree(const AXElement& root, const AXTreeRequest& request, double timeoutSeconds) override
    {
        {
            std::lock_guard lock(lock_);
            if (!first_) first_ = clock_.now();
        }
        return ForwardingAccessibility::readTree(root, request, timeoutSeconds);
    }
    /// The first tree read since the last forget().
    std::optional<Instant> first() const
    {
        std::lock_guard lock(lock_);
        return first_;
    }
    void forget()
    {
        std::lock_guard lock(lock_);
        first_.reset();
    }

private:
    const Clock& clock_;
    mutable std::mutex lock_;
    std::optional<Instant> first_;
    std::optional<Instant> boundsSettle_;
    std::atomic<int> slivers_ = 0;
};

class TextCaptureServiceTest : public capturetest::CaptureTest {
protected:
    TextCaptureServiceTest()
    {
        explain.startMonitoring();
        EXPECT_TRUE(explain.isRegistered());
    }

    ~TextCaptureServiceTest() override
    {
        // Reads that missed their deadlines still run on workers: let them end first.
        scheduler.advance(Duration(120));
        EXPECT_EQ(desktop.accessibility().mainThreadCallCount(), 0);
    }

    TextCaptureService::Dependencies dependencies()
    {
        TextCaptureService::Dependencies d;
        d.accessibility = &treeReads;
        d.workspace = &desktop.workspace();
        d.screens = &desktop.screens();
        d.pasteboard = &desktop.pasteboard();
        d.keyboard = &desktop.keyboardEvents();
        d.windowList = &desktop.windowList();
        d.screenCapture = &desktop.screenCapture();
        d.textRecognizer = &desktop.textRecognizer();
        d.scheduler = &scheduler;
        d.enhancer = &enhancer;
        d.arbiter = &arbiter;
        d.recorder = &recorder;
        d.preferences = [this] { return preferences; };
        d.browserDetector = &detector;
        d.scriptRunner = &runner;
        d.consent = &consent;
        d.defaults = &defaults;
        d.presentAccessAlert = [](const QString&) {};
        d.adviseBrowserRestart = [this](const QString& appName) { restartsAdvised << appName; };
        d.fetchPage = [this](QString url) -> Task<std::optional<FetchedPage>> {
            fetched << url;
            return Task<std::optional<FetchedPage>>::fromValue(fetchAnswer);
        };
        return d;
    }

    /// The user presses the explain shortcut; the handler starts a capture for the application
    /// in front (the target application of the request).
    void press()
    {
        desktop.keyboardEvents().pressKey(VirtualKey::digit2, EventFlags::maskCommand);
        scheduler.runUntilIdle();
    }

    void onExplain()
    {
        const auto front = desktop.workspace().frontmostApplication();
        pressTimes.push_back(scheduler.now());
        captures.push_back(service.captureSelection(front ? std::optional(front->processIdentifier) : std::nullopt));
    }

    /// Runs until the latest capture's fast step has ended; the seconds it took from the press.
    double awaitFast(size_t index)
    {
        EXPECT_TRUE(scheduler.runUntil([&] { return captures.at(index).isReady(); }, Duration(30)));
        return (scheduler.now() - pressTimes.at(index)).count();
    }

    /// Runs until the capture's settle task has ended; the seconds it took from the press.
    std::pair<SettledSelectionCapture, double> awaitSettled(size_t index)
    {
        const SelectionCaptureOutcome& outcome = captures.at(index).result();
        EXPECT_TRUE(outcome.settled.has_value());
        const Task<SettledSelectionCapture> settled = *outcome.settled;
        EXPECT_TRUE(scheduler.runUntil([&] { return settled.isReady(); }, Duration(30)));
        return {settled.result(), (scheduler.now() - pressTimes.at(index)).count()};
    }

    /// An editor in front whose text area holds the document with "moon" selected.
    SimApplication& addDocumentEditor(const QString& bundle = QStringLiteral("com.example.Editor"))
    {
        const qsizetype at = kDocument.indexOf(QStringLiteral("moon"));
        SimApplication& app = addEditor(kDocument, text::Utf16Range{at, 4}, {}, bundle);
        app.setAttribute(app.element(QStringLiteral("window")), AXAttribute::title, AXValue(QStringLiteral("Tides.txt")));
        return app;
    }

    /// Another application's window beside the editor, `lines` lines of text each read with
    /// `latency`, its picture recognised in `recognitionLatency`; screen recording granted.
    void addNotesWindow(Duration latency, int lines, Duration recognitionLatency)
    {
        desktop.permissions().setGranted(SimPermission::screenRecording, true);
        SimApplicationSetup notes;
        notes.bundleIdentifier = QStringLiteral("com.example.Notes");
        notes.name = QStringLiteral("Notes");
        notes.latency = latency;
        SimWindowSetup window;
        window.name = QStringLiteral("notes");
        window.title = QStringLiteral("Shopping");
        window.bounds = QRectF(900, 100, 400, 400);
        SimElementSetup line;
        line.role = AXRole::staticText;
        line.attributes = {{AXAttribute::value, AXValue(QStringLiteral("Buy flour and eggs"))}};
        line.repeat = lines;
        window.children = {line};
        window.recognitionLatency = recognitionLatency;
        notes.windows = {window};
        desktop.addApplication(notes);
    }

    /// Safari in front: its tab shows `url` with `pageText`, its window an article with "moon"
    /// selected; the page script takes `scriptTime`.
    SimApplication& addBrowser(const QString& url, Duration scriptTime = Duration(0),
                               text::Utf16Range selection = {kDocument.indexOf(QStringLiteral("moon")), 4})
    {
        const SimBrowserSetup browser = testing::browserWithTab(
            SimBrowserSetup::Dialect::safari,
            {url, QStringLiteral("Tides"), kDocument,
             {{QStringLiteral("return"), SimScriptAnswer::Kind::string, kDocument, 0, {}, scriptTime}}});
        SimElementSetup article;
        article.name = QStringLiteral("article");
        article.role = AXRole::textArea;
        article.focused = true;
        article.text = SimTextSetup{kDocument, selection};
        SimWindowSetup window;
        window.name = QStringLiteral("window");
        window.title = QStringLiteral("Tides");
        window.focused = true;
        window.children = {article};
        SimApplicationSetup setup;
        setup.bundleIdentifier = kSafari;
        setup.name = QStringLiteral("Safari");
        setup.browser = browser;
        setup.windows = {window};
        SimApplication& app = desktop.addApplication(setup);
        app.setAttribute(app.element(QStringLiteral("window")), AXAttribute::url, AXValue(url));
        desktop.workspace().activate(app.pid());
        scheduler.runUntilIdle();
        return app;
    }

    /// An application in front whose window holds one scrolling document, "doc".
    SimApplication& addScrollDocument(SimScrollSetup scroll, const QString& bundle)
    {
        SimElementSetup document;
        document.name = QStringLiteral("doc");
        document.role = AXRole::textArea;
        document.frame = QRectF(100, 140, 700, 500);
        document.scroll = std::move(scroll);
        return addWindowApp({document}, bundle, QStringLiteral("Document"));
    }

    TreeReadWatch treeReads{desktop.accessibility(), scheduler.clock()};
    PreferencesSnapshot preferences;
    QStringList fetched;
    QStringList restartsAdvised;
    std::optional<FetchedPage> fetchAnswer;
    CaptureArbiter arbiter;
    AppleScriptLane lane{desktop.scriptHost()};
    MemoryUserDefaults defaults;
    BrowserDetector detector{desktop.workspace(), lane, scheduler, recorder};
    BrowserScriptRunner runner{lane, scheduler};
    AutomationConsentService consent{lane, defaults, scheduler.clock()};
    TextCaptureService service{dependencies()};

    KeyboardEventTap tap{desktop.keyboardEvents(), desktop.workspace(), scheduler};
    GlobalShortcutService explain{tap, kExplain, [this] { onExplain(); }};
    std::vector<Task<SelectionCaptureOutcome>> captures;
    std::vector<Instant> pressTimes;
};

TEST_F(TextCaptureServiceTest, TheFastContextComesFromAccessibilityWithinTheWallElseFromTheClipboard)
{
    struct Case {
        const char* name;
        Duration selectedTextLatency;
        bool viaAccessibility;
        /// Past the wall: whether the read still running gives the copied selection's place
        /// (only when it found the text copied).
        bool placedByLateRead = false;
        std::optional<QString> copied = std::nullopt;
    };
    const Case cases[] = {{"answers at 0.5 s", Duration(0.5), true},
                          {"answers at 0.9 s", Duration(0.9), false, true},
                          {"answers at 0.9 s, another text copied", Duration(0.9), false, false, QStringLiteral("sun")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimApplication& editor = addDocumentEditor(QStringLiteral("com.example.Editor.") + QString::number(&c - cases));
        editor.setAttributeLatency(AXAttribute::selectedText, c.selectedTextLatency);
        if (c.copied) {
            SimCopyBehavior copy;
            copy.source = SimCopyBehavior::Source::fixedText;
            copy.fixedText = *c.copied;
            editor.setCopyBehavior(copy);
        }
        press();
        const size_t index = captures.size() - 1;
        const double fastAfter = awaitFast(index);
        const SelectionCaptureOutcome outcome = captures[index].result();
        ASSERT_TRUE(outcome.fastContext.has_value());
        EXPECT_EQ(outcome.fastContext->selectedText, c.copied.value_or(QStringLiteral("moon")));
        EXPECT_EQ(outcome.hotkeyTime, pressTimes[index]);
        const auto [settled, settledAfter] = awaitSettled(index);
        EXPECT_LE(settledAfter, 2.5 + 1e-6);
        const auto& notes = settled.context.limitations;
        if (c.viaAccessibility) {
            EXPECT_GE(fastAfter, 0.5);
            EXPECT_LT(fastAfter, 0.8);
            EXPECT_EQ(outcome.fastContext->windowTitle, QStringLiteral("Tides.txt"));
            EXPECT_TRUE(outcome.fastContext->selectionScreenRect.has_value());
            EXPECT_FALSE(hasNote(notes, Kind::clipboardOnlySelection));
            EXPECT_FALSE(hasNote(notes, Kind::axTraversalDeadline, kTier1Note));
            // The document holds the selection with more than 100 characters around it.
            EXPECT_EQ(outcome.fastContext->fullText, kDocument);
            ASSERT_TRUE(outcome.fastContext->selectionRange.has_value());
            EXPECT_EQ(outcome.fastContext->selectionRange->location, kDocument.indexOf(QStringLiteral("moon")));
        } else {
            EXPECT_GE(fastAfter, 0.8);
            EXPECT_EQ(outcome.fastContext->windowTitle, std::nullopt);
            EXPECT_EQ(outcome.fastContext->selectionScreenRect.has_value(), c.placedByLateRead);
            EXPECT_EQ(outcome.fastContext->fullText, std::nullopt);
            EXPECT_TRUE(hasNote(notes, Kind::axTraversalDeadline, kTier1Note));
            EXPECT_TRUE(hasNote(notes, Kind::clipboardOnlySelection));
        }
        for (const QString& key : {stage::selectionReadMs, stage::screenContextMs, stage::deepExtractionMs})
            EXPECT_TRUE(settled.context.tierDurationsMs.contains(key)) << key.toStdString();
        EXPECT_GE(settled.context.tierDurationsMs.at(stage::selectionReadMs), c.viaAccessibility ? 500 : 800);
        scheduler.advance(Duration(20)); // clear of the tasks' reuse window
    }
}

// A browser's accessibility can still show a drag half way when the key comes, while the window
// system's PRIMARY already holds what the drag ended on: a read that is the start or the end of
// the target's PRIMARY is asked again until it agrees or the wall comes; one that agrees, or
// differs in another way, costs nothing more.
TEST_F(TextCaptureServiceTest, ASelectionReadThatTrailsTheTargetsPrimaryIsReadAgainUntilItAgrees)
{
    const qsizetype moon = kDocument.indexOf(QStringLiteral("moon"));
    const QString pulls = QStringLiteral("moon pulls the oceans");
    struct Case {
        const char* name;
        std::optional<QString> primary;  // the target's PRIMARY, taken since the last press
        std::optional<Duration> caughtUp; // when accessibility shows the whole drag
        QString sent;
        double fastBefore;
        std::optional<std::uint32_t> takenAt = std::nullopt; // when the owner says it took PRIMARY
    };
    const Case cases[] = {
        {"trails by 0.15 s", pulls, Duration(0.15), pulls, 0.35},
        {"agrees at once", QStringLiteral("moon"), std::nullopt, QStringLiteral("moon"), 0.01},
        {"no PRIMARY of its own", std::nullopt, Duration(0.15), QStringLiteral("moon"), 0.01},
        {"trails to the wall, PRIMARY's time untold: the last read stands", pulls, std::nullopt, QStringLiteral("moon"),
         0.8 + 1e-6},
        {"trails to the wall, PRIMARY taken since the press: it stands", pulls, std::nullopt, pulls, 0.8 + 1e-6, 2000},
        {"differs otherwise: not waited out", QStringLiteral("the sun"), std::nullopt, QStringLiteral("moon"), 0.01},
    };
    desktop.pasteboard().setLastPointerPressTime(1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimApplication& editor = addDocumentEditor(QStringLiteral("com.example.Editor.") + QString::number(&c - cases));
        if (c.primary) desktop.pasteboard().setPrimarySelection(*c.primary, editor.pid(), c.takenAt);
        if (c.caughtUp)
            scheduler.after(*c.caughtUp, [&editor, moon, &pulls] {
                editor.setSelection(editor.element(QStringLiteral("body")), text::Utf16Range{moon, pulls.size()});
            });
        press();
        const size_t index = captures.size() - 1;
        const double fastAfter = awaitFast(index);
        const SelectionCaptureOutcome outcome = captures[index].result();
        ASSERT_TRUE(outcome.fastContext.has_value());
        EXPECT_EQ(outcome.fastContext->selectedText, c.sent);
        EXPECT_LE(fastAfter, c.fastBefore);
        EXPECT_FALSE(hasNote(outcome.fastContext->limitations, Kind::clipboardOnlySelection));
        ASSERT_TRUE(outcome.fastContext->selectionRange.has_value());
        EXPECT_EQ(outcome.fastContext->selectionRange->location, moon);
        awaitSettled(index);
        scheduler.advance(Duration(20)); // clear of the tasks' reuse window
    }
}

// A read found in time but late, whose selection measured only its last sliver when its own
// retries ran out, is measured again for a short grace: the card gets the selection's place, and
// a measure that never settles leaves the place unknown without holding the card longer.
TEST_F(TextCaptureServiceTest, ASelectionReadLateIsMeasuredAgainBrieflyWhenItsMeasureHadNotSettled)
{
    struct Case {
        const char* name;
        std::optional<Duration> settlesAfter; ///< from the press; none: never within the press
        bool placed;
        int slivers = 1000; ///< answers of the last sliver before answers of nothing, until settled
    };
    const Case cases[] = {
        {"settles just after the read", Duration(0.78), true},
        {"a sliver, then nothing, then settled", Duration(0.78), true, 2},
        {"never settles", std::nullopt, false},
    };
    constexpr double kReadTakes = 0.7; // past the read's own retries (0.65 s), within the wall
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimApplication& editor = addDocumentEditor(QStringLiteral("com.example.Settling.") + QString::number(&c - cases));
        editor.setAttributeLatency(AXAttribute::selectedText, Duration(kReadTakes));
        treeReads.settleBoundsAt(scheduler.now() + c.settlesAfter.value_or(Duration(60)), c.slivers);
        press();
        const size_t index = captures.size() - 1;
        const double fastAfter = awaitFast(index);
        const SelectionCaptureOutcome outcome = captures[index].result();
        ASSERT_TRUE(outcome.fastContext.has_value());
        EXPECT_EQ(outcome.fastContext->selectedText, QStringLiteral("moon"));
        EXPECT_FALSE(hasNote(notes(), Kind::clipboardOnlySelection)) << "read over accessibility";
        ASSERT_EQ(outcome.fastContext->selectionScreenRect.has_value(), c.placed);
        if (c.placed) {
            // "moon", four characters of 8 points: not its last sliver, nor the editor's frame.
            EXPECT_EQ(outcome.fastContext->selectionScreenRect->width(), 32.0);
        }
        EXPECT_LE(fastAfter, kReadTakes + (TextCaptureService::kLateReadGrace + TextCaptureService::kBoundsRetryMargin).count() + 1e-6);
        treeReads.settleBoundsAt(std::nullopt);
        awaitSettled(index);
        scheduler.advance(Duration(20)); // clear of the tasks' reuse window
    }
}

// Nothing read from an application that missed the selection read's wall and copied nothing: the
// outcome names it, so the user is not told nothing was selected. One that answers in time that
// nothing is selected is not named.
TEST_F(TextCaptureServiceTest, AnApplicationThatDoesNotAnswerIsNamedWhenNothingWasRead)
{
    struct Case {
        const char* name;
        std::optional<text::Utf16Range> selection;
        Duration latency;
        bool unanswered;
    };
    const Case cases[] = {
        {"nothing selected, answers at once", std::nullopt, Duration(0), false},
        {"text selected, answers at 0.9 s", text::Utf16Range{0, 4}, Duration(0.9), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimCopyBehavior never;
        never.source = SimCopyBehavior::Source::nothing;
        SimApplication& editor = addEditor(kDocument, c.selection, never,
                                           QStringLiteral("com.example.Hung.") + QString::fromLatin1(c.name).left(8));
        editor.setAttributeLatency(AXAttribute::selectedText, c.latency);
        press();
        const size_t index = captures.size() - 1;
        awaitFast(index);
        const SelectionCaptureOutcome outcome = captures[index].result();
        EXPECT_FALSE(outcome.fastContext.has_value());
        EXPECT_EQ(outcome.unansweredApplication.has_value(), c.unanswered);
        scheduler.advance(Duration(20));
    }
}

TEST_F(TextCaptureServiceTest, TheFullTextStaysOnlyWhenItIsMoreThanAHundredCharactersLongerAsRead)
{
    struct Case {
        const char* name;
        QString after; // the text after a selection of 300 characters
        bool fullTextKept;
    };
    const Case cases[] = {
        {"400 in all", QString(100, u'b'), false},
        {"401 in all", QString(101, u'b'), true},
        {"401 as read, 395 normalised", QString(95, u'b') + QString(6, u' '), true},
    };
    const QString selection(300, u'a');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        addEditor(selection + c.after, text::Utf16Range{0, 300}, {},
                  QStringLiteral("com.example.Sized") + QString::number(captures.size()));
        press();
        const size_t index = captures.size() - 1;
        awaitFast(index);
        const SelectionCaptureOutcome outcome = captures[index].result();
        ASSERT_TRUE(outcome.fastContext.has_value());
        EXPECT_EQ(outcome.fastContext->fullText.has_value(), c.fullTextKept);
        if (c.fullTextKept) {
            EXPECT_EQ(outcome.fastContext->fullText, text::normalizeCapturedText(selection + c.after));
            EXPECT_EQ(outcome.fastContext->selectionRange, (text::CharacterRange{0, 300}));
        }
        const auto settled = awaitSettled(index).first;
        // Without a full text the enrichment reads the text around the selection.
        EXPECT_EQ(settled.context.tierDurationsMs.contains(stage::enrichmentMs), !c.fullTextKept);
        EXPECT_TRUE(settled.context.fullText.has_value());
        scheduler.advance(Duration(20));
    }
}

// An enrichment that starts 1.9 s after the press still gets 0.3 s for its own walk, while the
// settle step waits for it only until 2.0 s and ships without the surrounding text.
TEST_F(TextCaptureServiceTest, ALateEnrichmentKeepsItsMinimumBudgetButTheSettleStopsWaitingAtTwoSeconds)
{
    // 340 characters: too little beside a 300-character selection to be kept or found useful,
    // so the walk searches on, each step up the tree taking 0.2 s.
    const QString selection(300, u'a');
    SimApplication& editor = addEditor(selection + QString(40, u'b'), text::Utf16Range{0, 300}, {},
                                       QStringLiteral("com.example.Late"));
    editor.setAttributeLatency(AXAttribute::selectedText, Duration(0.4));
    editor.setAttributeLatency(AXAttribute::parent, Duration(0.2));
    // A pasteboard operation holds the arbiter until 1.5 s: the selection read ends at 1.9 s.
    const TaskCompletion<> released;
    const Task<> holding = arbiter.run([released] { return released.task(); });
    scheduler.after(Duration(1.5), [released] { released.resolve(); });

    press();
    EXPECT_NEAR(awaitFast(0), 1.9, 0.01);
    const auto [settled, after] = awaitSettled(0);
    EXPECT_NEAR(after, 2.0, 0.01);
    EXPECT_TRUE(hasNote(settled.context.limitations, Kind::axTraversalDeadline, kEnrichmentNote));
    EXPECT_EQ(settled.context.fullText, std::nullopt);
    ASSERT_TRUE(scheduler.runUntil([&] { return holding.isReady(); }, Duration(1)));
    scheduler.advance(Duration(1.0));
    const auto walkCut = [&](const char* budget) {
        return hasNote(notes(), Kind::axTraversalDeadline,
                       QStringLiteral("Accessibility traversal hit its %1s budget: surrounding document text may be "
                                      "incomplete.").arg(QLatin1String(budget)));
    };
    EXPECT_TRUE(walkCut("0.3"));
    EXPECT_FALSE(walkCut("0.1"));
}

// A copy key that gives nothing answers "nothing selected" when its wait ends, so the page capture
// starts then; the watch for a late copy goes on in the arbiter's turn: a copy arriving in it is
// still undone, and a paste queued meanwhile waits for the watch's end.
TEST_F(TextCaptureServiceTest, NothingCopiedIsAnsweredBeforeTheWatchForALateCopy)
{
    SimElementSetup button;
    button.role = AXRole::button;
    button.focused = true;
    button.frame = QRectF(320, 240, 120, 32);
    SimApplication& app = addWindowApp({button}, QStringLiteral("com.example.Late.Copier"), QStringLiteral("Report"));
    SimCopyBehavior late;
    late.source = SimCopyBehavior::Source::fixedText;
    late.fixedText = QStringLiteral("late words");
    late.delay = Duration(1.2);
    app.setCopyBehavior(late);
    desktop.pasteboard().setContents({{PasteboardType::string, QByteArray("the user's words")}});

    onExplain();
    EXPECT_NEAR(awaitFast(0), 0.91, 0.01);
    EXPECT_FALSE(captures[0].result().fastContext.has_value());
    std::optional<Instant> pasteTurn;
    const Task<int> paste = arbiter.run([&]() -> Task<int> {
        pasteTurn = scheduler.now();
        co_return 0;
    });
    ASSERT_TRUE(scheduler.runUntil([&] { return pasteTurn.has_value(); }, Duration(5)));
    // The copy landing at 1.2 s was undone, which ends the watch.
    EXPECT_NEAR((*pasteTurn - pressTimes[0]).count(), 1.21, 0.01);
    EXPECT_EQ(desktop.pasteboard().string(), QStringLiteral("the user's words"));
}

// An accessibility read that answers "nothing" in time falls back to the clipboard and then asks
// for the window title and the selection's place, within the tier-1 wall and outside the arbiter:
// a window that answers slowly costs no more, and a paste waiting its turn is not held up.
TEST_F(TextCaptureServiceTest, TheClipboardPathReadsTheWindowWithinTheWallAndOutsideTheArbiter)
{
    const QRectF buttonFrame(320, 240, 120, 32);
    // The same frame measured up from the bottom of the main screen, as the answer panel places it.
    const double screenBottom = desktop.screens().screens().front().frame.bottom();
    const QRectF buttonPlace(320, screenBottom - 240 - 32, 120, 32);
    const QRectF windowPlace(100, screenBottom - 100 - 600, 800, 600); // the simulated window's frame
    struct Case {
        const char* name;
        bool hangsAfterCopying;
        std::optional<QString> title;
        std::optional<QRectF> place;
        std::optional<QRectF> window;
    };
    const Case cases[] = {
        {"an application that answers", false, QStringLiteral("Report"), buttonPlace, windowPlace},
        {"an application that hangs once it has copied", true, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimElementSetup button;
        button.role = AXRole::button;
        button.focused = true;
        button.frame = buttonFrame;
        SimApplication& app = addWindowApp({button}, QStringLiteral("com.example.Slow.") + QString::fromLatin1(c.name).left(14),
                                           QStringLiteral("Report"));
        SimCopyBehavior copy;
        copy.source = SimCopyBehavior::Source::fixedText;
        copy.fixedText = QStringLiteral("copied words");
        app.setCopyBehavior(copy);
        if (c.hangsAfterCopying) scheduler.after(Duration(0.05), [&app] { app.setHung(true); });
        onExplain();
        const size_t index = captures.size() - 1;
        // Another pasteboard operation queued behind the selection read.
        std::optional<Instant> otherRan;
        const Task<int> other = arbiter.run([&]() -> Task<int> {
            otherRan = scheduler.now();
            co_return 0;
        });
        const double fastAfter = awaitFast(index);
        const SelectionCaptureOutcome outcome = captures[index].result();
        ASSERT_TRUE(outcome.fastContext.has_value());
        EXPECT_EQ(outcome.fastContext->selectedText, QStringLiteral("copied words"));
        EXPECT_EQ(outcome.fastContext->windowTitle, c.title);
        // Without a selection of its own, the focused element's frame is where the answer goes.
        EXPECT_EQ(outcome.fastContext->selectionScreenRect, c.place);
        EXPECT_EQ(outcome.fastContext->windowScreenRect, c.window) << "the window the place was kept to";
        EXPECT_LT(fastAfter, 2.5);
        ASSERT_TRUE(scheduler.runUntil([&] { return otherRan.has_value(); }, Duration(30)));
        EXPECT_LE((*otherRan - pressTimes[index]).count(), fastAfter + 1e-6);
        app.setHung(false);
        scheduler.advance(Duration(20));
    }
}

TEST_F(TextCaptureServiceTest, ACaretWithoutSelectionIsNothingSelectedAndSendsNoCopy)
{
    SimApplication& editor = addEditor(kDocument, text::Utf16Range{10, 0});
    press();
    awaitFast(0);
    const SelectionCaptureOutcome outcome = captures[0].result();
    EXPECT_FALSE(outcome.fastContext.has_value());
    EXPECT_FALSE(outcome.settled.has_value());
    const std::vector<KeyEvent> received = editor.receivedKeyEvents();
    EXPECT_TRUE(std::none_of(received.begin(), received.end(), [](const KeyEvent& e) {
        return e.keyCode == VirtualKey::c;
    }));
}

TEST_F(TextCaptureServiceTest, AHungApplicationGivesNoFastContextAndThePageCaptureEndsByItsDeadline)
{
    SimCopyBehavior ignoresCopy;
    ignoresCopy.source = SimCopyBehavior::Source::nothing;
    SimApplication& app = addEditor(kDocument, text::Utf16Range{0, 5}, ignoresCopy);
    app.setHung(true);
    press();
    const double fastAfter = awaitFast(0);
    EXPECT_FALSE(captures[0].result().fastContext.has_value());
    EXPECT_LT(fastAfter, 2.5);
    EXPECT_GT(fastAfter, 0.8);

    const Instant pageStart = scheduler.now();
    const Task<std::optional<PageContext>> page = service.capturePageContext(app.pid(), 20, true, Duration(10), 0.5);
    EXPECT_TRUE(scheduler.runUntil([&] { return page.isReady(); }, Duration(30)));
    EXPECT_LE((scheduler.now() - pageStart).count(), 15.0 + 1e-6);
    EXPECT_FALSE(page.result().has_value());
}

// A stopped application with text selected answers neither accessibility, nor the window
// system's requests for the selection it owns (PRIMARY), nor the copy key. It is given the tier-1
// wall and the copy key's wait, and no more: PRIMARY, read from the press on, is not waited for
// past them. One its accessibility already knows not to answer is not given the wall either.
TEST_F(TextCaptureServiceTest, AStoppedApplicationIsGivenTheWallAndTheCopyKeysWaitAndNoMore)
{
    struct Case {
        const char* name;
        double messagingTimeout;
        double nothingBy; // seconds from the press
    };
    const double copyWait = 0.11 + 0.8; // the key, then the wait for its copy
    const Case cases[] = {
        {"it lets the read run past the wall", 1.0, 0.8 + copyWait},
        {"its accessibility gives up on it at once", 0.05, 0.05 + copyWait},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.accessibility().setMessagingTimeout(desktop.accessibility().systemWideElement(), c.messagingTimeout);
        SimCopyBehavior stopped;
        stopped.source = SimCopyBehavior::Source::nothing;
        SimApplication& app = addEditor(kDocument, text::Utf16Range{0, 5}, stopped,
                                        QStringLiteral("com.example.Stopped.") + QString::number(&c - cases));
        desktop.pasteboard().setLastPointerPressTime(1000);
        desktop.pasteboard().setPrimarySelection(kDocument.left(5), app.pid(), 2000);
        desktop.pasteboard().setContents({{PasteboardType::string, QByteArray("the user's words")}});
        app.setHung(true);

        press();
        const size_t index = captures.size() - 1;
        const double nothingAfter = awaitFast(index);
        const SelectionCaptureOutcome outcome = captures[index].result();
        EXPECT_FALSE(outcome.fastContext.has_value());
        EXPECT_TRUE(outcome.unansweredApplication.has_value()) << "the card says it did not answer";
        EXPECT_NEAR(nothingAfter, c.nothingBy, 0.06);
        scheduler.advance(Duration(2));
        EXPECT_EQ(desktop.pasteboard().string(), QStringLiteral("the user's words"));
        app.setHung(false);
        desktop.terminate(app.pid());
        scheduler.advance(Duration(20));
    }
    desktop.accessibility().setMessagingTimeout(desktop.accessibility().systemWideElement(), 1.0);
}

// A page that has the focus answers for all of itself: when it says nothing is selected in it,
// the rest of the application's tree is not searched (a browser's tabs and toolbars would take the
// search to its deadline). Without a caret to show it, the copy key still asks, unless the
// selection the page last took (PRIMARY) predates the last pointer press. A focused element that
// is not a page leaves the search to find a selection elsewhere.
TEST_F(TextCaptureServiceTest, AFocusedPageThatSaysNothingIsSelectedIsTakenAtItsWord)
{
    struct Case {
        const char* name;
        QString focusedRole;
        std::optional<text::Utf16Range> focusedSelection;
        std::optional<QString> expected;
        double answeredBy; // seconds from the press
        bool copyKey;
        /// When the page took PRIMARY, in server time; the last pointer press was at 1000.
        std::optional<std::uint32_t> primaryTakenAt = std::nullopt;
    };
    const Case cases[] = {
        {"a page without a caret", AXRole::webArea, std::nullopt, std::nullopt, 0.11 + 0.8, true},
        // a viewer whose text says nothing is selected (Firefox's PDF viewer) while the selection
        // the user made since the last click is in PRIMARY: taken from there, without a key
        {"a page without a caret, its selection taken after the last click", AXRole::webArea, std::nullopt,
         QStringLiteral("moon"), 0.0, false, 2000},
        {"a page without a caret, its selection taken before the last click", AXRole::webArea, std::nullopt,
         std::nullopt, 0.0, false, 500},
        {"a page with a caret", AXRole::webArea, text::Utf16Range{12, 0}, std::nullopt, 0.0, false},
        {"a search field with a caret, the selection in the document", AXRole::textField, text::Utf16Range{0, 0},
         QStringLiteral("moon"), 0.6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimElementSetup focused;
        focused.role = c.focusedRole;
        focused.focused = true;
        focused.text = SimTextSetup{kDocument, c.focusedSelection};
        // Without a caret, an empty selected text is how the page says nothing is selected.
        if (!c.focusedSelection) focused.attributes = {{AXAttribute::selectedText, AXValue(QString())}};
        SimElementSetup document;
        document.role = AXRole::textArea;
        const bool inDocument = c.expected && !c.primaryTakenAt;
        document.text = SimTextSetup{kDocument, inDocument ? std::optional(text::Utf16Range{kDocument.indexOf(u"moon"), 4})
                                                           : std::nullopt};
        SimApplication& app = addWindowApp({focused, document}, QStringLiteral("com.example.Page.") + QString::number(&c - cases),
                                           QStringLiteral("Tides"));
        SimCopyBehavior nothing;
        nothing.source = SimCopyBehavior::Source::nothing;
        app.setCopyBehavior(nothing);
        // Each step down the tree is slow: a search of it runs to its deadline.
        app.setAttributeLatency(AXAttribute::children, Duration(0.2));
        desktop.pasteboard().setLastPointerPressTime(1000);
        if (c.primaryTakenAt) desktop.pasteboard().setPrimarySelection(QStringLiteral("moon"), app.pid(), *c.primaryTakenAt);
        const std::int64_t clipboardBefore = desktop.pasteboard().changeCount();

        press();
        const size_t index = captures.size() - 1;
        const double answeredAfter = awaitFast(index);
        const SelectionCaptureOutcome outcome = captures[index].result();
        EXPECT_EQ(outcome.fastContext ? std::optional(outcome.fastContext->selectedText) : std::nullopt, c.expected);
        EXPECT_LE(answeredAfter, c.answeredBy + 0.01);
        EXPECT_EQ(desktop.pasteboard().changeCount() != clipboardBefore, c.copyKey);
        desktop.terminate(app.pid());
        scheduler.advance(Duration(20));
    }
}

// A terminal takes the copy key as an interrupt: one inside another application (an editor's
// terminal panel) is known by its focused element's role and never gets the key, but still
// gives the selection it put on PRIMARY since the last press. Once an application's focus has
// been a terminal, a press its accessibility does not answer cannot tell where its focus is: no
// key either.
TEST_F(TextCaptureServiceTest, NoCopyKeyGoesToATerminalWhereverItLives)
{
    const QString prompt = QStringLiteral("user@host:~$ sleep 100");
    struct Case {
        const char* name;
        bool terminal;
        std::optional<std::uint32_t> primaryTakenAt; // the last pointer press was at 1000
        std::optional<QString> expected;
        bool copyKey;
    };
    const Case cases[] = {
        {"an editor's terminal panel, nothing selected", true, std::nullopt, std::nullopt, false},
        {"its selection taken since the last press", true, 2000, QStringLiteral("sleep"), false},
        {"its selection taken before the last press", true, 500, std::nullopt, false},
        {"the editor's own text, nothing selected", false, std::nullopt, QStringLiteral("copied"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimElementSetup panel;
        panel.role = AXRole::textArea;
        panel.focused = true;
        panel.text = SimTextSetup{prompt, std::nullopt};
        if (c.terminal) panel.attributes = {{AXAttribute::subrole, AXValue(AXSubrole::terminal)}};
        SimApplication& app = addWindowApp({panel}, QStringLiteral("com.example.Kate.") + QString::number(&c - cases),
                                           QStringLiteral("notes.md"));
        SimCopyBehavior copy;
        copy.source = SimCopyBehavior::Source::fixedText;
        copy.fixedText = QStringLiteral("copied");
        app.setCopyBehavior(copy);
        desktop.pasteboard().setLastPointerPressTime(1000);
        if (c.primaryTakenAt) desktop.pasteboard().setPrimarySelection(QStringLiteral("sleep"), app.pid(), *c.primaryTakenAt);
        const std::size_t keysBefore = desktop.keyboardEvents().postedKeyEvents().size();

        press();
        const size_t index = captures.size() - 1;
        awaitFast(index);
        const SelectionCaptureOutcome outcome = captures[index].result();
        EXPECT_EQ(outcome.fastContext ? std::optional(outcome.fastContext->selectedText) : std::nullopt, c.expected);
        EXPECT_EQ(desktop.keyboardEvents().postedKeyEvents().size() != keysBefore, c.copyKey);

        if (c.terminal && !c.primaryTakenAt) {
            // The next press finds the application not answering.
            app.setHung(true);
            press();
            const size_t next = captures.size() - 1;
            awaitFast(next);
            EXPECT_FALSE(captures[next].result().fastContext.has_value());
            EXPECT_EQ(desktop.keyboardEvents().postedKeyEvents().size(), keysBefore) << "a key after an unanswered read";
            app.setHung(false);
        }
        desktop.terminate(app.pid());
        scheduler.advance(Duration(20));
    }
}

// Owners that keep PRIMARY across new selections (Qt's) keep saying they took it at the first:
// by its time alone each new selection would look older than the press before it. What it holds
// tells: a text other than the one the last press took under the same time is a new selection;
// the same text is the old one, which a click has since cleared.
TEST_F(TextCaptureServiceTest, AnOwnerThatKeepsItsPrimaryTimeIsJudgedByWhatItHolds)
{
    SimElementSetup view;
    view.role = AXRole::group;
    view.focused = true;
    SimApplication& app = addWindowApp({view}, QStringLiteral("com.example.QtViewer"), QStringLiteral("Tides"));
    SimCopyBehavior nothing;
    nothing.source = SimCopyBehavior::Source::nothing;
    app.setCopyBehavior(nothing);
    struct Step {
        const char* name;
        QString primary;
        std::uint32_t lastPress;
        std::optional<QString> expected;
        bool copyKey;
    };
    // PRIMARY is taken at 2000 once and never again.
    const Step steps[] = {
        {"the first drag", QStringLiteral("the moon"), 1500, QStringLiteral("the moon"), false},
        {"a second drag, the time kept", QStringLiteral("the oceans"), 3000, QStringLiteral("the oceans"), false},
        {"a click since, the text kept", QStringLiteral("the oceans"), 4000, std::nullopt, true},
        {"a third drag", QStringLiteral("tides"), 5000, QStringLiteral("tides"), false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        desktop.pasteboard().setPrimarySelection(step.primary, app.pid(), 2000);
        desktop.pasteboard().setLastPointerPressTime(step.lastPress);
        const std::size_t keysBefore = desktop.keyboardEvents().postedKeyEvents().size();
        press();
        const size_t index = captures.size() - 1;
        awaitFast(index);
        const SelectionCaptureOutcome outcome = captures[index].result();
        EXPECT_EQ(outcome.fastContext ? std::optional(outcome.fastContext->selectedText) : std::nullopt, step.expected);
        EXPECT_EQ(desktop.keyboardEvents().postedKeyEvents().size() != keysBefore, step.copyKey);
        scheduler.advance(Duration(20));
    }
}

// An owner that empties the clipboard whenever its PRIMARY is read (AbiWord) would take the
// user's clipboard with every press: read beside a selection accessibility gave, or as the
// selection itself, the user's clipboard is whole afterwards. A NUL the owner put at the end of
// PRIMARY does not arrive.
TEST_F(TextCaptureServiceTest, AReadOfPrimaryNeverCostsTheUsersClipboard)
{
    struct Case {
        const char* name;
        bool accessibleSelection;
        QString expected;
    };
    const Case cases[] = {
        {"accessibility gives the selection", true, QStringLiteral("moon")},
        {"PRIMARY gives it", false, QStringLiteral("tide turns.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimApplication& app = c.accessibleSelection
            ? addDocumentEditor(QStringLiteral("com.abisource.AbiWord.") + QString::number(&c - cases))
            : addWindowApp({SimElementSetup{}}, QStringLiteral("com.abisource.AbiWord.") + QString::number(&c - cases),
                           QStringLiteral("Tides.abw"));
        SimCopyBehavior nothing;
        nothing.source = SimCopyBehavior::Source::nothing;
        app.setCopyBehavior(nothing);
        const std::vector<SimPasteboard::Item> users{{PasteboardType::string, QByteArrayLiteral("the user's own")}};
        desktop.pasteboard().setContents(users);
        desktop.pasteboard().setLastPointerPressTime(1000);
        desktop.pasteboard().setPrimarySelection(
            c.accessibleSelection ? QStringLiteral("moon") : QString::fromUtf16(u"tide turns.\0", 12), app.pid(), 2000);
        desktop.pasteboard().setPrimaryReadEmptiesClipboard(true);

        press();
        const size_t index = captures.size() - 1;
        awaitFast(index);
        const SelectionCaptureOutcome outcome = captures[index].result();
        ASSERT_TRUE(outcome.fastContext.has_value());
        EXPECT_EQ(outcome.fastContext->selectedText, c.expected);
        awaitSettled(index);
        EXPECT_EQ(desktop.pasteboard().contents(), users);
        desktop.pasteboard().setPrimaryReadEmptiesClipboard(false);
        desktop.terminate(app.pid());
        scheduler.advance(Duration(20));
    }
}

TEST_F(TextCaptureServiceTest, APageCaptureStoppedAtItsDeadlineKeepsTheDocumentFoundSoFar)
{
    // Ten lines of text and no selection: the press finds nothing selected, and its document task
    // reads the ten lines.
    std::vector<SimElementSetup> lines;
    for (int i = 0; i < 10; ++i) {
        SimElementSetup line;
        line.name = QStringLiteral("line%1").arg(i);
        line.role = AXRole::staticText;
        line.attributes = {{AXAttribute::value, AXValue(QStringLiteral("Line %1 of the harbour report").arg(i))}};
        lines.push_back(line);
    }
    SimApplication& app = addWindowApp(lines, QStringLiteral("com.example.Reader"), QStringLiteral("Report"));
    press();
    awaitFast(0);
    ASSERT_FALSE(captures[0].result().fastContext.has_value());
    scheduler.advance(Duration(3));

    // Then the lines empty and every read of them crawls: the page capture's own reads would take
    // far longer than its deadline.
    for (int i = 0; i < 10; ++i) {
        const SimElementId line = app.element(QStringLiteral("line%1").arg(i));
        app.setAttribute(line, AXAttribute::value, AXValue(QString()));
        app.setElementLatency(line, Duration(0.99));
    }
    const Instant start = scheduler.now();
    const Task<std::optional<PageContext>> page = service.capturePageContext(app.pid(), 20, true, Duration(10), 0.5);
    EXPECT_TRUE(scheduler.runUntil([&] { return page.isReady(); }, Duration(60)));
    EXPECT_NEAR((scheduler.now() - start).count(), 15.0, 1e-6);
    const std::optional<PageContext> result = page.result();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->extractionMethod, ExtractionMethod::axTree);
    EXPECT_TRUE(result->pageContent.contains(QStringLiteral("Line 9 of the harbour report"))) << result->pageContent.toStdString();
    EXPECT_TRUE(hasNote(result->limitations, Kind::axTraversalDeadline, kPageDeadlineNote));
    // The page capture continues the press's record.
    EXPECT_GE(result->tierDurationsMs.at(stage::pageCaptureMs), 14999);
    EXPECT_TRUE(result->tierDurationsMs.contains(stage::selectionReadMs));
    EXPECT_TRUE(result->tierDurationsMs.contains(stage::deepExtractionMs));
}

TEST_F(TextCaptureServiceTest, APageCaptureScrollsTheUsersDocumentOnlyOnce)
{
    // A document that stays scrollable in every attempt but whose reads are too short to be a page.
    SimScrollSetup scroll;
    for (int i = 0; i < 40; ++i) scroll.lines << QStringLiteral(".");
    scroll.viewportLines = 10;
    SimApplication& app = addScrollDocument(scroll, QStringLiteral("com.example.Dots"));

    const Task<std::optional<PageContext>> page = service.capturePageContext(app.pid(), 20, true, Duration(10), 0.5);
    EXPECT_TRUE(scheduler.runUntil([&] { return page.isReady(); }, Duration(60)));
    const int pageCaptureWrites = app.writeCount(AXAttribute::value);
    ASSERT_TRUE(page.result().has_value());
    EXPECT_EQ(page.result()->extractionMethod, ExtractionMethod::scrollCapture);

    // One scroll capture of the same document on its own moves it as much.
    ScrollingTextCapture once(utilities, desktop.workspace(), desktop.screens(), desktop.keyboardEvents(),
                              desktop.windowList(), scheduler, sink);
    const auto alone = once.captureByScrolling(app.pid(), 20, 10.0, 0.5, true);
    EXPECT_TRUE(scheduler.runUntil([&] { return alone.isReady(); }, Duration(60)));
    EXPECT_GT(pageCaptureWrites, 0);
    EXPECT_EQ(app.writeCount(AXAttribute::value) - pageCaptureWrites, pageCaptureWrites);
}

// A scroll capture still under way at the page capture's 15 s deadline (its own budget is longer)
// stops scrolling there and puts the user's document back where it was, though the document grew
// far below that place meanwhile.
TEST_F(TextCaptureServiceTest, ThePageCaptureDeadlineStopsItsScrollCaptureAndPutsTheDocumentBack)
{
    SimScrollSetup scroll;
    for (int i = 0; i < 40; ++i) scroll.lines << QStringLiteral("Line %1").arg(i);
    scroll.viewportLines = 20;
    scroll.topLine = 10;
    scroll.growth = SimScrollSetup::Growth{Duration(0.1), 60, QStringLiteral("Line %1"), 0, 3};
    SimApplication& app = addScrollDocument(scroll, QStringLiteral("com.example.Feed"));
    app.setLatency(Duration(0.003));
    const SimElementId doc = app.element(QStringLiteral("doc"));

    const Instant start = scheduler.now();
    const Task<std::optional<PageContext>> page = service.capturePageContext(app.pid(), 20, true, Duration(60), 0.25);
    EXPECT_TRUE(scheduler.runUntil([&] { return page.isReady(); }, Duration(60)));
    EXPECT_NEAR((scheduler.now() - start).count(), 15.0, 1e-6);
    EXPECT_TRUE(hasNote(page.result() ? page.result()->limitations : notes(), Kind::axTraversalDeadline, kPageDeadlineNote));
    const int topLineAtDeadline = app.topLine(doc);
    EXPECT_GT(topLineAtDeadline, 10);
    const int writesAtDeadline = app.writeCount(AXAttribute::value);

    scheduler.advance(Duration(60));
    EXPECT_EQ(app.topLine(doc), 10);
    // No further step down: at most the step under way, then the writes that steer it back.
    EXPECT_LE(app.writeCount(AXAttribute::value) - writesAtDeadline, 1 + ScrollingTextCapture::restoreAttempts);
}

TEST_F(TextCaptureServiceTest, SlowWindowReadsLeaveTheScreenNoteAtTwoSecondsAndHandOnTheLateTask)
{
    // Another application so slow to answer (0.2 s a message) that finding its window and walking
    // its text together outlast the capture's 2 s.
    addNotesWindow(Duration(0.2), 60, Duration(1.0));
    addDocumentEditor();

    press();
    awaitFast(0);
    ASSERT_TRUE(captures[0].result().fastContext.has_value());
    const auto [settled, after] = awaitSettled(0);
    // The document is in by then: the request goes at the screen context's deadline from the key,
    // not a moment later.
    EXPECT_NEAR(after, 2.0, 1e-6);
    EXPECT_TRUE(settled.context.deepDocument.has_value());
    EXPECT_TRUE(hasNote(settled.context.limitations, Kind::ocrFailed, kScreenNote));
    EXPECT_EQ(settled.context.visibleScreenContext, std::nullopt);
    ASSERT_TRUE(settled.lateScreenContext.has_value());
    const auto late = *settled.lateScreenContext;
    EXPECT_TRUE(scheduler.runUntil([&] { return late.isReady(); }, Duration(30)));
    ASSERT_TRUE(late.result().has_value());
    EXPECT_FALSE(late.result()->windows.empty());
}

TEST_F(TextCaptureServiceTest, AScreenContextFromTheCacheTakesNoTime)
{
    // Another application whose window text takes a moment to read: its result is cached
    // when the read ends, so a press just past the first task's reuse window finds the cache.
    addNotesWindow(Duration(0.02), 8, Duration(0));
    addDocumentEditor();

    press();
    awaitFast(0);
    const auto first = awaitSettled(0).first;
    ASSERT_TRUE(first.context.visibleScreenContext.has_value());
    const int readMs = first.context.tierDurationsMs.at(stage::screenContextMs);
    EXPECT_GT(readMs, 300);

    scheduler.advanceTo(pressTimes[0] + TextCaptureService::kTaskReuseWindow + Duration(readMs / 2000.0));
    press();
    awaitFast(1);
    const auto second = awaitSettled(1).first;
    EXPECT_EQ(second.context.visibleScreenContext, first.context.visibleScreenContext);
    EXPECT_EQ(second.context.tierDurationsMs.at(stage::screenContextMs), 0);
}

TEST_F(TextCaptureServiceTest, WithoutADocumentOnScreenTheDocumentIsFetchedFromTheWindowsAddress)
{
    // A reader showing only the selected word: too little to be the document, so the page at the
    // window's address is fetched.
    const QString url = QStringLiteral("https://tides.example/moon");
    fetchAnswer = FetchedPage{kDocument, url, 200, kDocument.size()};
    SimApplication& reader = addEditor(QStringLiteral("moon"), text::Utf16Range{0, 4}, {}, QStringLiteral("com.example.Reader"));
    reader.setAttribute(reader.element(QStringLiteral("window")), AXAttribute::url, AXValue(url));

    press();
    awaitFast(0);
    const auto settled = awaitSettled(0).first;
    EXPECT_EQ(fetched, QStringList{url});
    ASSERT_TRUE(settled.context.deepDocument.has_value());
    EXPECT_EQ(settled.context.deepDocument->source, ExtractionMethod::httpFetch);
    EXPECT_EQ(settled.context.deepDocument->text, text::normalizeCapturedText(kDocument));
    EXPECT_EQ(settled.context.deepDocument->url, url);

    // Without an address nothing is fetched.
    fetched.clear();
    scheduler.advance(Duration(20));
    addEditor(QStringLiteral("moon"), text::Utf16Range{0, 4}, {}, QStringLiteral("com.example.Plain"));
    press();
    awaitFast(1);
    EXPECT_EQ(awaitSettled(1).first.context.deepDocument, std::nullopt);
    EXPECT_TRUE(fetched.isEmpty());
}

// A page capture's tiers in their order, past the page reads: a text too short to be a page is
// still the answer, before the page at the window's address; only with no text at all is that
// page fetched.
TEST_F(TextCaptureServiceTest, APageCaptureFetchesThePageOnlyWhenItsReadsFoundNoText)
{
    const QString url = QStringLiteral("https://tides.example/moon");
    fetchAnswer = FetchedPage{kDocument, url, 200, kDocument.size()};
    SimApplication& shortText = addWindowApp(
        {testing::element(AXRole::webArea, {}, {testing::staticText(QStringLiteral("Moon"))})},
        QStringLiteral("com.example.Reader"), QStringLiteral("Moon"));
    shortText.setAttribute(shortText.element(QStringLiteral("window")), AXAttribute::url, AXValue(url));
    const Task<std::optional<PageContext>> first = service.capturePageContext(shortText.pid(), 20, true, Duration(10), 0.5);
    ASSERT_TRUE(scheduler.runUntil([&] { return first.isReady(); }, Duration(30)));
    ASSERT_TRUE(first.result().has_value());
    EXPECT_EQ(first.result()->extractionMethod, ExtractionMethod::axTree);
    EXPECT_EQ(first.result()->pageContent, QStringLiteral("Moon"));
    EXPECT_TRUE(fetched.isEmpty());

    scheduler.advance(Duration(20));
    SimApplication& noText = addWindowApp({}, QStringLiteral("com.example.Blank"), QStringLiteral("Blank"));
    noText.setAttribute(noText.element(QStringLiteral("window")), AXAttribute::url, AXValue(url));
    const Task<std::optional<PageContext>> second = service.capturePageContext(noText.pid(), 20, true, Duration(10), 0.5);
    ASSERT_TRUE(scheduler.runUntil([&] { return second.isReady(); }, Duration(30)));
    ASSERT_TRUE(second.result().has_value());
    EXPECT_EQ(second.result()->extractionMethod, ExtractionMethod::httpFetch);
    EXPECT_EQ(second.result()->pageContent, text::normalizeCapturedText(kDocument));
    EXPECT_EQ(fetched, QStringList{url});
}

TEST_F(TextCaptureServiceTest, ASlowDocumentIsLeftOutAtTwoAndAHalfSecondsAndArrivesLate)
{
    addBrowser(QStringLiteral("https://tides.example/moon"), Duration(4));
    press();
    awaitFast(0);
    const auto [settled, after] = awaitSettled(0);
    EXPECT_LE(after, 2.5 + 1e-6);
    EXPECT_TRUE(hasNote(settled.context.limitations, Kind::tier3Skipped, kDeepNote));
    EXPECT_EQ(settled.context.deepDocument, std::nullopt);
    ASSERT_TRUE(settled.lateDeepDocument.has_value());
    const auto late = *settled.lateDeepDocument;
    EXPECT_TRUE(scheduler.runUntil([&] { return late.isReady(); }, Duration(30)));
    ASSERT_TRUE(late.result().has_value());
    EXPECT_EQ(late.result()->source, ExtractionMethod::jsInjection);
    EXPECT_EQ(late.result()->text, kDocument);
    // The tier-3 note is the settled context's own, not the recorder's.
    EXPECT_FALSE(hasNote(notes(), Kind::tier3Skipped));
}

TEST_F(TextCaptureServiceTest, ASecondPressOnTheSamePageSharesTheTasksAndOnAnotherTabDoesNot)
{
    SimApplication& browser = addBrowser(QStringLiteral("https://tides.example/moon"));
    press();
    awaitFast(0);
    const auto first = awaitSettled(0).first;
    ASSERT_TRUE(first.context.deepDocument.has_value());
    EXPECT_EQ(first.context.deepDocument->url, QStringLiteral("https://tides.example/moon"));
    const int eventsAfterFirst = browser.appleEventCount();

    scheduler.advanceTo(pressTimes[0] + Duration(3));
    press();
    awaitFast(1);
    const auto second = awaitSettled(1).first;
    EXPECT_EQ(browser.appleEventCount(), eventsAfterFirst);
    EXPECT_EQ(second.context.deepDocument, first.context.deepDocument);

    // Another tab: the window now shows another page, with another document.
    const QString otherURL = QStringLiteral("https://tides.example/sun");
    SimBrowserSetup other;
    other.dialect = SimBrowserSetup::Dialect::safari;
    const QString sunText = kDocument + QStringLiteral(" The sun matters too.");
    other.windows = {{{{otherURL, QStringLiteral("Sun"), sunText,
                        {{QStringLiteral("return"), SimScriptAnswer::Kind::string, sunText, 0, {}, Duration(0)}}}},
                      0}};
    browser.setBrowser(other);
    browser.setAttribute(browser.element(QStringLiteral("window")), AXAttribute::url, AXValue(otherURL));
    scheduler.advance(Duration(1));
    press();
    awaitFast(2);
    const auto third = awaitSettled(2).first;
    EXPECT_GT(browser.appleEventCount(), eventsAfterFirst);
    ASSERT_TRUE(third.context.deepDocument.has_value());
    EXPECT_EQ(third.context.deepDocument->url, otherURL);
    EXPECT_EQ(third.context.deepDocument->text, sunText);
}

// A window that could not be named within the window read's 0.25 s may be any window of the
// application: a press there takes no task or document of an earlier press, whichever of the two
// reads gave up, and the page in front is read anew.
TEST_F(TextCaptureServiceTest, APressInAWindowThatCouldNotBeNamedTakesNothingOfAnEarlierPress)
{
    struct Case {
        const char* name;
        bool firstNamed;
        bool secondNamed;
    };
    const Case cases[] = {{"the second window unnamed", true, false},
                          {"the first window unnamed", false, true},
                          {"neither named", false, false}};
    const QString sunURL = QStringLiteral("https://tides.example/sun");
    const QString sunText = kDocument + QStringLiteral(" The sun matters too.");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scheduler.advance(Duration(11)); // past the earlier case's tasks and caches
        SimApplication& browser = addBrowser(QStringLiteral("https://tides.example/moon"));
        const auto nameWindowWithin = [&](bool named) {
            for (const auto& attribute : {AXAttribute::url, AXAttribute::title})
                browser.setAttributeLatency(attribute, Duration(named ? 0 : 0.3));
        };
        nameWindowWithin(c.firstNamed);
        press();
        const size_t first = captures.size() - 1;
        awaitFast(first);
        ASSERT_TRUE(awaitSettled(first).first.context.deepDocument.has_value());

        // Another document comes to the front of the same application.
        SimBrowserSetup other;
        other.dialect = SimBrowserSetup::Dialect::safari;
        other.windows = {{{{sunURL, QStringLiteral("Sun"), sunText,
                            {{QStringLiteral("return"), SimScriptAnswer::Kind::string, sunText, 0, {}, Duration(0)}}}},
                          0}};
        browser.setBrowser(other);
        browser.setAttribute(browser.element(QStringLiteral("window")), AXAttribute::url, AXValue(sunURL));
        nameWindowWithin(c.secondNamed);
        scheduler.advance(Duration(3));
        press();
        const size_t second = captures.size() - 1;
        awaitFast(second);
        const auto settled = awaitSettled(second).first;
        ASSERT_TRUE(settled.context.deepDocument.has_value());
        EXPECT_EQ(settled.context.deepDocument->text, sunText) << "the earlier page's document";
    }
}

// A browser slow to name its window (0.3 s for its title and address): the document task does
// not wait for that read, so a page script of 2.35 s still makes the 2.5 s deadline.
TEST_F(TextCaptureServiceTest, TheDocumentTaskStartsAtThePressNotAfterTheWindowRead)
{
    SimApplication& browser = addBrowser(QStringLiteral("https://tides.example/moon"), Duration(2.35));
    browser.setAttributeLatency(AXAttribute::url, Duration(0.3));
    browser.setAttributeLatency(AXAttribute::title, Duration(0.3));
    press();
    awaitFast(0);
    const auto [settled, after] = awaitSettled(0);
    EXPECT_FALSE(hasNote(settled.context.limitations, Kind::tier3Skipped, kDeepNote));
    ASSERT_TRUE(settled.context.deepDocument.has_value()) << after;
    EXPECT_EQ(settled.context.deepDocument->source, ExtractionMethod::jsInjection);
}

// The application answers one ask at a time: the document walk begins once the selection read is
// done, at the latest when the read's wall has passed, so the read's few asks never queue behind it.
TEST_F(TextCaptureServiceTest, TheDocumentWalkBeginsOnceTheSelectionReadIsDoneOrPastItsWall)
{
    struct Case {
        const char* name;
        Duration selectionLatency;
        double walkBegins; ///< seconds after the press
    };
    const Case cases[] = {{"a read of 0.4 s", Duration(0.4), 0.4}, {"a read past the wall", Duration(1.5), 0.8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimApplication& editor = addDocumentEditor();
        editor.setAttributeLatency(AXAttribute::selectedText, c.selectionLatency);
        desktop.workspace().activate(editor.pid());
        scheduler.advance(Duration(11)); // past the earlier case's tasks and caches
        treeReads.forget();
        press();
        const size_t index = captures.size() - 1;
        awaitFast(index);
        const auto [settled, after] = awaitSettled(index);
        ASSERT_TRUE(settled.context.deepDocument.has_value());
        EXPECT_EQ(settled.context.deepDocument->source, ExtractionMethod::axTree);
        ASSERT_TRUE(treeReads.first().has_value());
        EXPECT_NEAR((*treeReads.first() - pressTimes[index]).count(), c.walkBegins, 0.01);
    }
}

// The page capture after an empty selection continues with the press's own tasks, whether or not
// its window read and the press's agree: here the press's read timed out and the page capture's
// answers, and the page is still read once.
TEST_F(TextCaptureServiceTest, ThePageCaptureContinuesWithThePressesTasksWhateverItsWindowRead)
{
    SimApplication& browser = addBrowser(QStringLiteral("https://tides.example/moon"), Duration(0.5),
                                         text::Utf16Range{10, 0});
    browser.setAttributeLatency(AXAttribute::url, Duration(0.3));
    browser.setAttributeLatency(AXAttribute::title, Duration(0.3));
    press();
    awaitFast(0);
    ASSERT_FALSE(captures[0].result().fastContext.has_value());
    scheduler.advance(Duration(1));
    const int eventsAfterPress = browser.appleEventCount();
    browser.setAttributeLatency(AXAttribute::url, Duration(0));
    browser.setAttributeLatency(AXAttribute::title, Duration(0));

    const Task<std::optional<PageContext>> page = service.capturePageContext(browser.pid(), 20, true, Duration(10), 0.5);
    EXPECT_TRUE(scheduler.runUntil([&] { return page.isReady(); }, Duration(30)));
    ASSERT_TRUE(page.result().has_value());
    EXPECT_EQ(page.result()->extractionMethod, ExtractionMethod::jsInjection);
    EXPECT_EQ(browser.appleEventCount(), eventsAfterPress);
}

TEST_F(TextCaptureServiceTest, OverlappingCapturesKeepTheirOwnNotesAndDurations)
{
    // The first target misses the tier-1 wall, and its document takes until after the second press.
    SimApplication& slow = addBrowser(QStringLiteral("https://tides.example/moon"), Duration(4));
    slow.setAttributeLatency(AXAttribute::selectedText, Duration(0.9));
    press();
    awaitFast(0); // through the clipboard, after the missed wall; the first capture settles on
    ASSERT_TRUE(captures[0].result().fastContext.has_value());
    service.recordPanelShown(captures[0].result().hotkeyTime);
    addDocumentEditor(QStringLiteral("com.example.Quick"));
    press();
    EXPECT_FALSE(captures[0].result().settled->isReady()); // the two captures overlap
    awaitFast(1);
    const auto first = awaitSettled(0).first;
    const auto second = awaitSettled(1).first;

    EXPECT_TRUE(hasNote(first.context.limitations, Kind::axTraversalDeadline, kTier1Note));
    EXPECT_FALSE(hasNote(second.context.limitations, Kind::axTraversalDeadline, kTier1Note));
    EXPECT_FALSE(hasNote(second.context.limitations, Kind::clipboardOnlySelection));
    // The second press wiped none of the first's durations; the panel was shown for the first.
    EXPECT_GE(first.context.tierDurationsMs.at(stage::selectionReadMs), 800);
    EXPECT_TRUE(first.context.tierDurationsMs.contains(stage::panelShownMs));
    EXPECT_FALSE(second.context.tierDurationsMs.contains(stage::panelShownMs));
    // The process-wide recorder still has every note.
    EXPECT_TRUE(hasNote(notes(), Kind::axTraversalDeadline, kTier1Note));
}

TEST_F(TextCaptureServiceTest, AHeldShortcutStartsOneCapture)
{
    addDocumentEditor();
    scheduler.advance(Duration(1));
    desktop.keyboardEvents().keyDown(VirtualKey::digit2, EventFlags::maskCommand);
    scheduler.runUntilIdle();
    for (int repeat = 0; repeat < 5; ++repeat) {
        scheduler.advance(Duration(0.05));
        desktop.keyboardEvents().keyDown(VirtualKey::digit2, EventFlags::maskCommand);
        scheduler.runUntilIdle();
    }
    desktop.keyboardEvents().keyUp(VirtualKey::digit2, EventFlags::maskCommand);
    scheduler.runUntilIdle();
    EXPECT_EQ(captures.size(), 1u);
    awaitFast(0);
    awaitSettled(0);
}

TEST_F(TextCaptureServiceTest, APasswordManagerKeepsItsSelectionButNothingElseIsRead)
{
    struct Case {
        const char* name;
        QString bundle;
        QStringList excluded;
        QString note;
    };
    const Case cases[] = {
        {"sensitive", QStringLiteral("com.1password.1password"), {},
         QStringLiteral("Window content of Vault was deliberately withheld (sensitive app policy).")},
        {"excluded by the user", QStringLiteral("org.example.diary"), {QStringLiteral(" ORG.example.Diary ")},
         QStringLiteral("Window content of Vault was withheld (excluded in Lumenquill's Screen context settings).")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        preferences.screenContextExcludedBundleIDs = c.excluded;
        SimApplication& app = addDocumentEditor(c.bundle);
        desktop.workspace().activate(app.pid());
        press();
        const size_t index = captures.size() - 1;
        awaitFast(index);
        const SelectionCaptureOutcome outcome = captures[index].result();
        ASSERT_TRUE(outcome.fastContext.has_value());
        EXPECT_EQ(outcome.fastContext->selectedText, QStringLiteral("moon"));
        EXPECT_EQ(outcome.fastContext->fullText, std::nullopt);
        const auto settled = awaitSettled(index).first;
        EXPECT_EQ(settled.context.fullText, std::nullopt);
        EXPECT_EQ(settled.context.deepDocument, std::nullopt);
        EXPECT_FALSE(settled.lateDeepDocument.has_value());
        EXPECT_TRUE(std::any_of(settled.context.limitations.begin(), settled.context.limitations.end(),
                                [&](const CaptureLimitation& l) {
                                    return l.kind == Kind::sensitiveContentWithheld && l.detail
                                        && l.detail->endsWith(c.note.mid(c.note.indexOf(QStringLiteral(" was "))));
                                }));

        // The page capture reads nothing at all.
        const std::int64_t calls = app.accessibilityCallCount();
        const int events = app.appleEventCount();
        const Task<std::optional<PageContext>> page = service.capturePageContext(app.pid(), 20, true, Duration(10), 0.5);
        EXPECT_TRUE(scheduler.runUntil([&] { return page.isReady(); }, Duration(30)));
        EXPECT_FALSE(page.result().has_value());
        EXPECT_EQ(app.accessibilityCallCount(), calls);
        EXPECT_EQ(app.appleEventCount(), events);
        EXPECT_TRUE(fetched.isEmpty());
        scheduler.advance(Duration(20));
    }
}

TEST(TextCaptureServiceLimitations, DeduplicationKeysOnKindAndDetailAsEqualityDoesExceptForAnEmptyDetail)
{
    struct Case {
        const char* name;
        CaptureLimitation a, b;
        bool equal;
        bool oneKept;
    };
    const Case cases[] = {
        {"same kind, no detail", {Kind::ocrFailed}, {Kind::ocrFailed}, true, true},
        {"absent and empty detail", {Kind::ocrFailed}, {Kind::ocrFailed, QString()}, false, true},
        {"different details", {Kind::ocrFailed, QStringLiteral("a")}, {Kind::ocrFailed, QStringLiteral("b")}, false, false},
        {"different kinds", {Kind::ocrFailed, QStringLiteral("a")}, {Kind::tier3Skipped, QStringLiteral("a")}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a == c.b, c.equal);
        QSet<QString> seen;
        const auto kept = TextCaptureService::deduplicatedLimitations({c.a, c.b, c.a}, seen);
        ASSERT_EQ(kept.size(), c.oneKept ? 1u : 2u);
        EXPECT_EQ(kept.front(), c.a);
        // The keys stay seen for a later list.
        EXPECT_TRUE(TextCaptureService::deduplicatedLimitations({c.b}, seen).empty());
    }
}

TEST(CaptureRecord, IncludedTaskNotesAndDurationsCountForEveryPressThatUsesTheTask)
{
    auto task = std::make_shared<CaptureRecord>();
    CaptureRecord first, second;
    first.note({Kind::clipboardOnlySelection});
    first.include(task);
    second.include(task);
    task->note({Kind::ocrFailed, QStringLiteral("late")});
    task->setDuration(stage::screenContextMs, 40);
    first.note({Kind::tier3Skipped});
    first.setDuration(stage::screenContextMs, 7);
    second.include(task); // twice: its notes still count once

    EXPECT_EQ(first.notes(), (std::vector<CaptureLimitation>{{Kind::clipboardOnlySelection},
                                                              {Kind::ocrFailed, QStringLiteral("late")},
                                                              {Kind::tier3Skipped}}));
    EXPECT_EQ(second.notes(), (std::vector<CaptureLimitation>{{Kind::ocrFailed, QStringLiteral("late")}}));
    EXPECT_EQ(first.durations().at(stage::screenContextMs), 7);
    EXPECT_EQ(second.durations().at(stage::screenContextMs), 40);
}

// A Chromium started while accessibility was off takes no part in it until it restarts: its
// selection arrives through the copy, and the user is told once per browser process that it needs
// one restart. A Chromium on the bus, or another application outside it, says nothing.
TEST_F(TextCaptureServiceTest, AChromiumOutsideAccessibilityIsAdvisedToRestartOncePerProcess)
{
    const auto addChromium = [&](const QString& bundle, bool outside) -> SimApplication& {
        SimApplicationSetup setup;
        setup.bundleIdentifier = bundle;
        setup.name = QStringLiteral("Chromium");
        setup.outsideAccessibility = outside;
        setup.copy.source = SimCopyBehavior::Source::fixedText;
        setup.copy.fixedText = QStringLiteral("copied words");
        SimWindowSetup window;
        window.name = QStringLiteral("window");
        window.title = QStringLiteral("Tides - Chromium");
        window.focused = true;
        setup.windows = {window};
        SimApplication& app = desktop.addApplication(setup);
        desktop.workspace().activate(app.pid());
        scheduler.runUntilIdle();
        return app;
    };
    const auto pressFor = [&] {
        press();
        const size_t index = captures.size() - 1;
        awaitFast(index);
        awaitSettled(index);
        scheduler.advance(Duration(1));
        const SelectionCaptureOutcome outcome = captures[index].result();
        return outcome.fastContext ? outcome.fastContext->selectedText : QString();
    };

    addChromium(QStringLiteral("chromium"), true);
    EXPECT_EQ(pressFor(), QStringLiteral("copied words"));
    EXPECT_EQ(pressFor(), QStringLiteral("copied words"));
    EXPECT_EQ(restartsAdvised, QStringList{QStringLiteral("Chromium")}) << "once for the process";

    // Restarted while accessibility is on: it is read, and nothing more is said.
    addChromium(QStringLiteral("chromium"), false);
    pressFor();
    EXPECT_EQ(restartsAdvised.size(), 1);

    // Another Chromium process started while accessibility was off: told again.
    addChromium(QStringLiteral("chromium"), true);
    pressFor();
    EXPECT_EQ(restartsAdvised.size(), 2);

    // An application of another kind outside accessibility, or accessibility off altogether.
    addChromium(QStringLiteral("org.example.Terminal"), true);
    pressFor();
    desktop.permissions().setGranted(SimPermission::accessibility, false);
    addChromium(QStringLiteral("chromium"), true);
    pressFor();
    EXPECT_EQ(restartsAdvised.size(), 2);
}

// A Chromium page whose selection was made before its accessibility tree woke reports none there;
// its page script still knows it. The script's answer is the selection, with no copy key; a page
// script that finds nothing, or a browser known to refuse page scripts, leaves the copy key.
TEST_F(TextCaptureServiceTest, AChromiumPageThatReportsNoSelectionIsAskedThroughItsPageScript)
{
    struct Case {
        const char* name;
        QString scriptSelection;
        bool pageScripts;
        QString expected;
        /// How long the tree takes to say it has no selection (past the wall: the read is not waited for).
        Duration treeLatency = Duration(0);
    };
    const QString copied = QStringLiteral("copied words");
    const Case cases[] = {
        {"the page names its selection", QStringLiteral("  the tide turns\n"), true, QStringLiteral("the tide turns")},
        {"the page has none either", QString(), true, copied},
        {"no page scripts in this browser", QStringLiteral("the tide turns"), false, copied},
        {"the tree searched past the wall", QStringLiteral("the tide turns"), true, QStringLiteral("the tide turns"), Duration(1.5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scheduler.advance(Duration(11));
        const QString bundle = QStringLiteral("chromium");
        defaults.remove(AutomationConsentService::statusKey(bundle));
        if (!c.pageScripts) consent.persist(AutomationConsentService::DeepCaptureStatus::jsFlagOff, bundle);
        SimBrowserSetup browser = testing::browserWithTab(
            SimBrowserSetup::Dialect::chrome,
            {QStringLiteral("https://tides.example/moon"), QStringLiteral("Tides"), kDocument,
             {{QStringLiteral("getSelection"), SimScriptAnswer::Kind::string, c.scriptSelection, 0, {}, Duration(0.05)}}});
        browser.javaScriptFromAppleEvents = c.pageScripts;
        SimElementSetup page;
        page.role = AXRole::webArea;
        page.focused = true;
        page.text = SimTextSetup{kDocument, std::nullopt};
        SimWindowSetup window;
        window.name = QStringLiteral("window");
        window.title = QStringLiteral("Tides - Chromium");
        window.focused = true;
        window.children = {page};
        SimApplicationSetup setup;
        setup.bundleIdentifier = bundle;
        setup.name = QStringLiteral("Chromium");
        setup.browser = browser;
        setup.copy.source = SimCopyBehavior::Source::fixedText;
        setup.copy.fixedText = copied;
        setup.windows = {window};
        SimApplication& app = desktop.addApplication(setup);
        app.setAttributeLatency(AXAttribute::selectedText, c.treeLatency);
        desktop.workspace().activate(app.pid());
        scheduler.runUntilIdle();
        const std::int64_t clipboardBefore = desktop.pasteboard().changeCount();

        press();
        const size_t index = captures.size() - 1;
        awaitFast(index);
        const SelectionCaptureOutcome outcome = captures[index].result();
        ASSERT_TRUE(outcome.fastContext.has_value());
        EXPECT_EQ(outcome.fastContext->selectedText, c.expected);
        EXPECT_EQ(desktop.pasteboard().changeCount() == clipboardBefore, c.expected != copied) << "the copy key only when needed";
        // The wall's note tells of the clipboard fallback: none when the page named its selection.
        EXPECT_EQ(hasNote(awaitSettled(index).first.context.limitations, Kind::axTraversalDeadline, kTier1Note),
                  c.treeLatency > TextCaptureService::kTier1Wall && c.expected == copied);
        desktop.terminate(app.pid());
    }
}

} // namespace
} // namespace lq
