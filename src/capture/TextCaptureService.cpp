#include "capture/TextCaptureService.h"

#include "base/BlockingPool.h"
#include "base/Deadline.h"
#include "base/Text.h"
#include "capture/AccessibilitySelectionExtractor.h"
#include "capture/ClipboardSelectionExtractor.h"
#include "capture/ScrollingTextCapture.h"
#include "capture/TextPaster.h"
#include "context/BrowserInfo.h"
#include "context/CaptureNotes.h"
#include "context/CaptureSignposter.h"

#include <algorithm>
#include <array>

namespace lq {

namespace {

using Kind = CaptureLimitation::Kind;

qsizetype trimmedCharacters(const QString& text)
{
    return text::characterCount(text::trimmed(text));
}

bool nonEmpty(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

QString tier1Note()
{
    return QStringLiteral("The tier-1 selection read missed its ") + QString::number(800)
        + QStringLiteral("ms wall (slow accessibility target); the clipboard fallback was used.");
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

/// One shortcut press, found again by its time (panel shown) or its target (page capture).
struct TextCaptureService::Press {
    Instant hotkeyTime;
    std::optional<std::int32_t> pid;
    std::shared_ptr<CaptureRecord> record;
    bool nothingSelected = false;
    bool continuedByPage = false;
    std::optional<ScreenTask> screen;
    std::optional<DeepTask> deep;
};

/// What a page capture continues from the press before it.
struct TextCaptureService::PressTasks {
    std::shared_ptr<CaptureRecord> record;
    std::optional<ScreenTask> screen;
    std::optional<DeepTask> deep;
};

struct TextCaptureService::FastSelection {
    SelectionContext context;
    bool viaClipboard = false;
    /// Read through the clipboard from a target that answered in time: its window and the
    /// selection's place are worth asking for, after the arbiter's turn.
    bool placeWanted = false;
};

/// What the tier-1 accessibility read saw.
struct TextCaptureService::AXRead {
    std::optional<ExtractionResult> result;
    std::optional<QRectF> rectangle;
    std::optional<AXUtilities::WindowInfo> window;
    /// Nothing selected, but a caret: the user selected nothing.
    bool caretOnly = false;
};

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

TextCaptureService::TextCaptureService(Dependencies dependencies)
    : deps_(std::move(dependencies)),
      recorder_(deps_.recorder ? *deps_.recorder : CaptureLimitationRecorder::shared()),
      arbiter_(deps_.arbiter ? *deps_.arbiter : CaptureArbiter::shared()),
      utilities_(*deps_.accessibility, *deps_.enhancer)
{
}

TextCaptureService::~TextCaptureService() = default;

// --- Shared operations -----------------------------------------------------------------------

std::optional<ActiveApplicationContext> TextCaptureService::activeApplicationContext(std::optional<std::int32_t> pid) const
{
    const auto application = pid ? deps_.workspace->runningApplication(*pid) : deps_.workspace->frontmostApplication();
    if (!application) return std::nullopt;
    return ActiveApplicationContext{application->localizedName, application->bundleIdentifier,
                                    application->processIdentifier};
}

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

std::vector<CaptureLimitation> TextCaptureService::currentCaptureLimitations() const
{
    QSet<QString> seen;
    return deduplicatedLimitations(recorder_.recent(), seen);
}

std::vector<CaptureLimitation> TextCaptureService::limitationsOf(const CaptureRecord& record) const
{
    QSet<QString> seen;
    return deduplicatedLimitations(record.notes(), seen);
}

PageContext TextCaptureService::pageContextFrom(const DeepDocumentContext& document,
                                                std::optional<ActiveApplicationContext> application,
                                                std::optional<VisibleScreenContext> screen,
                                                std::vector<CaptureLimitation> limitations)
{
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
    if (!application.processIdentifier) return std::nullopt;
    const auto running = deps_.workspace->runningApplication(*application.processIdentifier);
    return running ? running->executableName : std::nullopt;
}

bool TextCaptureService::isWithheld(const std::optional<ActiveApplicationContext>& application) const
{
    if (!application) return false;
    const std::optional<QString> executable = executableNameOf(*application);
    if (ScreenContextExtractor::isSensitiveApplication(application->bundleIdentifier, executable)) return true;
    const ScreenContextExtractor policyReader(screenDependencies(nullptr));
    return ScreenContextExtractor::isUserExcludedApplication(application->bundleIdentifier, executable,
                                                             policyReader.excludedBundleIDs().excluded);
}

CaptureLimitation TextCaptureService::withheldNote(const ActiveApplicationContext& application) const
{
    const QString name = application.appName.value_or(QStringLiteral("a sensitive app"));
    if (ScreenContextExtractor::isSensitiveApplication(application.bundleIdentifier, executableNameOf(application)))
        return {Kind::sensitiveContentWithheld,
                QStringLiteral("Window content of ") + name + QStringLiteral(" was deliberately withheld (sensitive app policy).")};
    return {Kind::sensitiveContentWithheld,
            QStringLiteral("Window content of ") + name
                + QStringLiteral(" was withheld (excluded in Lumenquill's Screen context settings).")};
}

CaptureNoteSink TextCaptureService::sinkFor(std::shared_ptr<CaptureRecord> record) const
{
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
    d.record = [sink](Kind kind, std::optional<QString> detail) { sink.record(kind, std::move(detail)); };
    AXTreeEnhancer* enhancer = deps_.enhancer;
    d.prepareApplication = [enhancer](std::int32_t pid) { enhancer->enhance(pid); };
    return d;
}

Task<AXUtilities::WindowInfo> TextCaptureService::frontWindow(std::optional<std::int32_t> pid)
{
    Accessibility* ax = deps_.accessibility;
    AXUtilities* utilities = &utilities_;
    // The plain application element, without enhancement: this read only tells windows apart.
    const Task<AXUtilities::WindowInfo> read = runBlocking([ax, utilities, pid]() -> AXUtilities::WindowInfo {
        const std::optional<AXElement> application = pid ? std::optional<AXElement>(ax->applicationElement(*pid))
                                                         : ax->focusedApplication();
        if (!application) return {};
        return utilities->windowInfo(*application);
    });
    const Task<DeadlineAwaitOutcome<AXUtilities::WindowInfo>> raced = awaitWithDeadline(read, kWindowKeyTimeout,
                                                                                        *deps_.scheduler);
    const DeadlineAwaitOutcome<AXUtilities::WindowInfo> outcome = co_await raced;
    co_return outcome.isFinished() ? outcome.value() : AXUtilities::WindowInfo{};
}

std::optional<QString> TextCaptureService::windowKey(const AXUtilities::WindowInfo& window)
{
    if (nonEmpty(window.url)) return window.url;
    if (nonEmpty(window.title)) return window.title;
    return std::nullopt;
}

// --- Background tasks ------------------------------------------------------------------------

namespace {

/// Two window reads name different windows only when both named one: a read that timed out
/// tells nothing apart.
bool mayBeSameWindow(const std::optional<QString>& first, const std::optional<QString>& second)
{
    return !first || !second || *first == *second;
}

} // namespace

template<typename T>
TextCaptureService::Launch<T> TextCaptureService::recordFlight(std::optional<Flight<T>>& slot, std::optional<std::int32_t> pid,
                                                               WindowRead window)
{
    Launch<T> launch{TaskCompletion<T>(), std::make_shared<CaptureRecord>()};
    slot = Flight<T>{launch.completion.task(), pid, std::move(window), now(), launch.record};
    return launch;
}

template<typename T>
Task<T> TextCaptureService::start(const Launch<T>& launch, const std::shared_ptr<CaptureRecord>& record,
                                  const Extraction<T>& extract)
{
    if (record) record->include(launch.record);
    const Task<T> work = extract(launch.record);
    work.then([completion = launch.completion](const T& value) { completion.resolve(value); });
    return launch.completion.task();
}

template<typename T>
Task<T> TextCaptureService::sharedTask(std::mutex& lock, std::optional<Flight<T>>& slot, std::optional<std::int32_t> pid,
                                       WindowRead window, const std::shared_ptr<CaptureRecord>& record,
                                       Extraction<T> extract)
{
    std::optional<Flight<T>> earlier;
    std::optional<Launch<T>> launch;
    {
        // The test and the recording of a new task under one lock: a simultaneous call for the
        // same process gets this task.
        std::lock_guard guard(lock);
        if (slot && slot->pid == pid && now() - slot->startedAt < kTaskReuseWindow) earlier = slot;
        else launch = recordFlight(slot, pid, window);
    }
    if (earlier) return reuseUnlessAnotherWindow(lock, slot, *earlier, std::move(window), record, std::move(extract));
    return start(*launch, record, extract);
}

template<typename T>
Task<T> TextCaptureService::reuseUnlessAnotherWindow(std::mutex& lock, std::optional<Flight<T>>& slot, Flight<T> earlier,
                                                     WindowRead window, std::shared_ptr<CaptureRecord> record,
                                                     Extraction<T> extract)
{
    const AXUtilities::WindowInfo mine = co_await window;
    const AXUtilities::WindowInfo theirs = co_await earlier.window;
    if (mayBeSameWindow(windowKey(mine), windowKey(theirs))) {
        if (record) record->include(earlier.record);
        co_return co_await earlier.task;
    }
    // Another tab or document of the same application: its own task.
    std::optional<Launch<T>> launch;
    {
        std::lock_guard guard(lock);
        launch = recordFlight(slot, earlier.pid, std::move(window));
    }
    const Task<T> own = start(*launch, record, extract);
    co_return co_await own;
}

TextCaptureService::ScreenTask TextCaptureService::screenContextTask(std::optional<std::int32_t> pid, WindowRead window,
                                                                    std::optional<ActiveApplicationContext> application,
                                                                    const std::shared_ptr<CaptureRecord>& record)
{
    Extraction<std::optional<VisibleScreenContext>> extract = [this, pid, window, application](std::shared_ptr<CaptureRecord> shared) {
        return extractScreenContext(pid, window, application, std::move(shared));
    };
    return sharedTask(screenContextLock_, inFlightScreenContext_, pid, window, record, std::move(extract));
}

Task<std::optional<VisibleScreenContext>> TextCaptureService::extractScreenContext(
    std::optional<std::int32_t> pid, WindowRead window, std::optional<ActiveApplicationContext> application,
    std::shared_ptr<CaptureRecord> record)
{
    std::optional<CachedScreen> cached;
    {
        std::lock_guard lock(screenContextLock_);
        if (cachedScreenContext_ && cachedScreenContext_->pid == pid
            && now() - cachedScreenContext_->timestamp < screenContextCacheTTL)
            cached = cachedScreenContext_;
    }
    if (cached) {
        // Only a cached context is worth waiting for the window read.
        const AXUtilities::WindowInfo front = co_await window;
        if (mayBeSameWindow(windowKey(front), cached->window)) {
            record->setDuration(stage::screenContextMs, 0);
            co_return cached->context;
        }
    }
    SignpostInterval interval = captureSignposter().beginInterval(QStringLiteral("ScreenContext"), deps_.scheduler->clock());
    const Instant start = now();
    auto extractor = std::make_shared<ScreenContextExtractor>(screenDependencies(record));
    const Task<std::optional<VisibleScreenContext>> extraction = extractor->extract(pid, application);
    std::optional<VisibleScreenContext> context = co_await extraction;
    interval.end();
    record->setDuration(stage::screenContextMs, wholeMilliseconds(now() - start));
    if (context) {
        const AXUtilities::WindowInfo front = co_await window;
        std::lock_guard lock(screenContextLock_);
        cachedScreenContext_ = CachedScreen{*context, now(), pid, windowKey(front)};
    }
    co_return context;
}

TextCaptureService::DeepTask TextCaptureService::deepDocumentTask(std::optional<std::int32_t> pid, WindowRead window,
                                                                 std::optional<ActiveApplicationContext> application,
                                                                 const std::shared_ptr<CaptureRecord>& record,
                                                                 Instant walkDeadline)
{
    Extraction<std::optional<DeepDocumentContext>> extract = [this, pid, window, application,
                                                              walkDeadline](std::shared_ptr<CaptureRecord> shared) {
        return extractDeepDocument(pid, window, application, std::move(shared), walkDeadline);
    };
    return sharedTask(deepDocumentLock_, inFlightDeepDocument_, pid, window, record, std::move(extract));
}

bool TextCaptureService::hasCachedDeepDocumentFor(std::optional<std::int32_t> pid) const
{
    std::lock_guard lock(deepDocumentLock_);
    return cachedDeepDocument_ && cachedDeepDocument_->pid == pid
        && now() - cachedDeepDocument_->timestamp < deepDocumentCacheTTL;
}

std::optional<DeepDocumentContext> TextCaptureService::validCachedDeepDocument(std::optional<std::int32_t> pid,
                                                                              const AXUtilities::WindowInfo& window) const
{
    std::lock_guard lock(deepDocumentLock_);
    if (!cachedDeepDocument_ || cachedDeepDocument_->pid != pid) return std::nullopt;
    if (now() - cachedDeepDocument_->timestamp >= deepDocumentCacheTTL) return std::nullopt;
    if (!mayBeSameWindow(windowKey(window), cachedDeepDocument_->window)) return std::nullopt;
    const auto& cachedURL = cachedDeepDocument_->document.url;
    if (nonEmpty(window.url) && nonEmpty(cachedURL) && *window.url != *cachedURL) return std::nullopt;
    return cachedDeepDocument_->document;
}

namespace {

/// The browser's page text, its notes going to `sink`: the extractor records into a recorder of
/// its own, whose notes are handed on once it is done.
Task<std::optional<BrowserExtractionResult>> browserPageText(const TextCaptureService::Dependencies& deps,
                                                             std::int32_t pid, CaptureNoteSink sink)
{
    if (!deps.browserDetector || !deps.scriptRunner || !deps.consent || !deps.defaults) co_return std::nullopt;
    const auto browser = deps.browserDetector->detect(pid);
    if (!browser || !supportsJavaScript(browser->type)) co_return std::nullopt;
    auto local = std::make_shared<CaptureLimitationRecorder>(deps.scheduler->clock());
    auto extractor = std::make_shared<BrowserContentExtractor>(BrowserContentExtractor::Services{
        .detector = *deps.browserDetector,
        .scriptRunner = *deps.scriptRunner,
        .consent = *deps.consent,
        .defaults = *deps.defaults,
        .recorder = *local,
        .scheduler = *deps.scheduler,
        .scriptForURL = siteScriptForURL,
        .presentAccessAlert = deps.presentAccessAlert});
    const Task<std::optional<BrowserExtractionResult>> extraction = extractor->extract(pid);
    std::optional<BrowserExtractionResult> result = co_await extraction;
    for (const auto& note : local->recent()) sink.record(note.kind, note.detail);
    co_return result;
}

} // namespace

Task<std::optional<DeepDocumentContext>> TextCaptureService::extractDeepDocument(
    std::optional<std::int32_t> pid, WindowRead window, std::optional<ActiveApplicationContext> application,
    std::shared_ptr<CaptureRecord> record, Instant walkDeadline)
{
    SignpostInterval interval = captureSignposter().beginInterval(QStringLiteral("DeepExtraction"), deps_.scheduler->clock());
    const Instant start = now();
    const CaptureNoteSink sink = sinkFor(record);
    std::optional<DeepDocumentContext> result;
    std::optional<QString> windowURL;
    bool fresh = false;

    if (isWithheld(application)) {
        // The user's policy keeps this application's content out: nothing of it is read.
        const CaptureLimitation note = withheldNote(*application);
        sink.record(note.kind, note.detail);
    } else if (std::optional<DeepDocumentContext> cached = co_await cachedDeepDocumentFor(pid, window)) {
        result = std::move(cached);
    } else {
        if (pid) {
            const Task<std::optional<BrowserExtractionResult>> page = browserPageText(deps_, *pid, sink);
            const std::optional<BrowserExtractionResult> extraction = co_await page;
            if (extraction) {
                const QString text = text::normalizeCapturedText(extraction->content);
                if (text::characterCount(text) >= kMinimumDocumentCharacters)
                    result = DeepDocumentContext{text, ExtractionMethod::jsInjection, extraction->url, extraction->title,
                                                 extraction->quality.overallScore};
            }
        }
        if (!result) {
            AXUtilities* utilities = &utilities_;
            const Dependencies* deps = &deps_;
            const Task<std::optional<PageExtractionResult>> walk = runBlocking([utilities, deps, pid, sink, walkDeadline] {
                AccessibilitySelectionExtractor extractor(*utilities, *deps->workspace, *deps->screens,
                                                          deps->scheduler->clock(), sink);
                return extractor.extractPageText(pid, walkDeadline);
            });
            const std::optional<PageExtractionResult> page = co_await walk;
            // The window read ran beside the walk and gives up 0.25 s after it began.
            windowURL = (co_await window).url;
            if (page) {
                const QString text = text::normalizeCapturedText(page->pageContent);
                if (text::characterCount(text) >= kMinimumDocumentCharacters)
                    result = DeepDocumentContext{text, ExtractionMethod::axTree, nonEmpty(page->url) ? page->url : windowURL,
                                                 page->windowTitle, std::nullopt};
            }
        }
        if (!result && nonEmpty(windowURL) && deps_.fetchPage) {
            const Task<std::optional<FetchedPage>> fetch = deps_.fetchPage(*windowURL);
            const std::optional<FetchedPage> fetched = co_await fetch;
            if (fetched) {
                const QString text = text::normalizeCapturedText(fetched->text);
                if (text::characterCount(text) >= kMinimumDocumentCharacters)
                    result = DeepDocumentContext{text, ExtractionMethod::httpFetch, fetched->url, std::nullopt, std::nullopt};
            }
        }
        fresh = result.has_value();
    }
    if (fresh) {
        const AXUtilities::WindowInfo front = co_await window;
        std::lock_guard lock(deepDocumentLock_);
        cachedDeepDocument_ = CachedDeep{*result, now(), pid, windowKey(front)};
    }
    record->setDuration(stage::deepExtractionMs, wholeMilliseconds(now() - start));
    interval.end();
    co_return result;
}

Task<std::optional<DeepDocumentContext>> TextCaptureService::cachedDeepDocumentFor(std::optional<std::int32_t> pid,
                                                                                  WindowRead window)
{
    // Only a cached document is worth waiting for the window read.
    if (!hasCachedDeepDocumentFor(pid)) co_return std::nullopt;
    const AXUtilities::WindowInfo front = co_await window;
    co_return validCachedDeepDocument(pid, front);
}

Task<std::optional<DeepDocumentContext>> TextCaptureService::deepDocumentForPage(std::optional<std::int32_t> pid,
                                                                                WindowRead window,
                                                                                std::shared_ptr<CaptureRecord> record)
{
    std::optional<Flight<std::optional<DeepDocumentContext>>> flight;
    {
        std::lock_guard lock(deepDocumentLock_);
        if (inFlightDeepDocument_ && inFlightDeepDocument_->pid == pid
            && now() - inFlightDeepDocument_->startedAt < kTaskReuseWindow)
            flight = inFlightDeepDocument_;
    }
    const AXUtilities::WindowInfo front = co_await window;
    if (flight) {
        const AXUtilities::WindowInfo theirs = co_await flight->window;
        if (mayBeSameWindow(windowKey(front), windowKey(theirs))) {
            if (record) record->include(flight->record);
            const DeepTask task = flight->task;
            std::optional<DeepDocumentContext> document = co_await task;
            co_return document;
        }
    }
    co_return validCachedDeepDocument(pid, front);
}

// --- Selection capture -----------------------------------------------------------------------

Task<SelectionCaptureOutcome> TextCaptureService::captureSelection(std::optional<std::int32_t> targetPID)
{
    const Instant hotkeyTime = now();
    auto record = std::make_shared<CaptureRecord>();
    auto press = std::make_shared<Press>();
    press->hotkeyTime = hotkeyTime;
    press->pid = targetPID;
    press->record = record;
    {
        std::lock_guard lock(stageDurationLock_);
        std::erase_if(presses_, [&](const auto& p) { return hotkeyTime - p->hotkeyTime > Duration(60); });
        presses_.push_back(press);
    }

    // The background tasks start before the selection read. The front window, read beside them,
    // only tells a task taken for another tab or document of the same application apart.
    const std::optional<ActiveApplicationContext> app = activeApplicationContext(targetPID);
    const bool withheld = isWithheld(app);
    const WindowRead windowRead = frontWindow(targetPID);
    const DeepTask deep = deepDocumentTask(targetPID, windowRead, app, record, hotkeyTime + kDeepDocumentDeadline);
    const ScreenTask screen = screenContextTask(targetPID, windowRead, app, record);
    {
        // The page capture that follows an empty selection continues with these very tasks.
        std::lock_guard lock(stageDurationLock_);
        press->screen = screen;
        press->deep = deep;
    }

    SignpostInterval interval = captureSignposter().beginInterval(QStringLiteral("SelectionRead"), deps_.scheduler->clock());
    const Instant readStart = now();
    const Task<std::optional<FastSelection>> reading = arbiter_.run([this, targetPID, app, record, withheld] {
        return readFastSelection(targetPID, app, record, withheld);
    });

    std::optional<FastSelection> fast = co_await reading;
    if (fast && fast->placeWanted) {
        const Task<void> placing = placeClipboardSelection(targetPID, fast->context, record);
        co_await placing;
    }
    interval.end();
    record->setDuration(stage::selectionReadMs, wholeMilliseconds(now() - readStart));

    if (!fast) {
        {
            std::lock_guard lock(stageDurationLock_);
            press->nothingSelected = true;
        }
        co_return SelectionCaptureOutcome{std::nullopt, std::nullopt, hotkeyTime};
    }

    std::optional<Task<std::optional<SurroundingText>>> enrichment;
    if (!fast->viaClipboard && !fast->context.fullText && !withheld) {
        const Duration budget = std::max(Duration(kEnrichmentDeadline - (now() - hotkeyTime)), kMinimumEnrichmentBudget);
        enrichment = enrichSelection(targetPID, fast->context.selectedText, budget, record);
    }
    const Task<SettledSelectionCapture> settled = settleSelectionCapture(fast->context, enrichment, hotkeyTime, screen,
                                                                         deep, record);
    co_return SelectionCaptureOutcome{fast->context, settled, hotkeyTime};
}

Task<std::optional<TextCaptureService::FastSelection>> TextCaptureService::readFastSelection(
    std::optional<std::int32_t> pid, std::optional<ActiveApplicationContext> app, std::shared_ptr<CaptureRecord> record,
    bool withheld)
{
    const CaptureNoteSink sink = sinkFor(record);
    AXUtilities* utilities = &utilities_;
    const Dependencies* deps = &deps_;
    const Task<AXRead> accessibilityRead = runBlocking([utilities, deps, pid, sink]() -> AXRead {
        AccessibilitySelectionExtractor extractor(*utilities, *deps->workspace, *deps->screens, deps->scheduler->clock(),
                                                  sink);
        AXRead read;
        auto result = extractor.readSelection(pid);
        if (!result || text::trimmed(result->selectedText).isEmpty()) {
            read.caretOnly = !result && extractor.lastReadSawCaretOnly();
            return read;
        }
        read.result = std::move(result);
        read.rectangle = extractor.selectionScreenRect(pid);
        if (const auto element = utilities->focusedApplicationElement(pid)) read.window = utilities->windowInfo(*element);
        return read;
    });
    const Task<DeadlineAwaitOutcome<AXRead>> raced = awaitWithDeadline(accessibilityRead, kTier1Wall, *deps_.scheduler);
    const DeadlineAwaitOutcome<AXRead> outcome = co_await raced;

    const auto build = [&](QString selected, std::optional<QString> fullText, std::optional<text::CharacterRange> range,
                           const std::optional<AXUtilities::WindowInfo>& window, std::optional<QRectF> rectangle,
                           bool viaClipboard) {
        SelectionContext context;
        context.selectedText = std::move(selected);
        context.fullText = std::move(fullText);
        context.selectionRange = range;
        if (window) {
            context.windowTitle = window->title;
            context.url = window->url;
        }
        context.activeApplication = app;
        context.selectionScreenRect = rectangle;
        if (app) context.limitations = limitationsOf(*record);
        return FastSelection{std::move(context), viaClipboard};
    };

    const bool wallMissed = outcome.isDeadlineExpired();
    if (wallMissed) {
        sink.record(Kind::axTraversalDeadline, tier1Note());
    } else if (const AXRead& read = outcome.value(); read.result) {
        const QString selected = text::normalizeCapturedText(read.result->selectedText);
        std::optional<QString> fullText;
        std::optional<text::CharacterRange> range;
        // The full text as read is compared; the range is found again in the normalised text.
        if (!withheld && read.result->fullText
            && text::characterCount(*read.result->fullText) > text::characterCount(selected) + 100) {
            fullText = text::normalizeCapturedText(*read.result->fullText);
            range = AccessibilitySelectionExtractor::locateSelectionRange(selected, *fullText);
        }
        co_return build(selected, fullText, range, read.window, read.rectangle, false);
    } else if (read.caretOnly) {
        // A caret and no selection: the user selected nothing, and a copy would take the line.
        co_return std::nullopt;
    }

    auto clipboard = std::make_shared<ClipboardSelectionExtractor>(*deps_.pasteboard, *deps_.keyboard, *deps_.workspace,
                                                                   *deps_.scheduler, sink);
    const Task<std::optional<QString>> copying = clipboard->readSelection(pid);
    const std::optional<QString> copied = co_await copying;
    if (!copied || text::trimmed(*copied).isEmpty()) co_return std::nullopt;

    FastSelection fast = build(text::normalizeCapturedText(*copied), std::nullopt, std::nullopt, std::nullopt,
                               std::nullopt, true);
    // After a missed wall the target is slow: no further accessibility calls.
    fast.placeWanted = !wallMissed;
    co_return fast;
}

Task<void> TextCaptureService::placeClipboardSelection(std::optional<std::int32_t> pid, SelectionContext& context,
                                                       std::shared_ptr<CaptureRecord> record)
{
    using Place = std::pair<std::optional<AXUtilities::WindowInfo>, std::optional<QRectF>>;
    const CaptureNoteSink sink = sinkFor(std::move(record));
    AXUtilities* utilities = &utilities_;
    const Dependencies* deps = &deps_;
    const Task<Place> where = runBlocking([utilities, deps, pid, sink] {
        Place found;
        if (const auto element = utilities->focusedApplicationElement(pid)) found.first = utilities->windowInfo(*element);
        AccessibilitySelectionExtractor extractor(*utilities, *deps->workspace, *deps->screens, deps->scheduler->clock(),
                                                  sink);
        found.second = extractor.selectionScreenRect(pid);
        return found;
    });
    const Task<DeadlineAwaitOutcome<Place>> raced = awaitWithDeadline(where, kTier1Wall, *deps_.scheduler);
    const DeadlineAwaitOutcome<Place> outcome = co_await raced;
    if (!outcome.isFinished()) co_return;
    const auto& [window, rectangle] = outcome.value();
    if (window) {
        context.windowTitle = window->title;
        context.url = window->url;
    }
    context.selectionScreenRect = rectangle;
}

Task<std::optional<SurroundingText>> TextCaptureService::enrichSelection(std::optional<std::int32_t> pid, QString selected,
                                                                          Duration budget,
                                                                          std::shared_ptr<CaptureRecord> record)
{
    SignpostInterval interval = captureSignposter().beginInterval(QStringLiteral("SelectionEnrichment"),
                                                                  deps_.scheduler->clock());
    const Instant start = now();
    const CaptureNoteSink sink = sinkFor(record);
    AXUtilities* utilities = &utilities_;
    const Dependencies* deps = &deps_;
    const Task<std::optional<SurroundingText>> reading = runBlocking([utilities, deps, pid, selected, budget, sink] {
        AccessibilitySelectionExtractor extractor(*utilities, *deps->workspace, *deps->screens, deps->scheduler->clock(),
                                                  sink);
        return extractor.surroundingText(pid, selected, budget);
    });
    std::optional<SurroundingText> surrounding = co_await reading;
    interval.end();
    record->setDuration(stage::enrichmentMs, wholeMilliseconds(now() - start));
    co_return surrounding;
}

Task<SettledSelectionCapture> TextCaptureService::settleSelectionCapture(
    SelectionContext context, std::optional<Task<std::optional<SurroundingText>>> enrichment, Instant hotkeyTime,
    ScreenTask screen, DeepTask deep, std::shared_ptr<CaptureRecord> record)
{
    const CaptureNoteSink sink = sinkFor(record);
    Scheduler& scheduler = *deps_.scheduler;
    const auto remaining = [&](Duration deadline) { return Duration(deadline - (now() - hotkeyTime)); };
    SettledSelectionCapture settled;

    if (enrichment) {
        const auto waiting = awaitWithDeadline(*enrichment, remaining(kEnrichmentDeadline), scheduler);
        const auto outcome = co_await waiting;
        if (outcome.isDeadlineExpired()) {
            sink.record(Kind::axTraversalDeadline, captureNotes::enrichmentDeadline());
        } else if (const auto& surrounding = outcome.value()) {
            context.fullText = surrounding->fullText;
            context.selectionRange = surrounding->selectionRange;
        }
    }

    {
        const auto waiting = awaitWithDeadline(screen, remaining(kScreenContextDeadline), scheduler);
        const auto outcome = co_await waiting;
        if (outcome.isDeadlineExpired()) {
            sink.record(Kind::ocrFailed, captureNotes::screenContextDeadline());
            settled.lateScreenContext = screen;
        } else if (outcome.value()) {
            context.visibleScreenContext = outcome.value();
        }
    }

    {
        const auto waiting = awaitWithDeadline(deep, remaining(kDeepDocumentDeadline), scheduler);
        const auto outcome = co_await waiting;
        if (outcome.isDeadlineExpired()) {
            context.limitations.push_back(CaptureLimitation(Kind::tier3Skipped, captureNotes::deepDocumentDeadline()));
            settled.lateDeepDocument = deep;
        } else if (outcome.value()) {
            context = context.withDeepDocument(*outcome.value());
        }
    }

    for (const auto& limitation : limitationsOf(*record))
        if (std::find(context.limitations.begin(), context.limitations.end(), limitation) == context.limitations.end())
            context.limitations.push_back(limitation);
    context.tierDurationsMs = record->durations();
    settled.context = std::move(context);
    co_return settled;
}

void TextCaptureService::recordPanelShown(Instant hotkeyTime)
{
    std::shared_ptr<CaptureRecord> record;
    {
        std::lock_guard lock(stageDurationLock_);
        for (auto it = presses_.rbegin(); it != presses_.rend(); ++it)
            if ((*it)->hotkeyTime == hotkeyTime) {
                record = (*it)->record;
                break;
            }
    }
    if (record) record->setDuration(stage::panelShownMs, wholeMilliseconds(now() - hotkeyTime));
}

// --- Page capture ----------------------------------------------------------------------------

TextCaptureService::PressTasks TextCaptureService::pressForPageCapture(std::optional<std::int32_t> pid)
{
    std::lock_guard lock(stageDurationLock_);
    const Instant time = now();
    for (auto it = presses_.rbegin(); it != presses_.rend(); ++it) {
        Press& press = **it;
        if (press.pid == pid && press.nothingSelected && !press.continuedByPage && time - press.hotkeyTime < kTaskReuseWindow) {
            press.continuedByPage = true;
            return {press.record, press.screen, press.deep};
        }
    }
    return {std::make_shared<CaptureRecord>(), std::nullopt, std::nullopt};
}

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

// --- Paste -----------------------------------------------------------------------------------

Task<void> TextCaptureService::pasteText(QString text)
{
    auto paster = std::make_shared<TextPaster>(arbiter_, *deps_.pasteboard, *deps_.keyboard, *deps_.workspace,
                                               *deps_.scheduler);
    const Task<PasteOutcome> pasting = paster->pasteText(std::move(text), std::nullopt);
    co_await pasting;
}

Task<PasteOutcome> TextCaptureService::pasteText(QString text, std::int32_t target)
{
    auto paster = std::make_shared<TextPaster>(arbiter_, *deps_.pasteboard, *deps_.keyboard, *deps_.workspace,
                                               *deps_.scheduler);
    const Task<PasteOutcome> pasting = paster->pasteIntoApplication(std::move(text), target);
    co_return co_await pasting;
}

} // namespace lq
