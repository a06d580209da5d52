/*
 * Runs a scrolling capture as a coroutine that hands each accessibility read or scroll to the
 * blocking pool and each pause to the scheduler. `captureByScrolling` reads the starting state,
 * scrolls the chosen element to its top and waits for the bar to settle. `readDown` then
 * alternates between reading the page and stepping down, keeping only reads that differ enough
 * from the last one. Afterwards the user's place may be put back, a timeout is noted, and the kept
 * reads are merged line by line. The static helpers decide which reads are kept, when to stop and
 * how to merge.
 */
#include "capture/ScrollingTextCapture.h"

#include "base/BlockingPool.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace lq {

namespace {

// Calls `fn` with each line of `text` (split at "\n", "\r\n" and "\r"), without its break.
template<typename Fn>
void forEachLine(QStringView text, Fn fn)
{
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r')) continue;
        fn(text.mid(start, i - start));
        // "\r\n" counts as one break: skipping its "\n" keeps an empty line from appearing between
        // the two characters.
        if (c == QLatin1Char('\r') && i + 1 < size && text[i + 1] == QLatin1Char('\n')) ++i;
        start = i + 1;
    }
    // The text after the last break is always passed, even when it is empty, so "a\n" yields "a"
    // and then "".
    fn(text.mid(start));
}

QSet<QStringView> distinctLines(QStringView text)
{
    QSet<QStringView> lines;
    forEachLine(text, [&](QStringView line) {
        // Empty lines are left out, so blank lines never count as shared in the overlap ratio.
        if (!line.isEmpty()) lines.insert(line);
    });
    return lines;
}

QStringView trimmedSpacesAndTabs(QStringView line)
{
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype from = 0, to = line.size();
    while (from < to && blank(line[from])) ++from;
    while (to > from && blank(line[to - 1])) --to;
    return line.mid(from, to - from);
}

} // namespace

ScrollingTextCapture::ScrollingTextCapture(AXUtilities& utilities, const Workspace& workspace, const Screens& screens,
                                           KeyboardEvents& events, const WindowList& windows, Scheduler& scheduler,
                                           CaptureNoteSink notes)
    : utilities_(utilities),
      scheduler_(scheduler),
      notes_(notes),
      detector_(utilities),
      scroller_(utilities, events, windows),
      extractor_(utilities, workspace, screens, scheduler.clock(), notes)
{
}

/// What the capture reads before it scrolls.
struct ScrollingTextCapture::Start {
    bool hasApplication = false;
    std::optional<PageExtractionResult> baseline;
    AXUtilities::WindowInfo window;
    std::optional<ScrollableInfo> scrollable;
};

/// The user's place, read before the document is scrolled to its top.
struct ScrollingTextCapture::Saved {
    std::optional<double> bar;
    std::optional<qsizetype> visibleStart;
    bool barScrolled = false;
    bool wheeled = false;
};

/// The reads on the way down and what the scrolling did.
struct ScrollingTextCapture::Pass {
    QStringList kept;
    int iterations = 0;
    bool timedOut = false;
    bool scrolled = false;
    /// Lines the wheel moved the document (where the bar could not be written).
    int wheelLines = 0;
};

Task<std::optional<ScrollCaptureResult>> ScrollingTextCapture::captureByScrolling(std::optional<std::int32_t> pid,
                                                                                  int maxIterations, double timeBudget,
                                                                                  double overlapThreshold,
                                                                                  bool restorePosition)
{
    const Task<Start> startRead = readStart(pid);
    // The page capture cancels a capture that outlives its deadline: no further step, the
    // user's place put back.
    const CancellationToken cancellation = co_await currentCancellation;
    const Start start = co_await startRead;
    if (!start.hasApplication) co_return std::nullopt;
    // With no candidate, or one whose total stays within 30 characters of what it shows, nothing
    // is scrolled and the baseline read becomes the whole result, with 0 iterations.
    if (!start.scrollable || !start.scrollable->hasMoreContent) {
        if (!start.baseline) co_return std::nullopt;
        co_return ScrollCaptureResult{start.baseline->pageContent, start.baseline->windowTitle, start.baseline->url,
                                      0, false, false};
    }
    const AXElement element = start.scrollable->element;
    // The budget runs on the scheduler's monotonic clock: wall-clock jumps neither cut nor
    // stretch it, and tests spend it in virtual time.
    const Instant startTime = scheduler_.now();
    // Only the magnitude of the wheel delta is used; wheel lines are counted whatever its sign.
    const int wheelStep = std::abs(scroller_.scrollWheelDelta);

    const Task<Saved> toTop = scrollToTop(element);
    const Saved saved = co_await toTop;
    Pass pass;
    pass.scrolled = saved.barScrolled || saved.wheeled;
    // When the wheel took the document to the top, the move counts as `wheelEventsToEnd` events of
    // `wheelStep` lines each; `putBack` uses this total to bound how far it wheels back.
    pass.wheelLines = saved.wheeled ? AccessibilityScrollService::wheelEventsToEnd * wheelStep : 0;
    // A bar already within 0.01 of the top will not move, so passing no `before` makes
    // `settledValue` read only once instead of waiting for the value to change.
    const bool alreadyAtTop = saved.bar && *saved.bar <= unmovedTolerance;
    auto topSettled = settledValue(element, alreadyAtTop ? std::nullopt : saved.bar);
    co_await topSettled;

    const Task<Pass> down = readDown({pid, maxIterations, timeBudget, overlapThreshold}, element, cancellation,
                                     startTime, std::move(pass));
    pass = co_await down;
    // The place is put back only when some step actually moved the document, by bar or by wheel.
    if (restorePosition && pass.scrolled) {
        const Task<void> back = putBack(element, saved, pass.wheelLines);
        co_await back;
    }

    if (pass.timedOut)
        notes_.record(CaptureLimitation::Kind::scrollCaptureTimeout, timeoutDetail(pass.iterations, timeBudget));
    ScrollCaptureResult result;
    result.content = mergeChunks(pass.kept);
    result.windowTitle = start.window.title;
    result.url = start.window.url;
    // Window information read at the start wins; the baseline's title and URL fill in only what it
    // lacked.
    if (start.baseline) {
        if (!result.windowTitle) result.windowTitle = start.baseline->windowTitle;
        if (!result.url) result.url = start.baseline->url;
    }
    result.scrollIterations = pass.iterations;
    // A single kept read means scrolling added nothing new, so the result is not marked as
    // captured from scrolling.
    result.capturedFromScroll = pass.kept.size() >= 2;
    result.timedOut = pass.timedOut;
    co_return result;
}

Task<ScrollingTextCapture::Start> ScrollingTextCapture::readStart(std::optional<std::int32_t> pid)
{
    return runBlocking([this, pid] {
        Start start;
        const auto application = utilities_.focusedApplicationElement(pid);
        // Without an application element every other field stays empty and the capture returns
        // none.
        if (!application) return start;
        start.hasApplication = true;
        start.baseline = extractor_.extractPageText(pid);
        start.window = utilities_.windowInfo(*application);
        start.scrollable = detector_.detectScrollable(*application);
        return start;
    });
}

Task<ScrollingTextCapture::Saved> ScrollingTextCapture::scrollToTop(AXElement element)
{
    return runBlocking([this, element] {
        Saved saved;
        // The bar and the visible start are read before any scrolling so that `putBack` has both;
        // the wheel is tried only when the bar could not be written.
        saved.bar = scroller_.scrollBarValue(element);
        saved.visibleStart = scroller_.visibleRangeStart(element);
        saved.barScrolled = scroller_.scroll(element, ScrollDirection::top);
        if (!saved.barScrolled) saved.wheeled = scroller_.scrollWithWheel(element, ScrollDirection::top);
        return saved;
    });
}

Task<ScrollingTextCapture::Pass> ScrollingTextCapture::readDown(Request request, AXElement element,
                                                                CancellationToken cancellation, Instant startTime,
                                                                Pass pass)
{
    const int wheelStep = std::abs(scroller_.scrollWheelDelta);
    const std::optional<std::int32_t> pid = request.pid;
    // The loop runs only with a positive iteration limit; `i` advances only after a non-final
    // step, so a cancellation or timeout records just the steps already finished.
    for (int i = 0; request.maxIterations >= 1;) {
        if (cancellation.isCancelled()) {
            pass.iterations = i;
            break;
        }
        // The budget is checked before each step, never during one: with a 5 s budget and 4.9 s
        // elapsed, one more full read and step still run.
        if ((scheduler_.now() - startTime).count() > request.timeBudget) {
            pass.timedOut = true;
            pass.iterations = i;
            break;
        }
        struct Cycle {
            std::optional<PageExtractionResult> page;
            std::optional<double> before;
            bool barScrolled = false;
            bool wheeled = false;
        };
        // One blocking job reads the page, then the bar, then scrolls, so the read shows the
        // screen before this step and `before` is where the step starts from.
        auto cycleWork = runBlocking([this, pid, element] {
            Cycle cycle;
            cycle.page = extractor_.extractPageText(pid);
            cycle.before = scroller_.scrollBarValue(element);
            cycle.barScrolled = scroller_.scroll(element, ScrollDirection::down);
            if (!cycle.barScrolled) cycle.wheeled = scroller_.scrollWithWheel(element, ScrollDirection::down);
            return cycle;
        });
        const Cycle cycle = co_await cycleWork;
        // With a threshold of 0.8, a read sharing 9 of its 10 distinct lines with the last kept
        // read scores 0.9 and is dropped.
        if (cycle.page && admitsRead(pass.kept, cycle.page->pageContent, request.overlapThreshold))
            pass.kept.append(cycle.page->pageContent);
        pass.scrolled = pass.scrolled || cycle.barScrolled || cycle.wheeled;
        // Each wheel step adds its lines, so `pass.wheelLines` holds the wheel's whole travel for
        // `putBack`.
        if (cycle.wheeled) pass.wheelLines += wheelStep;

        auto afterRead = settledValue(element, cycle.before);
        const std::optional<double> after = co_await afterRead;
        const int n = i + 1;
        // `n` includes this step, so a limit of 1 gives one read and one step before stopping,
        // even when the bar moved.
        if (isFinalStep(cycle.before, after, cycle.barScrolled) || n >= request.maxIterations) {
            pass.iterations = n;
            // A step that landed on the end brought lines no read has seen yet: the last screen
            // of a document is read before stopping (every line on it is new or merged away).
            const bool movedOntoTheEnd = after && *after > endOfDocument
                                         && (!cycle.before || std::abs(*after - *cycle.before) > unmovedTolerance);
            if (movedOntoTheEnd) {
                auto lastRead = runBlocking([this, pid] { return extractor_.extractPageText(pid); });
                const std::optional<PageExtractionResult> last = co_await lastRead;
                // This last read skips the overlap test and is dropped only when identical to a
                // kept read; `mergeChunks` removes its repeated lines.
                if (last && !pass.kept.contains(last->pageContent)) pass.kept.append(last->pageContent);
            }
            break;
        }
        i = n;
    }
    co_return pass;
}

Task<void> ScrollingTextCapture::putBack(AXElement element, Saved saved, int wheelLines)
{
    // The visible range names the user's place also after the document grew under the
    // capture; the bar's fraction only while it did not.
    bool restored = false;
    // Steering by the visible start needs a starting bar value too; without one, neither write is
    // tried and only the wheel remains.
    if (saved.visibleStart && saved.bar) {
        auto steer = restoreVisibleStart(element, *saved.visibleStart);
        restored = co_await steer;
    } else if (saved.bar) {
        auto write = restoreScrollPosition(element, *saved.bar);
        restored = co_await write;
    }
    if (!restored && wheelLines > 0 && saved.visibleStart) {
        // The wheel lines divided by the lines per event give the event count, for example 30
        // lines at 3 per event allows 10 events; `std::max` keeps a zero delta from dividing by
        // zero.
        auto back = wheelBack(element, *saved.visibleStart, wheelLines / std::max(1, std::abs(scroller_.scrollWheelDelta)));
        co_await back;
    }
}

Task<std::optional<double>> ScrollingTextCapture::settledValue(AXElement element, std::optional<double> before)
{
    auto pause = scheduler_.sleep(scroller_.scrollSettleDelay);
    co_await pause;
    auto read = runBlocking([this, element] { return scroller_.scrollBarValue(element); });
    std::optional<double> value = co_await read;
    // Only a value within 0.01 of `before` earns a second read; any movement, or a missing value
    // on either side, returns the first read.
    if (before && value && std::abs(*value - *before) <= unmovedTolerance) {
        auto secondPause = scheduler_.sleep(scroller_.scrollSettleDelay);
        co_await secondPause;
        auto secondRead = runBlocking([this, element] { return scroller_.scrollBarValue(element); });
        value = co_await secondRead;
    }
    co_return value;
}

Task<void> ScrollingTextCapture::wheelBack(AXElement element, qsizetype start, int maxEvents)
{
    std::optional<qsizetype> previous;
    int lastDirection = 0;
    // `<=` lets the loop read the place after the last allowed step; `sent == maxEvents` then
    // returns without sending another.
    for (int sent = 0; sent <= maxEvents; ++sent) {
        auto read = runBlocking([this, element] { return scroller_.visibleRangeStart(element); });
        std::optional<qsizetype> current = co_await read;
        if (current && previous && *current == *previous) {
            // The last step has not landed yet: give it one more pause.
            auto pause = scheduler_.sleep(scroller_.scrollSettleDelay);
            co_await pause;
            auto again = runBlocking([this, element] { return scroller_.visibleRangeStart(element); });
            current = co_await again;
        }
        if (!current || *current == start || sent == maxEvents) co_return;
        // A start past the saved one means the document sits below the user's place, so the wheel
        // goes up.
        const int direction = *current > start ? 1 : -1; // 1: back towards the top
        // Whole wheel steps can pass the old position; stop at the step that crossed it.
        if (lastDirection != 0 && direction != lastDirection) co_return;
        auto step = runBlocking([this, element, direction] {
            return scroller_.scrollWithWheel(element, direction > 0 ? ScrollDirection::up : ScrollDirection::down);
        });
        const bool posted = co_await step;
        if (!posted) co_return;
        lastDirection = direction;
        previous = current;
        auto pause = scheduler_.sleep(scroller_.scrollSettleDelay);
        co_await pause;
    }
}

Task<bool> ScrollingTextCapture::restoreVisibleStart(AXElement element, qsizetype start)
{
    struct Place {
        std::optional<qsizetype> start;
        std::optional<double> bar;
        qsizetype hidden = 0; // characters beyond one screen: what the bar's full travel spans
    };
    const auto readPlace = [this, element] {
        return runBlocking([this, element] {
            Place place;
            place.start = scroller_.visibleRangeStart(element);
            place.bar = scroller_.scrollBarValue(element);
            // For example, a total of 10000 characters with 2000 visible leaves 8000 spread over
            // the bar's travel from 0 to 1.
            place.hidden = detector_.totalCharacterCount(element) - detector_.visibleCharacterCount(element);
            return place;
        });
    };
    std::optional<qsizetype> lastStart;
    for (int attempt = 0; attempt <= restoreAttempts; ++attempt) {
        auto read = readPlace();
        Place place = co_await read;
        // Before the first write there is nothing to compare against; later, an unchanged start
        // means the last write has not taken effect yet.
        if (attempt > 0 && place.start == lastStart) {
            // The last write has not landed yet: one more pause before steering again.
            auto pause = scheduler_.sleep(scroller_.scrollSettleDelay);
            co_await pause;
            auto again = readPlace();
            place = co_await again;
        }
        if (!place.start) co_return false;
        if (*place.start == start) co_return true;
        // Without a bar, with nothing hidden, or on attempt 4 (after four writes), steering stops
        // and reports failure.
        if (!place.bar || place.hidden <= 0 || attempt == restoreAttempts) co_return false;
        // With the bar at 0.5, the start at 4000, a target of 2000 and 8000 hidden characters, the
        // target is 0.5 + (−2000 ÷ 8000) = 0.25, clamped to between 0 and 1.
        const double target = std::clamp(*place.bar + double(start - *place.start) / double(place.hidden), 0.0, 1.0);
        auto write = runBlocking([this, element, target] { return scroller_.setScrollBarValue(element, target); });
        if (!co_await write) co_return false;
        lastStart = place.start;
        auto pause = scheduler_.sleep(scroller_.scrollSettleDelay);
        co_await pause;
    }
    co_return false;
}

Task<bool> ScrollingTextCapture::restoreScrollPosition(AXElement element, double value)
{
    auto write = runBlocking([this, element, value] { return scroller_.setScrollBarValue(element, value); });
    const bool written = co_await write;
    co_return written;
}

QString ScrollingTextCapture::timeoutDetail(int iterations, double timeBudget)
{
    // One iteration drops the plural "s", and the budget is cut to whole seconds, so 2.7 shows as
    // "2s".
    return QStringLiteral("Scroll capture timed out after %1 iteration%2 (%3s budget): the document text may be incomplete.")
        .arg(iterations)
        .arg(iterations == 1 ? QString() : QStringLiteral("s"))
        .arg(static_cast<long long>(timeBudget));
}

bool ScrollingTextCapture::admitsRead(const QStringList& kept, const QString& read, double overlapThreshold)
{
    if (kept.contains(read)) return false;
    // With no kept reads yet, any read is admitted.
    return kept.isEmpty() || lineOverlap(read, kept.last()) <= overlapThreshold;
}

bool ScrollingTextCapture::isFinalStep(std::optional<double> before, std::optional<double> after, bool barScrolled)
{
    // A step ending past 0.99 is final, as is one from 0.400 to 0.405; with a reading missing, the
    // loop goes on only if the bar did the scrolling, so a wheel step without bar readings ends
    // it.
    if (after && *after > endOfDocument) return true;
    if (after && before && std::abs(*after - *before) <= unmovedTolerance) return true;
    return (!after || !before) && !barScrolled;
}

double ScrollingTextCapture::lineOverlap(QStringView first, QStringView second)
{
    const QSet<QStringView> a = distinctLines(first);
    const QSet<QStringView> b = distinctLines(second);
    // If one text has 4 distinct lines and the other 10, with 3 shared, the overlap is 3 ÷ 4 =
    // 0.75; dividing by the smaller set makes a short read wholly inside a longer one score 1.
    if (a.isEmpty() || b.isEmpty()) return 0;
    const QSet<QStringView>& smaller = a.size() <= b.size() ? a : b;
    const QSet<QStringView>& larger = a.size() <= b.size() ? b : a;
    qsizetype shared = 0;
    for (const auto& line : smaller) shared += larger.contains(line) ? 1 : 0;
    return double(shared) / double(smaller.size());
}

QString ScrollingTextCapture::mergeChunks(const QStringList& reads)
{
    if (reads.isEmpty()) return QString();
    // A single read comes back as it is, with its blank and repeated lines kept.
    if (reads.size() == 1) return reads.front();
    QSet<QStringView> seen;
    QString merged;
    bool first = true;
    for (const QString& read : reads) {
        forEachLine(read, [&](QStringView line) {
            // Lines are compared by their trimmed form but appended as read, so "  x" after "x" is
            // dropped and the first form, with its indentation, is kept.
            const QStringView key = trimmedSpacesAndTabs(line);
            if (key.isEmpty() || seen.contains(key)) return;
            seen.insert(key);
            if (!first) merged += QLatin1Char('\n');
            merged += line;
            first = false;
        });
    }
    return merged;
}

} // namespace lq
