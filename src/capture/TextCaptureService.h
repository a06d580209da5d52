#pragma once
// The one object through which requests read the application in front and write back into it:
// the selection capture of a shortcut press (a fast context at once, a settled one within 2.5 s),
// the page capture when nothing is selected, the two background tasks they share (the other
// windows and the whole document) and the paste. A press starts the background tasks at once,
// keyed by the target process, and hands them to the page capture that follows it.
//
// Every accessibility message goes to a worker; the service itself may be called on the main
// thread. Each press keeps its own notes and stage durations (CaptureRecord); every note also
// reaches the process-wide recorder. Three locks guard the mutable state, each on its own and
// never across a suspension. Created once; it must outlive every task it starts.

#include "app/PreferencesSnapshot.h"
#include "base/Clock.h"
#include "base/Deadline.h"
#include "base/Scheduler.h"
#include "base/Task.h"
#include "capture/AXUtilities.h"
#include "capture/AccessibilitySelectionExtractor.h"
#include "capture/BrowserRestartAdvice.h"
#include "capture/CaptureArbiter.h"
#include "capture/CaptureRecord.h"
#include "capture/ClipboardSelectionExtractor.h"
#include "capture/TextCapture.h"
#include "context/ActiveApplicationContext.h"
#include "context/browser/BrowserContentExtractor.h"
#include "context/CaptureLimitationRecorder.h"
#include "context/DeepDocumentContext.h"
#include "context/browser/FetchedPage.h"
#include "context/PageContext.h"
#include "context/screen/ScreenContextExtractor.h"
#include "context/screen/VisibleScreenContext.h"
#include "platform/KeyboardEvents.h"
#include "capture/TextPaster.h"
#include "platform/Pasteboard.h"

#include <QSet>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace lq {

class ScrollingTextCapture;

class TextCaptureService final : public TextCapture {
public:
    struct Dependencies {
        Accessibility* accessibility = nullptr;
        Workspace* workspace = nullptr;
        Screens* screens = nullptr;
        Pasteboard* pasteboard = nullptr;
        KeyboardEvents* keyboard = nullptr;
        WindowList* windowList = nullptr;
        ScreenCapture* screenCapture = nullptr;
        TextRecognizer* textRecognizer = nullptr;
        Scheduler* scheduler = nullptr;
        AXTreeEnhancer* enhancer = nullptr;
        /// Orders the clipboard fallback behind every other pasteboard operation; required.
        CaptureArbiter* arbiter = nullptr;
        /// Where every note also goes; required.
        CaptureLimitationRecorder* recorder = nullptr;
        /// The settings as they are now; called from worker threads.
        std::function<PreferencesSnapshot()> preferences;
        /// Browser page text; without a detector no application counts as a browser.
        BrowserDetector* browserDetector = nullptr;
        BrowserScriptRunner* scriptRunner = nullptr;
        AutomationConsentService* consent = nullptr;
        UserDefaults* defaults = nullptr;
        std::function<void(const QString& appName)> presentAccessAlert;
        /// Tells the user that a Chromium-family browser started while accessibility was off
        /// needs one restart; called on the main thread, once per browser process.
        std::function<void(const QString& appName)> adviseBrowserRestart;
        /// The plain HTTP fetch of a page; empty: no HTTP source.
        std::function<Task<std::optional<FetchedPage>>(QString url)> fetchPage;
    };

    static constexpr Duration kTaskReuseWindow{10.0};
    static constexpr Duration screenContextCacheTTL{10.0};
    static constexpr Duration deepDocumentCacheTTL{10.0};
    /// How long a press waits for the target's window URL or title before going on without it.
    static constexpr Duration kWindowKeyTimeout{0.25};
    static constexpr Duration kTier1Wall{0.8};
    /// Empty selection bounds are asked again until this long before the wall.
    static constexpr Duration kBoundsRetryMargin{0.15};
    /// The page's own answer about its selection, asked of a Chromium-family browser with page
    /// scripting when accessibility reports none; the lane may first have to finish the page text.
    static constexpr Duration kPageSelectionTimeout{0.5};
    /// How long a selection taken after the accessibility read's missed wall waits for that read
    /// to give its place.
    static constexpr Duration kLateReadGrace{0.2};
    /// A selection read that differs from the target's PRIMARY (a browser's accessibility can
    /// trail the drag that just ended) is read again this often, until it agrees or the wall.
    static constexpr Duration kLaggingReadRetry{0.1};
    /// How long a finished accessibility read waits for the PRIMARY read begun beside it.
    static constexpr Duration kPrimaryCompareGrace{0.05};
    static constexpr Duration kEnrichmentDeadline{2.0};
    static constexpr Duration kMinimumEnrichmentBudget{0.3};
    static constexpr Duration kDeepDocumentDeadline{2.5};
    static constexpr qsizetype kMinimumDocumentCharacters = 50;
    static constexpr qsizetype kMinimumPageCharacters = 21;
    static constexpr double kScrollRatio = 1.1;
    static constexpr Duration kPageCaptureDeadline{15.0};

    /// Every pointer must outlive the service.
    explicit TextCaptureService(Dependencies dependencies);
    ~TextCaptureService() override;

    // --- TextCapture ------------------------------------------------------------------------
    Task<SelectionCaptureOutcome> captureSelection(std::optional<std::int32_t> targetPID) override;
    Task<std::optional<PageContext>> capturePageContext(std::optional<std::int32_t> targetPID, int maxScrollIterations,
                                                        bool restoreScrollPosition, Duration scrollTimeBudget,
                                                        double overlapThreshold) override;
    void recordPanelShown(Instant hotkeyTime) override;
    Task<void> pasteText(QString text) override;
    /// Pastes into the application `target`, activating it when another is in front; see
    /// TextPaster::pasteIntoApplication.
    Task<PasteOutcome> pasteText(QString text, std::int32_t target);

    // --- Background tasks -------------------------------------------------------------------
    using ScreenTask = Task<std::optional<VisibleScreenContext>>;
    using DeepTask = Task<std::optional<DeepDocumentContext>>;
    using WindowRead = Task<AXUtilities::WindowInfo>;
    /// When a press's walks of the target application may begin: once its accessibility selection
    /// read is done, at the latest at the read's wall. The application answers one ask at a time,
    /// so a walk begun beside the read would queue the read's few asks behind its many.
    using WalkTurn = Task<void>;
    /// The screen-context task for `pid`: one started less than 10 s ago for the same process
    /// (running or finished), else a new one, started at once. `window` is the front window read
    /// beside it (frontWindow): the task is reused only when both reads named the same window; one
    /// taken for another window of the process (another tab, another document) or for a window a
    /// read could not name is not. Its notes and durations go to `record` too.
    /// `document`, when given, is the deep-document task read beside it: once that gives the
    /// window's text, the window's picture is neither read nor waited for.
    ScreenTask screenContextTask(std::optional<std::int32_t> pid, WindowRead window,
                                 std::optional<ActiveApplicationContext> application,
                                 const std::shared_ptr<CaptureRecord>& record, WalkTurn walkTurn,
                                 std::optional<DeepTask> document = std::nullopt);
    /// The deep-document task for `pid`, shared in the same way. A new task's document walk
    /// begins at `walkTurn` and stops at `walkDeadline`, when the press that started it stops
    /// waiting for the document.
    DeepTask deepDocumentTask(std::optional<std::int32_t> pid, WindowRead window,
                              std::optional<ActiveApplicationContext> application,
                              const std::shared_ptr<CaptureRecord>& record, WalkTurn walkTurn, Instant walkDeadline);
    /// The document of a page capture that follows no press: the task in flight for `pid` and
    /// the same window, awaited, else the cached one; starts nothing.
    Task<std::optional<DeepDocumentContext>> deepDocumentForPage(std::optional<std::int32_t> pid, WindowRead window,
                                                                 std::shared_ptr<CaptureRecord> record);

    // --- Shared operations ------------------------------------------------------------------
    /// The running application `pid` (none: the one in front); none when there is none.
    std::optional<ActiveApplicationContext> activeApplicationContext(std::optional<std::int32_t> pid) const;
    /// Drops every limitation whose key (kind raw value | detail, absent as "") is in `seen`,
    /// adding the keys of the kept ones.
    static std::vector<CaptureLimitation> deduplicatedLimitations(const std::vector<CaptureLimitation>& limitations,
                                                                  QSet<QString>& seen);
    /// A page context from a deep document; its notes are `limitations`.
    static PageContext pageContextFrom(const DeepDocumentContext& document,
                                       std::optional<ActiveApplicationContext> application,
                                       std::optional<VisibleScreenContext> screen,
                                       std::vector<CaptureLimitation> limitations);
    /// Whether the user's privacy policy keeps the content of `application` out of every capture.
    bool isWithheld(const std::optional<ActiveApplicationContext>& application) const;
    /// The target's executable name, read from the workspace (a second identifier on Linux).
    std::optional<QString> executableNameOf(const ActiveApplicationContext& application) const;
    /// The note a withheld target leaves.
    CaptureLimitation withheldNote(const ActiveApplicationContext& application) const;

    /// The front window's title and URL of `pid`, read on a worker within 0.25 s; when the
    /// application did not answer in time and shows several windows, the title the window list
    /// gives its front window.
    WindowRead frontWindow(std::optional<std::int32_t> pid);
    /// The title of `pid`'s front window in the window list when it shows several; else none.
    static std::optional<QString> frontWindowTitle(WindowList& windows, std::int32_t pid);
    /// The process's front window on screen as the window list places it; none where the list
    /// gives it no place. Blocking.
    static std::optional<QRectF> frontWindowFrame(WindowList& windows, const Screens& screens, std::int32_t pid);
    /// What tells two windows of one application apart: the URL, else the title; none when the
    /// read found neither.
    static std::optional<QString> windowKey(const AXUtilities::WindowInfo& window);

    /// A sink writing into `record` and the process-wide recorder.
    CaptureNoteSink sinkFor(std::shared_ptr<CaptureRecord> record) const;

private:
    struct Press;
    struct PressTasks;
    struct PageRun;
    struct FastSelection;
    struct AXRead;
    struct SelectionRead;

    /// A background task and whom it was started for: the process, the front window its caller
    /// read beside it, and when; the notes and durations of its run go to `record`.
    template<typename T>
    struct Flight {
        Task<T> task;
        std::optional<std::int32_t> pid;
        WindowRead window;
        Instant startedAt;
        std::shared_ptr<CaptureRecord> record;
    };
    template<typename T>
    using Extraction = std::function<Task<T>(std::shared_ptr<CaptureRecord>)>;
    /// A task recorded in flight and not yet started: its completion and its own record.
    template<typename T>
    struct Launch {
        TaskCompletion<T> completion;
        std::shared_ptr<CaptureRecord> record;
    };
    /// The in-flight task of `slot` for `pid` when it is younger than 10 s, else a new one.
    template<typename T>
    Task<T> sharedTask(std::mutex& lock, std::optional<Flight<T>>& slot, std::optional<std::int32_t> pid,
                       WindowRead window, const std::shared_ptr<CaptureRecord>& record, Extraction<T> extract);
    /// Records a new task in `slot`, before it runs; the caller holds the slot's lock.
    template<typename T>
    Launch<T> recordFlight(std::optional<Flight<T>>& slot, std::optional<std::int32_t> pid, WindowRead window);
    /// Starts a recorded task; its notes and durations count for `record` too.
    template<typename T>
    Task<T> start(const Launch<T>& launch, const std::shared_ptr<CaptureRecord>& record, const Extraction<T>& extract);
    /// The earlier task once both window reads are in, unless they name different windows: then
    /// a task of its own.
    template<typename T>
    Task<T> reuseUnlessAnotherWindow(std::mutex& lock, std::optional<Flight<T>>& slot, Flight<T> earlier,
                                     WindowRead window, std::shared_ptr<CaptureRecord> record, Extraction<T> extract);

    Task<std::optional<VisibleScreenContext>> extractScreenContext(std::optional<std::int32_t> pid, WindowRead window,
                                                                   std::optional<ActiveApplicationContext> application,
                                                                   std::shared_ptr<CaptureRecord> record, WalkTurn walkTurn,
                                                                   Task<bool> targetTextKnown);
    Task<std::optional<DeepDocumentContext>> extractDeepDocument(std::optional<std::int32_t> pid, WindowRead window,
                                                                 std::optional<ActiveApplicationContext> application,
                                                                 std::shared_ptr<CaptureRecord> record,
                                                                 WalkTurn walkTurn, Instant walkDeadline);
    /// Whether a cache entry for `pid` younger than 10 s is there, worth reading the window for.
    bool hasCachedDeepDocumentFor(std::optional<std::int32_t> pid) const;
    /// The cached document for `pid` and its front window, the window read awaited only when
    /// there is one.
    Task<std::optional<DeepDocumentContext>> cachedDeepDocumentFor(std::optional<std::int32_t> pid, WindowRead window);
    std::optional<DeepDocumentContext> validCachedDeepDocument(std::optional<std::int32_t> pid,
                                                               const AXUtilities::WindowInfo& window) const;
    /// The press's selection: the accessibility read within the wall, else the page's own script,
    /// else the copy key.
    Task<std::optional<FastSelection>> readFastSelection(SelectionRead in);
    /// readFastSelection in the arbiter's turn: `in.answer` is resolved with its result, or earlier
    /// with none when the copy key gave nothing and only the watch for a late copy goes on.
    Task<std::optional<FastSelection>> readFastSelectionAnswering(SelectionRead in);
    static void logAccessibilityRead(const DeadlineAwaitOutcome<AXRead>& outcome, Duration took);
    /// `context` with what every way of reading the selection adds: its window, the application
    /// and the notes so far.
    FastSelection fastSelection(const SelectionRead& in, SelectionContext context,
                                const std::optional<AXUtilities::WindowInfo>& window) const;
    /// The selection an accessibility read gave, with its text around it and its place.
    Task<FastSelection> selectionFromAccessibility(SelectionRead in, AXRead read);
    /// The selection through the copy key; `answered` is the accessibility read when it answered.
    Task<std::optional<FastSelection>> readByCopyKey(SelectionRead in, std::shared_ptr<ClipboardSelectionExtractor> clipboard,
                                                     Task<ClipboardSelectionExtractor::PrimaryRead> primaryRead,
                                                     std::optional<AXRead> answered, Instant readStart);
    /// What the copy key is told of PRIMARY's owner; none when nothing is selected and the key
    /// is not pressed.
    Task<std::optional<ClipboardSelectionExtractor::PrimaryRead>> primaryForCopyKey(
        std::optional<std::int32_t> pid, Task<ClipboardSelectionExtractor::PrimaryRead> primaryRead,
        std::optional<AXRead> answered, Instant readStart);
    /// One accessibility read of the selection, its place asked until `boundsRetry`'s deadline.
    Task<AXRead> readAccessibleSelection(std::optional<std::int32_t> pid, CaptureNoteSink sink,
                                         SelectionBoundsRetry boundsRetry);
    /// `read`, or a later read before `wall` that agrees in its words with `primary` (asked no
    /// longer than kPrimaryCompareGrace): the last read when none agrees.
    Task<AXRead> catchUpWithPrimary(AXRead read, Task<ClipboardSelectionExtractor::PrimaryRead> primary,
                                    std::optional<std::int32_t> pid, CaptureNoteSink sink,
                                    SelectionBoundsRetry boundsRetry, Instant wall);
    /// The selection a Chromium-family page holds, asked through its page scripting: such a page
    /// reports none over accessibility when it was made before the browser's tree woke. None
    /// when the browser is of another family, is known to refuse page scripts, or says nothing.
    Task<std::optional<QString>> pageScriptSelection(std::optional<std::int32_t> pid);
    /// The place of a selection taken through the clipboard after the accessibility read missed
    /// its wall: that read's rectangle when it ends within kLateReadGrace having found the same
    /// text.
    Task<void> placeByLateRead(Task<AXRead> lateRead, SelectionContext& context);
    /// The place of a selection read in time whose measure had not settled when the read's own
    /// retries ran out (`focused` holds it): measured again for up to kLateReadGrace.
    Task<void> placeUnsettledSelection(AXElement focused, std::shared_ptr<CaptureRecord> record, SelectionContext& context);
    /// The window and the selection's place of a selection read through the clipboard: read
    /// outside the arbiter (it touches no pasteboard), given up at the tier-1 wall.
    Task<void> placeClipboardSelection(std::optional<std::int32_t> pid, SelectionContext& context,
                                       std::shared_ptr<CaptureRecord> record);
    Task<std::optional<SurroundingText>> enrichSelection(std::optional<std::int32_t> pid, QString selected,
                                                         Duration budget, std::shared_ptr<CaptureRecord> record);
    Task<SettledSelectionCapture> settleSelectionCapture(SelectionContext context,
                                                         std::optional<Task<std::optional<SurroundingText>>> enrichment,
                                                         Instant hotkeyTime, ScreenTask screen, DeepTask deep,
                                                         std::shared_ptr<CaptureRecord> record);
    Task<std::optional<PageContext>> pageCaptureBody(std::optional<std::int32_t> pid, int maxScrollIterations,
                                                     bool restoreScrollPosition, Duration scrollTimeBudget,
                                                     double overlapThreshold, std::shared_ptr<PageRun> run);
    // The page capture's fallback tiers, which pageCaptureBody tries in this order until one answers.
    struct PageAttempt;
    struct PageTierOutcome;
    using PageTier = Task<PageTierOutcome> (TextCaptureService::*)(std::shared_ptr<PageAttempt>);
    Task<PageTierOutcome> deepDocumentTier(std::shared_ptr<PageAttempt> attempt);
    Task<PageTierOutcome> browserScriptTier(std::shared_ptr<PageAttempt> attempt);
    Task<PageTierOutcome> scrollAndReadTier(std::shared_ptr<PageAttempt> attempt);
    Task<PageTierOutcome> bestFoundTier(std::shared_ptr<PageAttempt> attempt);
    Task<PageTierOutcome> httpFetchTier(std::shared_ptr<PageAttempt> attempt);
    /// A round's scroll capture in the scroll-and-read tier: made once per page capture at most.
    Task<PageTierOutcome> scrollOnce(std::shared_ptr<PageAttempt> attempt, std::shared_ptr<ScrollingTextCapture> scroller);
    /// A round's accessibility read of the page in the scroll-and-read tier.
    Task<PageTierOutcome> readDocument(std::shared_ptr<PageAttempt> attempt);
    /// What a page capture continues: the record and background tasks of the latest press on
    /// `pid` that found nothing selected, less than 10 s ago; else a new record and no tasks.
    PressTasks pressForPageCapture(std::optional<std::int32_t> pid);
    std::vector<CaptureLimitation> limitationsOf(const CaptureRecord& record) const;
    ScreenContextExtractor::Dependencies screenDependencies(std::shared_ptr<CaptureRecord> record) const;
    Instant now() const { return deps_.scheduler->now(); }

    Dependencies deps_;
    CaptureLimitationRecorder& recorder_;
    CaptureArbiter& arbiter_;
    AXUtilities utilities_;
    BrowserRestartAdvice restartAdvice_;

    struct CachedScreen {
        VisibleScreenContext context;
        Instant timestamp;
        std::optional<std::int32_t> pid;
        std::optional<QString> window;
    };
    struct CachedDeep {
        DeepDocumentContext document;
        Instant timestamp;
        std::optional<std::int32_t> pid;
        std::optional<QString> window;
    };

    mutable std::mutex screenContextLock_;
    std::optional<Flight<std::optional<VisibleScreenContext>>> inFlightScreenContext_;
    std::optional<CachedScreen> cachedScreenContext_;

    mutable std::mutex deepDocumentLock_;
    std::optional<Flight<std::optional<DeepDocumentContext>>> inFlightDeepDocument_;
    std::optional<CachedDeep> cachedDeepDocument_;

    // Guards the presses' records as the service finds them again (panel shown, page capture).
    mutable std::mutex stageDurationLock_;
    std::vector<std::shared_ptr<Press>> presses_;

    /// The PRIMARY the presses last took, against which an owner's kept time is judged.
    const std::shared_ptr<ClipboardSelectionExtractor::PrimaryMemory> primaryMemory_ =
        std::make_shared<ClipboardSelectionExtractor::PrimaryMemory>();
    /// Processes whose focused element was a terminal at a read that answered: a press to one
    /// whose read does not answer cannot be judged safe for the copy key.
    mutable std::mutex terminalHostsLock_;
    std::set<std::int32_t> terminalHosts_;
    void noteTerminalHost(std::int32_t pid, bool terminalFocused);
    bool hostsTerminal(std::int32_t pid) const;
};

} // namespace lq
