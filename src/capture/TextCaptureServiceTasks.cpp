// The background tasks of a press (the screen context and the whole document): one task per
// process and window, started by a press and taken over by the captures that follow it.

#include "capture/TextCaptureServiceInternal.h"

#include "context/CaptureSignposter.h"

namespace lq {

namespace textcapture {

// True only when both windows are named and the names match. Two windows that could not be named
// never count as the same, so an unnamed window never shares a task.
bool isSameKnownWindow(const std::optional<QString>& first, const std::optional<QString>& second)
{
    return first && second && *first == *second;
}

} // namespace textcapture

// Replaces whatever flight the slot held with a new one whose task is the completion's task. Both
// callers hold the slot's lock around this.
template<typename T>
TextCaptureService::Launch<T> TextCaptureService::recordFlight(std::optional<Flight<T>>& slot, std::optional<std::int32_t> pid,
                                                               WindowRead window)
{
    // Each launch gets its own fresh record, separate from the record of the capture that
    // triggered it, so later captures that reuse the flight can include it too.
    Launch<T> launch{TaskCompletion<T>(), std::make_shared<CaptureRecord>()};
    slot = Flight<T>{launch.completion.task(), pid, std::move(window), now(), launch.record};
    return launch;
}

template<typename T>
Task<T> TextCaptureService::start(const Launch<T>& launch, const std::shared_ptr<CaptureRecord>& record,
                                  const Extraction<T>& extract)
{
    // The caller's record takes in the launch's record, so the shared work's timings and notes
    // reach this capture.
    if (record) record->include(launch.record);
    // The extraction writes into the launch's record, not the caller's, because several captures
    // may end up awaiting this one result.
    const Task<T> work = extract(launch.record);
    // The result reaches every waiter through the completion, whose task is the one stored in the
    // slot at recordFlight.
    work.then([completion = launch.completion](const T& value) { completion.resolve(value); });
    return launch.completion.task();
}

// An earlier flight is reused when its pid equals this one and it started less than
// kTaskReuseWindow ago. Two calls without a pid also match, since empty optionals compare equal.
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
    // The window comparison needs both window reads awaited, so it happens after the lock is
    // released.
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
    // Only a window known by name on both sides joins the earlier task; anything else launches its
    // own.
    if (textcapture::isSameKnownWindow(windowKey(mine), windowKey(theirs))) {
        if (record) record->include(earlier.record);
        co_return co_await earlier.task;
    }
    // Another tab or document of the same application, or a window that could not be named: its
    // own task.
    std::optional<Launch<T>> launch;
    {
        std::lock_guard guard(lock);
        // Overwrites whatever the slot holds at this moment, which may already be a newer flight
        // than earlier.
        launch = recordFlight(slot, earlier.pid, std::move(window));
    }
    const Task<T> own = start(*launch, record, extract);
    co_return co_await own;
}

// Decides, from the document task's eventual result, whether the window's text is already known
// well enough to skip its picture. Without a document task the answer is false at once.
TextCaptureService::ScreenTask TextCaptureService::screenContextTask(std::optional<std::int32_t> pid, WindowRead window,
                                                                    std::optional<ActiveApplicationContext> application,
                                                                    const std::shared_ptr<CaptureRecord>& record,
                                                                    WalkTurn walkTurn, std::optional<DeepTask> document)
{
    // The document gives the window's text when it holds as much as a walk that makes the
    // window's picture needless.
    TaskCompletion<bool> targetTextKnown;
    if (document) {
        document->then([targetTextKnown](const std::optional<DeepDocumentContext>& read) {
            targetTextKnown.resolve(read && ScreenContextExtractor::readWithoutPicture(read->text));
        });
    } else {
        targetTextKnown.resolve(false);
    }
    // The extraction captures this, so the service must outlive the screen task.
    Extraction<std::optional<VisibleScreenContext>> extract = [this, pid, window, application, walkTurn,
                                                               known = targetTextKnown.task()](
                                                                  std::shared_ptr<CaptureRecord> shared) {
        return extractScreenContext(pid, window, application, std::move(shared), walkTurn, known);
    };
    // The known-text task is used only when a new flight is launched. A reused flight keeps the
    // one it was started with.
    return sharedTask(screenContextLock_, inFlightScreenContext_, pid, window, record, std::move(extract));
}

Task<std::optional<VisibleScreenContext>> TextCaptureService::extractScreenContext(
    std::optional<std::int32_t> pid, WindowRead window, std::optional<ActiveApplicationContext> application,
    std::shared_ptr<CaptureRecord> record, WalkTurn walkTurn, Task<bool> targetTextKnown)
{
    // The cache counts only for the same pid and within screenContextCacheTTL of when it was
    // stored.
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
        // A front window that cannot be named misses the cache even when the pid matches, and a
        // fresh extraction follows.
        if (textcapture::isSameKnownWindow(windowKey(front), cached->window)) {
            // A cache hit records 0 ms, so the stage shows as served without work.
            record->setDuration(stage::screenContextMs, 0);
            co_return cached->context;
        }
    }
    SignpostInterval interval = captureSignposter().beginInterval(QStringLiteral("ScreenContext"), deps_.scheduler->clock());
    const Instant start = now();
    // Held by a shared pointer so the extractor stays alive across the await.
    auto extractor = std::make_shared<ScreenContextExtractor>(screenDependencies(record));
    const Task<std::optional<VisibleScreenContext>> extraction = extractor->extract(pid, application, walkTurn, targetTextKnown);
    std::optional<VisibleScreenContext> context = co_await extraction;
    interval.end();
    record->setDuration(stage::screenContextMs, wholeMilliseconds(now() - start));
    // Only a found context is cached. Its timestamp is taken at completion, so the TTL counts from
    // the end of the extraction, not its start.
    if (context) {
        const AXUtilities::WindowInfo front = co_await window;
        std::lock_guard lock(screenContextLock_);
        cachedScreenContext_ = CachedScreen{*context, now(), pid, windowKey(front)};
    }
    co_return context;
}

// Shares one deep-document task per process and window in the same way as the screen context,
// under its own lock and slot.
TextCaptureService::DeepTask TextCaptureService::deepDocumentTask(std::optional<std::int32_t> pid, WindowRead window,
                                                                 std::optional<ActiveApplicationContext> application,
                                                                 const std::shared_ptr<CaptureRecord>& record,
                                                                 WalkTurn walkTurn, Instant walkDeadline)
{
    Extraction<std::optional<DeepDocumentContext>> extract = [this, pid, window, application, walkTurn,
                                                              walkDeadline](std::shared_ptr<CaptureRecord> shared) {
        return extractDeepDocument(pid, window, application, std::move(shared), walkTurn, walkDeadline);
    };
    return sharedTask(deepDocumentLock_, inFlightDeepDocument_, pid, window, record, std::move(extract));
}

// Never starts a walk itself. It joins a recent in-flight task for the same named window, or else
// falls back to a valid cached document.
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
    // The window is awaited even without a flight, because the cache lookup is keyed by it.
    const AXUtilities::WindowInfo front = co_await window;
    if (flight) {
        const AXUtilities::WindowInfo theirs = co_await flight->window;
        if (textcapture::isSameKnownWindow(windowKey(front), windowKey(theirs))) {
            if (record) record->include(flight->record);
            const DeepTask task = flight->task;
            std::optional<DeepDocumentContext> document = co_await task;
            co_return document;
        }
    }
    co_return validCachedDeepDocument(pid, front);
}

} // namespace lq
