// The service's construction, the operations every capture stage shares, and the paste.

#include "capture/TextCaptureServiceInternal.h"

#include "base/BlockingPool.h"
#include "base/Deadline.h"
#include "capture/AccessibilitySelectionExtractor.h"
#include "capture/TextPaster.h"
#include "context/screen/PrivacyPolicy.h"

namespace lq {

namespace {

using Kind = CaptureLimitation::Kind;

} // namespace

namespace textcapture {

// True only for text that is present and has at least one character, so an absent value and an
// empty string are treated alike.
bool nonEmpty(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

} // namespace textcapture

// The constructor dereferences recorder, arbiter, accessibility, enhancer and workspace at once,
// so they must be non-null by then. The references bind into deps_ after it is moved in, which
// works because deps_ is declared before them.
TextCaptureService::TextCaptureService(Dependencies dependencies)
    : deps_(std::move(dependencies)),
      recorder_(*deps_.recorder),
      arbiter_(*deps_.arbiter),
      utilities_(*deps_.accessibility, *deps_.enhancer),
      restartAdvice_(*deps_.accessibility, *deps_.workspace, deps_.adviseBrowserRestart)
{
}

TextCaptureService::~TextCaptureService() = default;

// --- Shared operations -----------------------------------------------------------------------

std::optional<ActiveApplicationContext> TextCaptureService::activeApplicationContext(std::optional<std::int32_t> pid) const
{
    // With a pid, that process is looked up among the running applications; without one, the
    // frontmost application is used. Either lookup may find nothing.
    const auto application = pid ? deps_.workspace->runningApplication(*pid) : deps_.workspace->frontmostApplication();
    if (!application) return std::nullopt;
    return ActiveApplicationContext{application->localizedName, application->bundleIdentifier,
                                    application->processIdentifier};
}

// Two limitations count as equal when their kind and detail match, and an absent detail is keyed
// the same as an empty one. Because `seen` belongs to the caller, it can drop duplicates across
// several lists in turn. For example, two notes of one kind with no detail keep only the first.
std::vector<CaptureLimitation> TextCaptureService::deduplicatedLimitations(const std::vector<CaptureLimitation>& limitations,
                                                                           QSet<QString>& seen)
{
    std::vector<CaptureLimitation> kept;
    for (const auto& limitation : limitations) {
        const QString key = CaptureLimitation::rawValue(limitation.kind) + QLatin1Char('|') + limitation.detail.value_or(QString());
        if (seen.contains(key)) continue;
        seen.insert(key);
        kept.push_back(limitation);
    }
    return kept;
}

std::vector<CaptureLimitation> TextCaptureService::limitationsOf(const CaptureRecord& record) const
{
    // A fresh set per call, so only duplicates within this record's own notes are dropped.
    QSet<QString> seen;
    return deduplicatedLimitations(record.notes(), seen);
}

PageContext TextCaptureService::pageContextFrom(const DeepDocumentContext& document,
                                                std::optional<ActiveApplicationContext> application,
                                                std::optional<VisibleScreenContext> screen,
                                                std::vector<CaptureLimitation> limitations)
{
    // Every field is copied straight from the document. The scroll flag is always false here
    // because this path does no scrolling.
    PageContext page;
    page.pageContent = document.text;
    page.windowTitle = document.windowTitle;
    page.url = document.url;
    page.wasScrollCaptured = false;
    page.extractionMethod = document.source;
    page.qualityScore = document.qualityScore;
    page.activeApplication = std::move(application);
    page.visibleScreenContext = std::move(screen);
    page.limitations = std::move(limitations);
    return page;
}

std::optional<QString> TextCaptureService::executableNameOf(const ActiveApplicationContext& application) const
{
    // Without a process identifier there is nothing to look up in the workspace, so there is no
    // executable name.
    if (!application.processIdentifier) return std::nullopt;
    const auto running = deps_.workspace->runningApplication(*application.processIdentifier);
    return running ? running->executableName : std::nullopt;
}

bool TextCaptureService::isWithheld(const std::optional<ActiveApplicationContext>& application) const
{
    if (!application) return false;
    // The policy is rebuilt from the current preferences on each call, so a settings change
    // applies to the next check. An unknown application is never withheld.
    return PrivacyPolicy::current(deps_.preferences).withholds(application->bundleIdentifier, executableNameOf(*application));
}

CaptureLimitation TextCaptureService::withheldNote(const ActiveApplicationContext& application) const
{
    // Falls back to a generic phrase when the application reports no name.
    const QString name = application.appName.value_or(QStringLiteral("a sensitive app"));
    const bool userExcluded = PrivacyPolicy::isUserExcludedApplication(
        application.bundleIdentifier, executableNameOf(application), PrivacyPolicy::current(deps_.preferences).excluded);
    return PrivacyPolicy::withheldNote(name, userExcluded);
}

CaptureNoteSink TextCaptureService::sinkFor(std::shared_ptr<CaptureRecord> record) const
{
    // The lambda holds a plain pointer to the recorder, which relies on the service outliving
    // every sink it hands out. The record is written only when one was given, but the recorder
    // always gets the note.
    CaptureLimitationRecorder* recorder = &recorder_;
    return CaptureNoteSink([record = std::move(record), recorder](Kind kind, std::optional<QString> detail) {
        if (record) record->note(CaptureLimitation(kind, detail));
        recorder->record(kind, std::move(detail));
    });
}

ScreenContextExtractor::Dependencies TextCaptureService::screenDependencies(std::shared_ptr<CaptureRecord> record) const
{
    ScreenContextExtractor::Dependencies d;
    d.accessibility = deps_.accessibility;
    d.windowList = deps_.windowList;
    d.workspace = deps_.workspace;
    d.screenCapture = deps_.screenCapture;
    d.textRecognizer = deps_.textRecognizer;
    d.scheduler = deps_.scheduler;
    d.preferences = deps_.preferences;
    const CaptureNoteSink sink = sinkFor(std::move(record));
    // The extractor takes a plain callback, so the sink is wrapped. Each copy of the lambda shares
    // the same record and recorder.
    d.record = [sink](Kind kind, std::optional<QString> detail) { sink.record(kind, std::move(detail)); };
    AXTreeEnhancer* enhancer = deps_.enhancer;
    // The extractor calls this to enhance the target's tree before walking it.
    d.prepareApplication = [enhancer](std::int32_t pid) { enhancer->enhance(pid); };
    return d;
}

Task<AXUtilities::WindowInfo> TextCaptureService::frontWindow(std::optional<std::int32_t> pid)
{
    Accessibility* ax = deps_.accessibility;
    AXUtilities* utilities = &utilities_;
    BrowserRestartAdvice* advice = &restartAdvice_;
    // The plain application element, without enhancement: this read only tells windows apart.
    const Task<AXUtilities::WindowInfo> read = runBlocking([ax, utilities, advice, pid]() -> AXUtilities::WindowInfo {
        const std::optional<AXElement> application = pid ? std::optional<AXElement>(ax->applicationElement(*pid))
                                                         : ax->focusedApplication();
        if (!application) return {};
        AXUtilities::WindowInfo info = utilities->windowInfo(*application);
        // A window that names nothing may be a browser that cannot be read until it restarts.
        if (pid && !info.title && !info.url) advice->check(*pid);
        return info;
    });
    // The read is raced against kWindowKeyTimeout (0.25 s) on the scheduler. The read itself is
    // not cancelled when it loses.
    const Task<DeadlineAwaitOutcome<AXUtilities::WindowInfo>> raced = awaitWithDeadline(read, kWindowKeyTimeout,
                                                                                        *deps_.scheduler);
    const DeadlineAwaitOutcome<AXUtilities::WindowInfo> outcome = co_await raced;
    // An answer within the deadline is returned as read, even when it holds neither title nor URL.
    if (outcome.isFinished()) co_return outcome.value();
    // The window system names the process's front window too, asked once the application missed
    // its time-out (a loaded office does): a window left unnamed would share its tasks with the
    // document read before (a spreadsheet's press sent the text document's). Only a process with
    // several windows needs it: the one window of another stays unnamed.
    WindowList* windows = deps_.windowList;
    const Task<std::optional<QString>> listed = runBlocking([windows, pid]() -> std::optional<QString> {
        // A press without a pid, or a service without a window list, gets no title.
        return pid && windows ? frontWindowTitle(*windows, *pid) : std::nullopt;
    });
    const std::optional<QString> title = co_await listed;
    // This fallback gives only a title; the URL and the third field are always absent.
    co_return AXUtilities::WindowInfo{title, std::nullopt, std::nullopt};
}

std::optional<QString> TextCaptureService::frontWindowTitle(WindowList& windows, std::int32_t pid)
{
    const std::vector<ProcessWindow> shown = windows.windowsOf(pid);
    // A title is returned only when the process shows more than one window and the first has a
    // non-empty title. For example, a single window titled "Report" gives none, while two windows
    // whose first is "Sheet" give "Sheet".
    return shown.size() > 1 && textcapture::nonEmpty(shown.front().title) ? std::optional(shown.front().title) : std::nullopt;
}

std::optional<QRectF> TextCaptureService::frontWindowFrame(WindowList& windows, const Screens& screens, std::int32_t pid)
{
    const std::vector<ProcessWindow> shown = windows.windowsOf(pid);
    // An empty frame would fail the screen check, so it is ruled out here. The first window's
    // frame is then checked against the current screens.
    if (shown.empty() || shown.front().frame.isEmpty()) return std::nullopt;
    return AccessibilitySelectionExtractor::validatedScreenRect(QRectF(shown.front().frame), screens.screens());
}

std::optional<QString> TextCaptureService::windowKey(const AXUtilities::WindowInfo& window)
{
    // The URL wins over the title, and empty strings count as missing. For example, an empty URL
    // with title "A" gives "A", and both empty gives none.
    if (textcapture::nonEmpty(window.url)) return window.url;
    if (textcapture::nonEmpty(window.title)) return window.title;
    return std::nullopt;
}

// --- Paste -----------------------------------------------------------------------------------

Task<void> TextCaptureService::pasteText(QString text)
{
    // A new paster is made for each paste. The coroutine frame holds the shared pointer, so the
    // paster lives until the paste completes.
    auto paster = std::make_shared<TextPaster>(arbiter_, *deps_.pasteboard, *deps_.keyboard, *deps_.workspace,
                                               *deps_.scheduler);
    const Task<PasteOutcome> pasting = paster->pasteText(std::move(text), std::nullopt);
    // The paste outcome is awaited and dropped, since the interface's paste returns nothing.
    co_await pasting;
}

Task<PasteOutcome> TextCaptureService::pasteText(QString text, std::int32_t target)
{
    auto paster = std::make_shared<TextPaster>(arbiter_, *deps_.pasteboard, *deps_.keyboard, *deps_.workspace,
                                               *deps_.scheduler);
    // The same construction, but this paste targets an explicit process and its outcome goes back
    // to the caller.
    const Task<PasteOutcome> pasting = paster->pasteIntoApplication(std::move(text), target);
    co_return co_await pasting;
}

} // namespace lq
