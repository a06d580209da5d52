#pragma once
// Reads a document that shows only what is on screen by scrolling through it: to the top, then
// read, step down, settle, read again, until the end, a step that no longer moves, the iteration
// limit or the time budget; the reads are merged without repeated lines and the user's scroll
// position is put back.

#include "base/Cancellation.h"
#include "base/Scheduler.h"
#include "capture/AccessibilityScrollService.h"
#include "capture/AccessibilitySelectionExtractor.h"
#include "capture/ScrollableContentDetector.h"

#include <QStringList>

#include <optional>

namespace lq {

struct ScrollCaptureResult {
    QString content;
    std::optional<QString> windowTitle;
    std::optional<QString> url;
    /// Scroll-down steps taken.
    int scrollIterations = 0;
    /// At least two reads were kept.
    bool capturedFromScroll = false;
    /// The time budget ended the loop.
    bool timedOut = false;
    friend bool operator==(const ScrollCaptureResult&, const ScrollCaptureResult&) = default;
};

class ScrollingTextCapture {
public:
    /// A step that moves the bar by no more than this did not move it; beyond `endOfDocument` it
    /// reached the end.
    static constexpr double unmovedTolerance = 0.01;
    static constexpr double endOfDocument = 0.99;
    /// Bar writes that steer the document back to the user's place.
    static constexpr int restoreAttempts = 4;

    /// Everything passed by reference must outlive the capture and every capture it runs.
    ScrollingTextCapture(AXUtilities& utilities, const Workspace& workspace, const Screens& screens,
                         KeyboardEvents& events, const WindowList& windows, Scheduler& scheduler,
                         CaptureNoteSink notes = {});

    ScrollableContentDetector& detector() { return detector_; }
    AccessibilityScrollService& scroller() { return scroller_; }
    AccessibilitySelectionExtractor& extractor() { return extractor_; }

    /// Captures the document of `pid`'s application (none: the one with the system-wide focus)
    /// by scrolling; the baseline read alone when there is nothing more to see; none without an
    /// application element. Callable from any thread; the reads run on the blocking pool, the
    /// pauses on the scheduler. Concurrent captures keep separate deadline state. Cancelling the
    /// task ends it before its next step, with the reads kept so far and the position restored.
    Task<std::optional<ScrollCaptureResult>> captureByScrolling(std::optional<std::int32_t> pid, int maxIterations,
                                                                double timeBudget, double overlapThreshold,
                                                                bool restorePosition);

    /// Distinct non-empty lines the two texts share, over the smaller set of distinct lines; 0
    /// when either has none.
    static double lineOverlap(QStringView first, QStringView second);
    /// The reads' lines in order, each line once (compared without surrounding spaces and tabs),
    /// blank lines dropped; a single read unchanged.
    static QString mergeChunks(const QStringList& reads);
    /// Steers the bar until the visible range starts at `start` again; whether it got there.
    Task<bool> restoreVisibleStart(AXElement element, qsizetype start);
    /// Puts the bar that scrolling moves back to `value`; whether the write succeeded.
    Task<bool> restoreScrollPosition(AXElement element, double value);
    /// The capture note of a capture that ran out of time.
    static QString timeoutDetail(int iterations, double timeBudget);
    /// Whether a read joins the kept reads: not equal to any of them, and sharing no more than
    /// `overlapThreshold` of its lines with the last one.
    static bool admitsRead(const QStringList& kept, const QString& read, double overlapThreshold);
    /// Whether the step from `before` to `after` ends the capture: past the end, no movement, or
    /// no way to tell after a step the bar did not take.
    static bool isFinalStep(std::optional<double> before, std::optional<double> after, bool barScrolled);

private:
    struct Start;
    struct Saved;
    struct Pass;
    /// What a capture was asked for.
    struct Request {
        std::optional<std::int32_t> pid;
        int maxIterations = 0;
        double timeBudget = 0;
        double overlapThreshold = 0;
    };
    /// The application, its document's first read, its window and its scrollable element.
    Task<Start> readStart(std::optional<std::int32_t> pid);
    /// Notes the user's place and scrolls `element` to its top.
    Task<Saved> scrollToTop(AXElement element);
    /// Reads and steps down until the end, a step that does not move, the iteration limit, the
    /// time budget from `startTime` or the cancellation.
    Task<Pass> readDown(Request request, AXElement element, CancellationToken cancellation, Instant startTime,
                        Pass pass);
    /// Puts the user's place back: the visible range, else the bar, else the wheel back by the
    /// `wheelLines` it moved.
    Task<void> putBack(AXElement element, Saved saved, int wheelLines);
    /// Pauses one settle delay and reads the bar; when it still reads `before`, pauses and
    /// reads once more (a document may take longer than one pause to move).
    Task<std::optional<double>> settledValue(AXElement element, std::optional<double> before);
    /// Wheels back, one step at a time, until the visible range starts at `start` again, at most
    /// `maxEvents` steps.
    Task<void> wheelBack(AXElement element, qsizetype start, int maxEvents);

    AXUtilities& utilities_;
    Scheduler& scheduler_;
    CaptureNoteSink notes_;
    ScrollableContentDetector detector_;
    AccessibilityScrollService scroller_;
    AccessibilitySelectionExtractor extractor_;
};

} // namespace lq
