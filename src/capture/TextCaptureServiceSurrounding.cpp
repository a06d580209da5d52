// The text around a selection read by accessibility, and the settled capture of a press: the
// surrounding text, the screen context and the document, each awaited to its deadline.

#include "capture/TextCaptureServiceInternal.h"

#include "base/BlockingPool.h"
#include "base/Deadline.h"
#include "context/CaptureNotes.h"
#include "context/CaptureSignposter.h"

#include <algorithm>

namespace lq {

namespace {

using Kind = CaptureLimitation::Kind;

} // namespace

// Runs the accessibility read on the blocking pool and times it on the shared record. The closure
// holds pointers to this service's utilities and dependencies, so the service must outlive the
// read.
Task<std::optional<SurroundingText>> TextCaptureService::enrichSelection(std::optional<std::int32_t> pid, QString selected,
                                                                          Duration budget,
                                                                          std::shared_ptr<CaptureRecord> record)
{
    // The interval spans the whole pooled read, queueing included, and is ended only after the
    // result arrives.
    SignpostInterval interval = captureSignposter().beginInterval(QStringLiteral("SelectionEnrichment"),
                                                                  deps_.scheduler->clock());
    const Instant start = now();
    // The sink is captured by value into the pooled closure, so notes from the extractor go
    // through this capture's record.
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
    // Measured from before the closure was queued, so enrichmentMs includes any wait for a free
    // pool thread.
    record->setDuration(stage::enrichmentMs, wholeMilliseconds(now() - start));
    co_return surrounding;
}

// The three waits run in a fixed order and each deadline counts from hotkeyTime, not from this
// call, so time spent on earlier waits shrinks later ones. For example, a 400 ms deadline reached
// 150 ms after the hotkey leaves a 250 ms wait.
Task<SettledSelectionCapture> TextCaptureService::settleSelectionCapture(
    SelectionContext context, std::optional<Task<std::optional<SurroundingText>>> enrichment, Instant hotkeyTime,
    ScreenTask screen, DeepTask deep, std::shared_ptr<CaptureRecord> record)
{
    const CaptureNoteSink sink = sinkFor(record);
    Scheduler& scheduler = *deps_.scheduler;
    const auto remaining = [&](Duration deadline) { return Duration(deadline - (now() - hotkeyTime)); };
    SettledSelectionCapture settled;

    // Without an enrichment task the context keeps whatever full text and selection range it came
    // with.
    if (enrichment) {
        const auto waiting = awaitWithDeadline(*enrichment, remaining(kEnrichmentDeadline), scheduler);
        const auto outcome = co_await waiting;
        // A late enrichment is noted through the sink rather than pushed into context.limitations;
        // the merge at the end brings record-held limitations in.
        if (outcome.isDeadlineExpired()) {
            sink.record(Kind::axTraversalDeadline, captureNotes::enrichmentDeadline());
        } else if (const auto& surrounding = outcome.value()) {
            context.fullText = surrounding->fullText;
            context.selectionRange = surrounding->selectionRange;
        }
    }

    {
        const Duration left = remaining(ScreenContextExtractor::Deadlines::selection);
        const auto waiting = awaitWithDeadline(screen, left, scheduler);
        const auto outcome = co_await waiting;
        if (outcome.isDeadlineExpired()) {
            sink.record(Kind::ocrFailed, captureNotes::screenContextDeadline());
            // The screen task is kept in the result even though the wait gave up, so a caller can
            // still take its result later.
            settled.lateScreenContext = screen;
        } else if (outcome.value()) {
            context.visibleScreenContext = outcome.value();
        }
    }

    {
        const auto waiting = awaitWithDeadline(deep, remaining(kDeepDocumentDeadline), scheduler);
        const auto outcome = co_await waiting;
        if (outcome.isDeadlineExpired()) {
            // Unlike the other two waits, a late deep document is written straight into the
            // context's limitations.
            context.limitations.push_back(CaptureLimitation(Kind::tier3Skipped, captureNotes::deepDocumentDeadline()));
            settled.lateDeepDocument = deep;
        } else if (outcome.value()) {
            context = context.withDeepDocument(*outcome.value());
        }
    }

    // Limitations held by the record are merged in, skipping any already present. Equality
    // compares kind and detail, so the same kind with another detail is kept, and a duplicate
    // inside the record is added only once.
    for (const auto& limitation : limitationsOf(*record))
        if (std::find(context.limitations.begin(), context.limitations.end(), limitation) == context.limitations.end())
            context.limitations.push_back(limitation);
    // A snapshot taken now: stages that finish after settling, such as a late screen task, are
    // missing from it.
    context.tierDurationsMs = record->durations();
    settled.context = std::move(context);
    co_return settled;
}

} // namespace lq
