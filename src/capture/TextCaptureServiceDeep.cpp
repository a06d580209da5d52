// The whole document of the application in front, for the deep-document task: the browser's
// page text, else the accessibility walk, else the page fetched over HTTP; and its cache.

#include "capture/TextCaptureServiceInternal.h"

#include "base/BlockingPool.h"
#include "base/Text.h"
#include "base/UrlText.h"
#include "capture/AccessibilitySelectionExtractor.h"
#include "context/CaptureSignposter.h"

namespace lq {

namespace textcapture {

// Runs only when the browser detector, script runner, consent and defaults are all present and the
// detected browser supports JavaScript. Otherwise it returns nothing and records no note, so the
// caller moves on to its next source.
Task<std::optional<BrowserExtractionResult>> browserPageText(const TextCaptureService::Dependencies& deps,
                                                             std::int32_t pid, CaptureNoteSink sink,
                                                             std::shared_ptr<std::vector<CaptureLimitation>> heldFailures)
{
    if (!deps.browserDetector || !deps.scriptRunner || !deps.consent || !deps.defaults) co_return std::nullopt;
    const auto browser = deps.browserDetector->detect(pid);
    // An undetected process and a browser type without JavaScript support are treated alike: both
    // give nothing.
    if (!browser || !supportsJavaScript(browser->type)) co_return std::nullopt;
    // A recorder made for this call alone, so that `recent()` below yields only this extraction's
    // notes, which are then sorted between the sink and the held list.
    auto local = std::make_shared<CaptureLimitationRecorder>(deps.scheduler->clock());
    // The extractor lives in this coroutine's frame and so stays alive across the await below,
    // since the services it is given are references into `deps` and `local`.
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
    // With a held list, only `browserScriptFailed` notes are held back and every other kind goes
    // to the sink at once. Without one, as in the page capture's call, every note goes to the
    // sink.
    for (const auto& note : local->recent()) {
        if (heldFailures && note.kind == CaptureLimitation::Kind::browserScriptFailed) heldFailures->push_back(note);
        else sink.record(note.kind, note.detail);
    }
    co_return result;
}

} // namespace textcapture

// A cheap check that needs no window: the pid must match, and two absent pids count as equal. The
// entry must also be younger than the TTL, and an entry exactly at the TTL is already stale.
bool TextCaptureService::hasCachedDeepDocumentFor(std::optional<std::int32_t> pid) const
{
    // The cache is written under the same lock after a fresh extraction, so readers never see a
    // half-replaced entry.
    std::lock_guard lock(deepDocumentLock_);
    return cachedDeepDocument_ && cachedDeepDocument_->pid == pid
        && now() - cachedDeepDocument_->timestamp < deepDocumentCacheTTL;
}

// The checks run in a fixed order: pid, age, window key, then address. Any one that fails gives
// nothing, and the caller then extracts again.
std::optional<DeepDocumentContext> TextCaptureService::validCachedDeepDocument(std::optional<std::int32_t> pid,
                                                                              const AXUtilities::WindowInfo& window) const
{
    std::lock_guard lock(deepDocumentLock_);
    if (!cachedDeepDocument_ || cachedDeepDocument_->pid != pid) return std::nullopt;
    if (now() - cachedDeepDocument_->timestamp >= deepDocumentCacheTTL) return std::nullopt;
    // A window read that timed out has no key, so it never matches, even against an entry whose
    // key is also absent.
    if (!textcapture::isSameKnownWindow(windowKey(window), cachedDeepDocument_->window)) return std::nullopt;
    // The addresses are compared only when both are non-empty. A missing address on either side
    // does not reject the entry.
    const auto& cachedURL = cachedDeepDocument_->document.url;
    // Compared as sent: the fetched page's address carries no user info.
    if (textcapture::nonEmpty(window.url) && textcapture::nonEmpty(cachedURL)
        && withoutUserInfo(*window.url) != withoutUserInfo(*cachedURL))
        return std::nullopt;
    return cachedDeepDocument_->document;
}

Task<std::optional<DeepDocumentContext>> TextCaptureService::extractDeepDocument(
    std::optional<std::int32_t> pid, WindowRead window, std::optional<ActiveApplicationContext> application,
    std::shared_ptr<CaptureRecord> record, WalkTurn walkTurn, Instant walkDeadline)
{
    // The interval is ended at the bottom of this method on every path, including a withheld
    // application and a cache hit.
    SignpostInterval interval = captureSignposter().beginInterval(QStringLiteral("DeepExtraction"), deps_.scheduler->clock());
    const Instant start = now();
    const CaptureNoteSink sink = sinkFor(record);
    std::optional<DeepDocumentContext> result;
    std::optional<QString> windowURL;
    // Set only for a newly extracted document. A cache hit leaves it false, so reusing an entry
    // never renews its timestamp, and the TTL counts from the extraction.
    bool fresh = false;
    // A browser without page scripting (no debugging port) is the ordinary case: its page comes
    // over accessibility, and the script's failure is a gap only when nothing else gave the page.
    auto heldFailures = std::make_shared<std::vector<CaptureLimitation>>();

    // A withheld application leaves `result` empty and `fresh` false, but the duration is still
    // recorded below.
    if (isWithheld(application)) {
        // The user's policy keeps this application's content out: nothing of it is read.
        const CaptureLimitation note = withheldNote(*application);
        sink.record(note.kind, note.detail);
    } else if (std::optional<DeepDocumentContext> cached = co_await cachedDeepDocumentFor(pid, window)) {
        result = std::move(cached);
    } else {
        // Without a pid the browser step is skipped and the accessibility walk is tried first.
        if (pid) {
            const Task<std::optional<BrowserExtractionResult>> page = textcapture::browserPageText(deps_, *pid, sink, heldFailures);
            const std::optional<BrowserExtractionResult> extraction = co_await page;
            if (extraction) {
                const QString text = text::normalizeCapturedText(extraction->content);
                // Counted after normalization. A text shorter than `kMinimumDocumentCharacters` is
                // dropped, and the next source is tried.
                if (text::characterCount(text) >= kMinimumDocumentCharacters)
                    result = DeepDocumentContext{text, ExtractionMethod::jsInjection, extraction->url, extraction->title,
                                                 extraction->quality.overallScore};
            }
        }
        if (!result) {
            // The walk does not start until `walkTurn` completes. The browser step above does not
            // wait for it.
            co_await walkTurn;
            // Plain pointers to the service's members are handed to the blocking job. The
            // coroutine awaits that job straight away, so it is not left running past this step.
            AXUtilities* utilities = &utilities_;
            const Dependencies* deps = &deps_;
            // The extractor is built inside the job, so the accessibility walk runs on the
            // blocking pool rather than in this coroutine. `walkDeadline` bounds the walk.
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
                    result = DeepDocumentContext{text, ExtractionMethod::axTree, textcapture::nonEmpty(page->url) ? page->url : windowURL,
                                                 page->windowTitle, std::nullopt};
            }
        }
        // The last source needs a non-empty window address and a fetch function. It is reached
        // only after the walk ran and failed.
        if (!result && textcapture::nonEmpty(windowURL) && deps_.fetchPage) {
            const Task<std::optional<FetchedPage>> fetch = deps_.fetchPage(*windowURL);
            const std::optional<FetchedPage> fetched = co_await fetch;
            if (fetched) {
                const QString text = text::normalizeCapturedText(fetched->text);
                if (text::characterCount(text) >= kMinimumDocumentCharacters)
                    result = DeepDocumentContext{text, ExtractionMethod::httpFetch, fetched->url, std::nullopt, std::nullopt};
            }
        }
        fresh = result.has_value();
        // The held script failures are dropped only when the walk gave the page. They are recorded
        // when nothing was found and when the page came from the HTTP fetch.
        if (!result || result->source != ExtractionMethod::axTree) {
            for (const auto& note : *heldFailures) sink.record(note.kind, note.detail);
        }
    }
    if (fresh) {
        // The window read is awaited here for the cache key, even when the walk path already
        // awaited it above.
        const AXUtilities::WindowInfo front = co_await window;
        // A window read that gave up leaves the document's own window as its key: kept with none,
        // it would stand in for every other document window of the application (an office's).
        std::optional<QString> key = windowKey(front);
        // A key is built from the document's own title and address. When that also gives none,
        // nothing is cached.
        if (!key) key = windowKey({result->windowTitle, result->url, std::nullopt});
        // The lock is taken only after every await, just around the write, so it is never held
        // across a suspension.
        std::lock_guard lock(deepDocumentLock_);
        if (key) cachedDeepDocument_ = CachedDeep{*result, now(), pid, key};
    }
    // Recorded on every path, cache hits and withheld applications included.
    record->setDuration(stage::deepExtractionMs, wholeMilliseconds(now() - start));
    interval.end();
    co_return result;
}

Task<std::optional<DeepDocumentContext>> TextCaptureService::cachedDeepDocumentFor(std::optional<std::int32_t> pid,
                                                                                  WindowRead window)
{
    // Only a cached document is worth waiting for the window read.
    if (!hasCachedDeepDocumentFor(pid)) co_return std::nullopt;
    // This suspends only when an entry for this pid is still within its TTL. The window key and
    // address are then checked against what the read returned.
    const AXUtilities::WindowInfo front = co_await window;
    co_return validCachedDeepDocument(pid, front);
}

} // namespace lq
