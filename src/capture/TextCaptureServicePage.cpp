// The page capture: the text of the whole page in front when nothing is selected, within its
// 15 s deadline, the best text found so far standing when the deadline passes.

#include "capture/TextCaptureServiceInternal.h"

#include "base/BlockingPool.h"
#include "base/Deadline.h"
#include "base/Text.h"
#include "capture/AccessibilitySelectionExtractor.h"
#include "capture/ScrollingTextCapture.h"
#include "context/CaptureSignposter.h"
#include "context/browser/BrowserInfo.h"

#include <array>

namespace lq {

namespace {

using Kind = CaptureLimitation::Kind;

// Leading and trailing whitespace does not count toward the minimum page length.
qsizetype trimmedCharacters(const QString& text)
{
    return text::characterCount(text::trimmed(text));
}

QString seconds(double value)
{
    // One decimal place, so 15.0 becomes "15.0".
    return QString::asprintf("%.1f", value);
}

QString pageDeadlineNote()
{
    // The note always names 15.0 s: the value is written here and not taken from
    // `kPageCaptureDeadline`.
    return QStringLiteral("Page capture stopped at its ") + seconds(15.0)
        + QStringLiteral("s deadline: the page text may be incomplete.");
}

} // namespace

/// The state a page capture shares with its deadline: the best result so far, and whether the
/// deadline has passed (the body then stops at its next step).
struct TextCaptureService::PageRun {
    // Guards the fields that both the tiers and the deadline path in `capturePageContext` read or
    // write: candidate, deepResult, scrolling, expired and scrolled.
    std::mutex mutex;
    std::shared_ptr<CaptureRecord> record;
    std::optional<PageContext> candidate;
    // Holds the character count of the kept candidate's normalized text. Later offers are compared
    // against it, and the best-found tier compares it with the document's length.
    qsizetype candidateCharacters = 0;
    // A document from a source other than the browser script. It is the fallback at the deadline
    // and in the best-found tier.
    std::optional<PageContext> deepResult;
    /// The background tasks of the press this capture continues, when there was one.
    std::optional<ScreenTask> screen;
    std::optional<DeepTask> deep;
    /// The scroll capture under way: cancelled at the deadline, so it stops moving the user's
    /// document and puts it back.
    std::optional<Task<std::optional<ScrollCaptureResult>>> scrolling;
    // Set only by the deadline path in `capturePageContext`. Every tier checks it after each await
    // and then answers nothing.
    bool expired = false;
    // Set on the first round that finds the page worth scrolling, even when the deadline stopped
    // the scroll, so no later round scrolls.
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
        // The task is stored even when the deadline has passed, and the caller then cancels it
        // itself.
        scrolling = task;
        return !expired;
    }
    /// The short-candidate rule: a longer text replaces the candidate, an equal one does not.
    void offer(PageContext context, qsizetype measure)
    {
        std::lock_guard lock(mutex);
        // The first offer is always kept. A later one replaces it only with a strictly greater
        // measure, so for 300 against a kept 300, the first stays.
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
    // This gives the record of the press this capture continues, and that press's screen and
    // document tasks when it had them.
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
        // A body that finished within the deadline may still have found nothing.
        result = outcome.value();
    } else {
        // The body stops at its next step; what it found so far is the answer.
        {
            // Everything is done under the lock so that no tier can offer, store a scroll task or
            // set `scrolled` between the flag and the reads. The candidate is taken when there is
            // one, otherwise the document.
            std::lock_guard lock(run->mutex);
            run->expired = true;
            result = run->candidate ? run->candidate : run->deepResult;
            if (run->scrolling) run->scrolling->cancel();
        }
        // The note is recorded after the lock is released.
        sinkFor(run->record).record(Kind::axTraversalDeadline, pageDeadlineNote());
        // The limitations are read again so that the answer also carries the deadline note just
        // recorded. The candidate's own list was copied before it.
        if (result) result->limitations = limitationsOf(*run->record);
    }
    const long long took = wholeMilliseconds(now() - start);
    run->record->setDuration(stage::pageCaptureMs, took);
    captureSignposter().debug(QStringLiteral("Page capture: %1 after %2 ms")
                                  .arg(result ? rawValue(result->extractionMethod) : QStringLiteral("nothing"),
                                       QString::number(took)));
    // Every answer, whether finished or cut off, carries the record's stage durations.
    if (result) result->tierDurationsMs = run->record->durations();
    co_return result;
}

/// What the tiers of one page capture share: its request, the state it shares with its deadline,
/// and what came before the tiers (the application, its window read, the screen context) or
/// from an earlier tier (the document).
struct TextCaptureService::PageAttempt {
    std::optional<std::int32_t> pid;
    int maxScrollIterations = 0;
    bool restoreScrollPosition = false;
    Duration scrollTimeBudget{0};
    double overlapThreshold = 0;
    std::shared_ptr<PageRun> run;
    std::shared_ptr<CaptureRecord> record;
    CaptureNoteSink sink;
    std::optional<ActiveApplicationContext> app;
    // Set only when the continued press lacks its screen or document task. It is used to start
    // whichever of the two is missing.
    std::optional<WindowRead> windowRead;
    // Empty when the screen task missed its share of the deadline. `readDocument` then plans the
    // windows itself.
    std::optional<VisibleScreenContext> screen;
    // Whatever document the document tier awaited, from any source. The browser-script tier is
    // skipped once there is one.
    std::optional<DeepDocumentContext> deep;
};

/// A tier's verdict: the capture's answer (none: the capture gives up), or on to the next tier.
struct TextCaptureService::PageTierOutcome {
    bool answered = false;
    std::optional<PageContext> page;

    static PageTierOutcome next() { return {}; }
    static PageTierOutcome answer(std::optional<PageContext> page) { return {true, std::move(page)}; }
};

// Builds the state the tiers share, stops at once for a withheld application and waits a bounded
// time for the screen context. It then runs the tiers in order until one answers.
Task<std::optional<PageContext>> TextCaptureService::pageCaptureBody(std::optional<std::int32_t> pid,
                                                                    int maxScrollIterations, bool restoreScrollPosition,
                                                                    Duration scrollTimeBudget, double overlapThreshold,
                                                                    std::shared_ptr<PageRun> run)
{
    const Instant start = now();
    auto attempt = std::make_shared<PageAttempt>();
    attempt->pid = pid;
    attempt->maxScrollIterations = maxScrollIterations;
    attempt->restoreScrollPosition = restoreScrollPosition;
    attempt->scrollTimeBudget = scrollTimeBudget;
    attempt->overlapThreshold = overlapThreshold;
    attempt->run = run;
    attempt->record = run->record;
    attempt->sink = sinkFor(run->record);
    attempt->app = activeApplicationContext(pid);
    if (isWithheld(attempt->app)) {
        const CaptureLimitation note = withheldNote(*attempt->app);
        attempt->sink.record(note.kind, note.detail);
        co_return std::nullopt;
    }

    // After a press, its own tasks; else the tasks in flight for this window, or new ones.
    if (!run->screen || !run->deep) attempt->windowRead = frontWindow(pid);
    // No selection read runs beside a page capture: its walks take their turn at once.
    const ScreenTask screenTask = run->screen ? *run->screen
                                              : screenContextTask(pid, *attempt->windowRead, attempt->app, attempt->record,
                                                                  WalkTurn::finished());
    // The screen wait gets the page budget minus the time already spent since the body began, so
    // the setup before it comes out of that budget.
    const Duration screenLeft = ScreenContextExtractor::Deadlines::page - (now() - start);
    const auto screenWait = awaitWithDeadline(screenTask, screenLeft, *deps_.scheduler);
    const auto screenOutcome = co_await screenWait;
    attempt->screen = screenOutcome.isFinished() ? screenOutcome.value() : std::nullopt;

    struct NamedTier {
        const char* name;
        PageTier tier;
    };
    // The order matters, because the first tier to answer ends the capture. The best-found tier
    // answers whenever there is a candidate or a document, and the HTTP tier answers on every
    // path.
    static constexpr std::array<NamedTier, 5> tiers{{{"deep document", &TextCaptureService::deepDocumentTier},
                                                     {"page script", &TextCaptureService::browserScriptTier},
                                                     {"accessibility rounds", &TextCaptureService::scrollAndReadTier},
                                                     {"best found", &TextCaptureService::bestFoundTier},
                                                     {"HTTP fetch", &TextCaptureService::httpFetchTier}}};
    for (const NamedTier& named : tiers) {
        // Each tier is a member-function pointer called on this service with the shared attempt.
        const Task<PageTierOutcome> trying = (this->*named.tier)(attempt);
        PageTierOutcome outcome = co_await trying;
        captureSignposter().debug(QStringLiteral("Page capture: %1 %2 at %3 ms")
                                      .arg(QLatin1String(named.name),
                                           outcome.answered ? QStringLiteral("answered") : QStringLiteral("passed"),
                                           QString::number(wholeMilliseconds(now() - start))));
        if (outcome.answered) co_return std::move(outcome.page);
    }
    co_return std::nullopt;
}

// The document the background task read: a browser script's text answers at once, any other is
// kept for the best-found tier.
Task<TextCaptureService::PageTierOutcome> TextCaptureService::deepDocumentTier(std::shared_ptr<PageAttempt> attempt)
{
    PageRun& run = *attempt->run;
    // `windowRead` is always set when `run.deep` is missing, so the dereference has a value.
    const DeepTask deepRead = run.deep ? *run.deep : deepDocumentForPage(attempt->pid, *attempt->windowRead, attempt->record);
    attempt->deep = co_await deepRead;
    // Once the deadline has passed, the answer has already been taken from the shared state.
    // Answering nothing here stops the tier loop.
    if (run.hasExpired()) co_return PageTierOutcome::answer(std::nullopt);
    if (const std::optional<DeepDocumentContext>& deep = attempt->deep) {
        PageContext fromDeep = pageContextFrom(*deep, attempt->app, attempt->screen, limitationsOf(*attempt->record));
        // A browser-script document answers without a length check here, because the document
        // extraction already required `kMinimumDocumentCharacters`.
        if (deep->source == ExtractionMethod::jsInjection) co_return PageTierOutcome::answer(std::move(fromDeep));
        std::lock_guard lock(run.mutex);
        run.deepResult = std::move(fromDeep);
    }
    co_return PageTierOutcome::next();
}

// Without a document: the browser's page text through its script.
Task<TextCaptureService::PageTierOutcome> TextCaptureService::browserScriptTier(std::shared_ptr<PageAttempt> attempt)
{
    // Skipped whenever any document exists, whatever its source, and when there is no pid.
    if (attempt->deep || !attempt->pid) co_return PageTierOutcome::next();
    // No held list is passed, so a script failure is recorded at once.
    const Task<std::optional<BrowserExtractionResult>> page = textcapture::browserPageText(deps_, *attempt->pid, attempt->sink);
    const std::optional<BrowserExtractionResult> extraction = co_await page;
    if (attempt->run->hasExpired()) co_return PageTierOutcome::answer(std::nullopt);
    if (extraction) {
        PageContext context;
        context.pageContent = text::normalizeCapturedText(extraction->content);
        context.windowTitle = extraction->title;
        context.url = extraction->url;
        context.extractionMethod = ExtractionMethod::jsInjection;
        context.qualityScore = extraction->quality.overallScore;
        context.activeApplication = attempt->app;
        context.visibleScreenContext = attempt->screen;
        context.limitations = limitationsOf(*attempt->record);
        // Below the minimum, the browser text is dropped rather than offered to the best-found
        // tier.
        if (trimmedCharacters(context.pageContent) >= kMinimumPageCharacters) co_return PageTierOutcome::answer(context);
    }
    co_return PageTierOutcome::next();
}

// Four rounds, after pauses that give a slow application time to fill its page: a scroll capture
// (once) and the accessibility read. A short text found is offered to the best-found tier.
Task<TextCaptureService::PageTierOutcome> TextCaptureService::scrollAndReadTier(std::shared_ptr<PageAttempt> attempt)
{
    // One scroller serves every round.
    auto scroller = std::make_shared<ScrollingTextCapture>(utilities_, *deps_.workspace, *deps_.screens, *deps_.keyboard,
                                                           *deps_.windowList, *deps_.scheduler, attempt->sink);
    // The first round starts at once. The sleeps then add up to 0.3, 1.1 and 2.6 before rounds two
    // to four, plus the time each round's own work takes.
    const std::array<Duration, 4> pauses{Duration(0), Duration(0.3), Duration(0.8), Duration(1.5)};
    for (const Duration pause : pauses) {
        if (pause.count() > 0) {
            const Task<bool> sleeping = deps_.scheduler->sleep(pause);
            co_await sleeping;
        }
        if (attempt->run->hasExpired()) co_return PageTierOutcome::answer(std::nullopt);
        // Runs every round, but `scrollOnce` scrolls at most once per capture.
        const Task<PageTierOutcome> scrolling = scrollOnce(attempt, scroller);
        if (PageTierOutcome scrolled = co_await scrolling; scrolled.answered) co_return scrolled;
        const Task<PageTierOutcome> reading = readDocument(attempt);
        if (PageTierOutcome read = co_await reading; read.answered) co_return read;
    }
    co_return PageTierOutcome::next();
}

Task<TextCaptureService::PageTierOutcome> TextCaptureService::scrollOnce(std::shared_ptr<PageAttempt> attempt,
                                                                         std::shared_ptr<ScrollingTextCapture> scroller)
{
    PageRun& run = *attempt->run;
    const std::optional<std::int32_t> pid = attempt->pid;
    AXUtilities* utilities = &utilities_;
    // The scrollable probe runs on the blocking pool against the focused application's element.
    // Without an element, there is no probe.
    const Task<std::optional<ScrollableInfo>> probing = runBlocking([utilities, scroller, pid] {
        const auto element = utilities->focusedApplicationElement(pid);
        return element ? scroller->detector().detectScrollable(*element) : std::optional<ScrollableInfo>();
    });
    const std::optional<ScrollableInfo> scrollable = co_await probing;
    // Worth scrolling when more content is reported, or when total over visible characters exceeds
    // `kScrollRatio`. For example, 9000 total over 1500 visible gives 6.0. The check for at least
    // one visible character keeps the division away from zero.
    const bool worthScrolling = scrollable
        && (scrollable->hasMoreContent
            || (scrollable->visibleCharCount >= 1
                && double(scrollable->totalCharCount) / double(scrollable->visibleCharCount) > kScrollRatio));
    bool scrollNow = false;
    if (worthScrolling) {
        // Scrolling moves the user's document: once per page capture is enough.
        std::lock_guard lock(run.mutex);
        // `scrolled` is set even when the deadline has passed, so later rounds never scroll.
        scrollNow = !run.scrolled && !run.expired;
        run.scrolled = true;
    }
    if (!scrollNow) co_return PageTierOutcome::next();
    const Task<std::optional<ScrollCaptureResult>> scrolling = scroller->captureByScrolling(
        pid, attempt->maxScrollIterations, attempt->scrollTimeBudget.count(), attempt->overlapThreshold,
        attempt->restoreScrollPosition);
    // When the deadline passed before the task was stored, this cancels the task itself. Otherwise
    // the deadline path cancels it through `run.scrolling`.
    if (!run.recordScrolling(scrolling)) scrolling.cancel();
    const std::optional<ScrollCaptureResult> scrolled = co_await scrolling;
    if (run.hasExpired()) co_return PageTierOutcome::answer(std::nullopt);
    if (scrolled) {
        PageContext context;
        context.pageContent = text::normalizeCapturedText(scrolled->content);
        context.windowTitle = scrolled->windowTitle;
        context.url = scrolled->url;
        context.wasScrollCaptured = scrolled->capturedFromScroll;
        context.extractionMethod = ExtractionMethod::scrollCapture;
        context.activeApplication = attempt->app;
        context.visibleScreenContext = attempt->screen;
        context.limitations = limitationsOf(*attempt->record);
        if (trimmedCharacters(context.pageContent) >= kMinimumPageCharacters) co_return PageTierOutcome::answer(context);
        // The offer's measure is the character count of the raw scrolled content.
        run.offer(std::move(context), text::characterCount(scrolled->content));
    }
    co_return PageTierOutcome::next();
}

Task<TextCaptureService::PageTierOutcome> TextCaptureService::readDocument(std::shared_ptr<PageAttempt> attempt)
{
    struct DocumentRead {
        std::optional<ActiveApplicationContext> app;
        std::optional<VisibleScreenContext> plan;
        std::optional<PageExtractionResult> page;
    };
    const std::optional<std::int32_t> pid = attempt->pid;
    const CaptureNoteSink sink = attempt->sink;
    AXUtilities* utilities = &utilities_;
    const Dependencies* deps = &deps_;
    const ScreenContextExtractor::Dependencies planDependencies = screenDependencies(attempt->record);
    const bool needPlan = !attempt->screen;
    // The planning and the accessibility read both run on the blocking pool. The window plan is
    // made only when the screen context is missing, and it uses the planner's exclusion policy.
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
    if (attempt->run->hasExpired()) co_return PageTierOutcome::answer(std::nullopt);
    // An empty or whitespace-only read goes to the next round without any offer.
    if (!read.page || text::trimmed(read.page->pageContent).isEmpty()) co_return PageTierOutcome::next();
    PageContext context;
    context.pageContent = text::normalizeCapturedText(read.page->pageContent);
    context.windowTitle = read.page->windowTitle;
    context.url = read.page->url;
    context.extractionMethod = ExtractionMethod::axTree;
    context.activeApplication = read.app;
    // The earlier screen context is preferred over this read's own plan.
    context.visibleScreenContext = attempt->screen ? attempt->screen : read.plan;
    context.limitations = limitationsOf(*attempt->record);
    if (trimmedCharacters(context.pageContent) >= kMinimumPageCharacters) co_return PageTierOutcome::answer(context);
    const qsizetype measure = text::characterCount(context.pageContent);
    attempt->run->offer(std::move(context), measure);
    co_return PageTierOutcome::next();
}

// The longest text found so far, else the document; the found text wins a tie against the document.
Task<TextCaptureService::PageTierOutcome> TextCaptureService::bestFoundTier(std::shared_ptr<PageAttempt> attempt)
{
    PageTierOutcome outcome;
    {
        PageRun& run = *attempt->run;
        std::lock_guard lock(run.mutex);
        const std::optional<DeepDocumentContext>& deep = attempt->deep;
        // The candidate wins when there is no document or when it is at least as long. For
        // example, 1200 against 1200 gives the candidate, while 1200 against 1500 gives
        // `deepResult`. With neither a candidate nor `deepResult`, the capture moves on to the
        // HTTP tier.
        if (run.candidate && (!deep || run.candidateCharacters >= text::characterCount(deep->text)))
            outcome = PageTierOutcome::answer(run.candidate);
        else if (run.deepResult)
            outcome = PageTierOutcome::answer(run.deepResult);
    }
    co_return outcome;
}

// The page fetched over HTTP from the browser tab's address, else the window's.
Task<TextCaptureService::PageTierOutcome> TextCaptureService::httpFetchTier(std::shared_ptr<PageAttempt> attempt)
{
    const std::optional<std::int32_t> pid = attempt->pid;
    // Every exit of this last tier answers. Answering nothing ends the capture empty.
    if (!pid) co_return PageTierOutcome::answer(std::nullopt);
    std::optional<QString> url;
    if (deps_.browserDetector) {
        // The browser tab's address is tried first, and the focused window's address on the
        // blocking pool only when the tab gives none.
        const Task<std::optional<BrowserInfo>> tab = deps_.browserDetector->detectWithTabInfo(*pid);
        const std::optional<BrowserInfo> browser = co_await tab;
        if (browser && textcapture::nonEmpty(browser->url)) url = browser->url;
    }
    if (!url) {
        AXUtilities* utilities = &utilities_;
        const Task<std::optional<QString>> windowURL = runBlocking([utilities, pid]() -> std::optional<QString> {
            const auto element = utilities->focusedApplicationElement(pid);
            return element ? utilities->windowInfo(*element).url : std::nullopt;
        });
        url = co_await windowURL;
    }
    // No address, no fetch function or a passed deadline all end the capture empty.
    if (!textcapture::nonEmpty(url) || !deps_.fetchPage || attempt->run->hasExpired()) co_return PageTierOutcome::answer(std::nullopt);
    const Task<std::optional<FetchedPage>> fetch = deps_.fetchPage(*url);
    const std::optional<FetchedPage> fetched = co_await fetch;
    if (!fetched || attempt->run->hasExpired()) co_return PageTierOutcome::answer(std::nullopt);
    PageContext context;
    context.pageContent = text::normalizeCapturedText(fetched->text);
    context.url = fetched->url;
    context.extractionMethod = ExtractionMethod::httpFetch;
    context.activeApplication = attempt->app;
    context.visibleScreenContext = attempt->screen;
    context.limitations = limitationsOf(*attempt->record);
    // Unlike the other tiers, the fetched text is not held to `kMinimumPageCharacters`.
    co_return PageTierOutcome::answer(context);
}

} // namespace lq
