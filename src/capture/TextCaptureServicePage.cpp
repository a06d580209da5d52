// The page capture: the text of the whole page in front when nothing is selected, within its
// 15 s deadline, the best text found so far standing when the deadline passes.

#include "capture/TextCaptureServiceInternal.h"

#include "base/BlockingPool.h"
#include "base/Deadline.h"
#include "base/Text.h"
#include "capture/AccessibilitySelectionExtractor.h"
#include "capture/ScrollingTextCapture.h"
#include "context/BrowserInfo.h"

#include <array>

namespace lq {

using namespace textcapture;

namespace {

using Kind = CaptureLimitation::Kind;

qsizetype trimmedCharacters(const QString& text)
{
    return text::characterCount(text::trimmed(text));
}

QString seconds(double value)
{
    return QString::asprintf("%.1f", value);
}

QString pageDeadlineNote()
{
    return QStringLiteral("Page capture stopped at its ") + seconds(15.0)
        + QStringLiteral("s deadline: the page text may be incomplete.");
}

} // namespace

/// The state a page capture shares with its deadline: the best result so far, and whether the
/// deadline has passed (the body then stops at its next step).
struct TextCaptureService::PageRun {
    std::mutex mutex;
    std::shared_ptr<CaptureRecord> record;
    std::optional<PageContext> candidate;
    qsizetype candidateCharacters = 0;
    std::optional<PageContext> deepResult;
    /// The background tasks of the press this capture continues, when there was one.
    std::optional<ScreenTask> screen;
    std::optional<DeepTask> deep;
    /// The scroll capture under way: cancelled at the deadline, so it stops moving the user's
    /// document and puts it back.
    std::optional<Task<std::optional<ScrollCaptureResult>>> scrolling;
    bool expired = false;
    bool scrolled = false;

    bool hasExpired()
    {
        std::lock_guard lock(mutex);
        return expired;
    }
    /// Keeps the scroll capture under way for the deadline to cancel; false when the deadline
    /// has passed already.
    bool recordScrolling(const Task<std::optional<ScrollCaptureResult>>& task)
    {
        std::lock_guard lock(mutex);
        scrolling = task;
        return !expired;
    }
    /// The short-candidate rule: a longer text replaces the candidate, an equal one does not.
    void offer(PageContext context, qsizetype measure)
    {
        std::lock_guard lock(mutex);
        if (!candidate || measure > candidateCharacters) {
            candidateCharacters = text::characterCount(context.pageContent);
            candidate = std::move(context);
        }
    }
};

Task<std::optional<PageContext>> TextCaptureService::capturePageContext(std::optional<std::int32_t> targetPID,
                                                                       int maxScrollIterations,
                                                                       bool restoreScrollPosition,
                                                                       Duration scrollTimeBudget,
                                                                       double overlapThreshold)
{
    const Instant start = now();
    auto run = std::make_shared<PageRun>();
    PressTasks press = pressForPageCapture(targetPID);
    run->record = press.record;
    run->screen = std::move(press.screen);
    run->deep = std::move(press.deep);
    const Task<std::optional<PageContext>> body = pageCaptureBody(targetPID, maxScrollIterations, restoreScrollPosition,
                                                                  scrollTimeBudget, overlapThreshold, run);
    const auto waiting = awaitWithDeadline(body, kPageCaptureDeadline, *deps_.scheduler);
    const auto outcome = co_await waiting;

    std::optional<PageContext> result;
    if (outcome.isFinished()) {
        result = outcome.value();
    } else {
        // The body stops at its next step; what it found so far is the answer.
        {
            std::lock_guard lock(run->mutex);
            run->expired = true;
            result = run->candidate ? run->candidate : run->deepResult;
            if (run->scrolling) run->scrolling->cancel();
        }
        sinkFor(run->record).record(Kind::axTraversalDeadline, pageDeadlineNote());
        if (result) result->limitations = limitationsOf(*run->record);
    }
    run->record->setDuration(stage::pageCaptureMs, wholeMilliseconds(now() - start));
    if (result) result->tierDurationsMs = run->record->durations();
    co_return result;
}

Task<std::optional<PageContext>> TextCaptureService::pageCaptureBody(std::optional<std::int32_t> pid,
                                                                    int maxScrollIterations, bool restoreScrollPosition,
                                                                    Duration scrollTimeBudget, double overlapThreshold,
                                                                    std::shared_ptr<PageRun> run)
{
    const Instant start = now();
    const std::shared_ptr<CaptureRecord> record = run->record;
    const CaptureNoteSink sink = sinkFor(record);
    const std::optional<ActiveApplicationContext> app = activeApplicationContext(pid);
    if (isWithheld(app)) {
        const CaptureLimitation note = withheldNote(*app);
        sink.record(note.kind, note.detail);
        co_return std::nullopt;
    }

    // After a press, its own tasks; else the tasks in flight for this window, or new ones.
    std::optional<WindowRead> windowRead;
    if (!run->screen || !run->deep) windowRead = frontWindow(pid);
    const ScreenTask screenTask = run->screen ? *run->screen : screenContextTask(pid, *windowRead, app, record);
    const auto screenWait = awaitWithDeadline(screenTask, Duration(kPageScreenContextWait - (now() - start)), *deps_.scheduler);
    const auto screenOutcome = co_await screenWait;
    const std::optional<VisibleScreenContext> screen = screenOutcome.isFinished() ? screenOutcome.value() : std::nullopt;

    const DeepTask deepRead = run->deep ? *run->deep : deepDocumentForPage(pid, *windowRead, record);
    const std::optional<DeepDocumentContext> deep = co_await deepRead;
    if (run->hasExpired()) co_return std::nullopt;
    if (deep) {
        PageContext fromDeep = pageContextFrom(*deep, app, screen, limitationsOf(*record));
        if (deep->source == ExtractionMethod::jsInjection) co_return fromDeep;
        std::lock_guard lock(run->mutex);
        run->deepResult = std::move(fromDeep);
    }

    if (!deep && pid) {
        const Task<std::optional<BrowserExtractionResult>> page = browserPageText(deps_, *pid, sink);
        const std::optional<BrowserExtractionResult> extraction = co_await page;
        if (run->hasExpired()) co_return std::nullopt;
        if (extraction) {
            PageContext context;
            context.pageContent = text::normalizeCapturedText(extraction->content);
            context.windowTitle = extraction->title;
            context.url = extraction->url;
            context.extractionMethod = ExtractionMethod::jsInjection;
            context.qualityScore = extraction->quality.overallScore;
            context.activeApplication = app;
            context.visibleScreenContext = screen;
            context.limitations = limitationsOf(*record);
            if (trimmedCharacters(context.pageContent) >= kMinimumPageCharacters) co_return context;
        }
    }

    auto scroller = std::make_shared<ScrollingTextCapture>(utilities_, *deps_.workspace, *deps_.screens, *deps_.keyboard,
                                                           *deps_.windowList, *deps_.scheduler, sink);
    const std::array<Duration, 4> pauses{Duration(0), Duration(0.3), Duration(0.8), Duration(1.5)};
    for (const Duration pause : pauses) {
        if (pause.count() > 0) {
            const Task<bool> sleeping = deps_.scheduler->sleep(pause);
            co_await sleeping;
        }
        if (run->hasExpired()) co_return std::nullopt;

        AXUtilities* utilities = &utilities_;
        const Task<std::optional<ScrollableInfo>> probing = runBlocking([utilities, scroller, pid] {
            const auto element = utilities->focusedApplicationElement(pid);
            return element ? scroller->detector().detectScrollable(*element) : std::optional<ScrollableInfo>();
        });
        const std::optional<ScrollableInfo> scrollable = co_await probing;
        const bool worthScrolling = scrollable
            && (scrollable->hasMoreContent
                || (scrollable->visibleCharCount >= 1
                    && double(scrollable->totalCharCount) / double(scrollable->visibleCharCount) > kScrollRatio));
        bool scrollNow = false;
        if (worthScrolling) {
            // Scrolling moves the user's document: once per page capture is enough.
            std::lock_guard lock(run->mutex);
            scrollNow = !run->scrolled && !run->expired;
            run->scrolled = true;
        }
        if (scrollNow) {
            const Task<std::optional<ScrollCaptureResult>> scrolling = scroller->captureByScrolling(
                pid, maxScrollIterations, scrollTimeBudget.count(), overlapThreshold, restoreScrollPosition);
            if (!run->recordScrolling(scrolling)) scrolling.cancel();
            const std::optional<ScrollCaptureResult> scrolled = co_await scrolling;
            if (run->hasExpired()) co_return std::nullopt;
            if (scrolled) {
                PageContext context;
                context.pageContent = text::normalizeCapturedText(scrolled->content);
                context.windowTitle = scrolled->windowTitle;
                context.url = scrolled->url;
                context.wasScrollCaptured = scrolled->capturedFromScroll;
                context.extractionMethod = ExtractionMethod::scrollCapture;
                context.activeApplication = app;
                context.visibleScreenContext = screen;
                context.limitations = limitationsOf(*record);
                if (trimmedCharacters(context.pageContent) >= kMinimumPageCharacters) co_return context;
                run->offer(std::move(context), text::characterCount(scrolled->content));
            }
        }

        struct DocumentRead {
            std::optional<ActiveApplicationContext> app;
            std::optional<VisibleScreenContext> plan;
            std::optional<PageExtractionResult> page;
        };
        const Dependencies* deps = &deps_;
        const ScreenContextExtractor::Dependencies planDependencies = screenDependencies(record);
        const bool needPlan = !screen;
        const Task<DocumentRead> reading = runBlocking([this, utilities, deps, pid, sink, needPlan, planDependencies] {
            DocumentRead read;
            read.app = activeApplicationContext(pid);
            if (needPlan) {
                const ScreenContextExtractor planner(planDependencies);
                const auto policy = planner.excludedBundleIDs();
                read.plan = planner.planWindows(pid, read.app, policy.mode, policy.excluded);
            }
            AccessibilitySelectionExtractor extractor(*utilities, *deps->workspace, *deps->screens,
                                                      deps->scheduler->clock(), sink);
            read.page = extractor.extractPageText(pid);
            return read;
        });
        const DocumentRead read = co_await reading;
        if (run->hasExpired()) co_return std::nullopt;
        if (!read.page || text::trimmed(read.page->pageContent).isEmpty()) continue;
        PageContext context;
        context.pageContent = text::normalizeCapturedText(read.page->pageContent);
        context.windowTitle = read.page->windowTitle;
        context.url = read.page->url;
        context.extractionMethod = ExtractionMethod::axTree;
        context.activeApplication = read.app;
        context.visibleScreenContext = screen ? screen : read.plan;
        context.limitations = limitationsOf(*record);
        if (trimmedCharacters(context.pageContent) >= kMinimumPageCharacters) co_return context;
        const qsizetype measure = text::characterCount(context.pageContent);
        run->offer(std::move(context), measure);
    }

    {
        std::lock_guard lock(run->mutex);
        // The candidate wins a tie against the document.
        if (run->candidate && (!deep || run->candidateCharacters >= text::characterCount(deep->text)))
            co_return run->candidate;
        if (run->deepResult) co_return run->deepResult;
    }
    if (!pid) co_return std::nullopt;

    std::optional<QString> url;
    if (deps_.browserDetector) {
        const Task<std::optional<BrowserInfo>> tab = deps_.browserDetector->detectWithTabInfo(*pid);
        const std::optional<BrowserInfo> browser = co_await tab;
        if (browser && nonEmpty(browser->url)) url = browser->url;
    }
    if (!url) {
        AXUtilities* utilities = &utilities_;
        const Task<std::optional<QString>> windowURL = runBlocking([utilities, pid]() -> std::optional<QString> {
            const auto element = utilities->focusedApplicationElement(pid);
            return element ? utilities->windowInfo(*element).url : std::nullopt;
        });
        url = co_await windowURL;
    }
    if (!nonEmpty(url) || !deps_.fetchPage || run->hasExpired()) co_return std::nullopt;
    const Task<std::optional<FetchedPage>> fetch = deps_.fetchPage(*url);
    const std::optional<FetchedPage> fetched = co_await fetch;
    if (!fetched || run->hasExpired()) co_return std::nullopt;
    PageContext context;
    context.pageContent = text::normalizeCapturedText(fetched->text);
    context.url = fetched->url;
    context.extractionMethod = ExtractionMethod::httpFetch;
    context.activeApplication = app;
    context.visibleScreenContext = screen;
    context.limitations = limitationsOf(*record);
    co_return context;
}

} // namespace lq
