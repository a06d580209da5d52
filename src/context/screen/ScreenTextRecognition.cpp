// The screen context's text recognition: window pictures taken and read on threads of their own,
// the pass bounded by its deadline, the recognised text merged with the walked one.

#include "context/screen/ScreenContextExtractor.h"

#include "context/screen/ScreenContextShared.h"
#include "base/BlockingPool.h"
#include "base/Scheduler.h"
#include "base/Text.h"
#include "base/WorkerThreads.h"

#include <QThread>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <mutex>
#include <set>

namespace lq {

using namespace screen_context;

// --- Pictures and recognition ----------------------------------------------------------------

ScreenshotConfiguration ScreenContextExtractor::screenshotConfiguration(QSizeF points, double scale)
{
    // A scale under 1 is raised to 1, so the picture's pixel size is never set below the window's
    // point size before the bounds apply.
    scale = std::max(scale, 1.0);
    // Each side is truncated and clamped on its own: a 1000 × 700 point window at scale 2 gives
    // 2000 × 1400 pixels, while 1500 × 1000 at scale 2 gives 3000 → 2400 and 2000 → 1800.
    const auto pixels = [scale](double length, int low, int high) {
        const double raw = std::trunc(length * scale);
        // A non-finite length falls to the low bound, so a window frame of NaN or infinite size
        // still yields a usable picture size.
        return int(std::clamp(std::isfinite(raw) ? raw : double(low), double(low), double(high)));
    };
    return {pixels(points.width(), 320, 2400), pixels(points.height(), 200, 1800), false};
}

std::optional<QString> ScreenContextExtractor::captureWindowImage(std::uint32_t windowID, qsizetype budget,
                                                                  const ShareableContent& content,
                                                                  const CancellationToken& cancel) const
{
    // No lines (cancelled, window gone, capture or recognition failed) gives no text; otherwise
    // the lines are joined and cut under the same budget.
    const auto lines = captureWindowLines(windowID, budget, content, cancel);
    return lines ? recognizedText(*lines, budget) : std::nullopt;
}

std::optional<QStringList> ScreenContextExtractor::captureWindowLines(std::uint32_t windowID, qsizetype budget,
                                                                      const ShareableContent& content,
                                                                      const CancellationToken& cancel) const
{
    // Cancelled before starting: nothing is captured and no note is recorded.
    if (cancel.isCancelled()) return std::nullopt;
    // The window is looked up in the content enumerated once for the whole pass; a window that is
    // not in it gives nothing and records no note.
    const auto window = std::find_if(content.windows.begin(), content.windows.end(),
                                     [&](const ShareableWindow& w) { return w.windowID == windowID; });
    if (window == content.windows.end()) return std::nullopt;
    const Clock& clock = deps_.scheduler->clock();
    const Instant start = clock.now();
    const double scale = std::max(1.0, deps_.screenCapture->pointPixelScale(*window));
    const auto captured = deps_.screenCapture->captureImage(*window, screenshotConfiguration(window->frame.size(), scale));
    // A failed capture is recorded as a recognition gap only while the pass is still open, so
    // captures broken by the pass's own cancellation leave no note.
    if (std::holds_alternative<ScreenCaptureError>(captured)) {
        if (!cancel.isCancelled()) note(CaptureLimitation::Kind::ocrFailed);
        return std::nullopt;
    }
    // Checked again after the capture, which may block: a picture taken after the pass closed is
    // not read.
    if (cancel.isCancelled()) return std::nullopt;
    const CapturedImage& image = std::get<CapturedImage>(captured);
    const Instant taken = clock.now();
    auto lines = recognizedLines(image, budget, cancel);
    // The log separates the time spent taking the picture from the time spent recognising it, and
    // marks a read that ended cancelled.
    screenLog().debug(QStringLiteral("window %1: picture %2x%3 taken in %4 ms, %5 lines recognised in %6 ms%7")
                          .arg(windowID)
                          .arg(image.width)
                          .arg(image.height)
                          .arg(wholeMilliseconds(taken - start))
                          .arg(lines ? lines->size() : 0)
                          .arg(msSince(clock, taken))
                          .arg(cancel.isCancelled() ? QStringLiteral(" (cancelled)") : QString()));
    return lines;
}

std::optional<QString> ScreenContextExtractor::recognizeText(const CapturedImage& image, qsizetype budget,
                                                             const CancellationToken& cancel) const
{
    const auto lines = recognizedLines(image, budget, cancel);
    return lines ? recognizedText(*lines, budget) : std::nullopt;
}

std::optional<QStringList> ScreenContextExtractor::recognizedLines(const CapturedImage& image, qsizetype budget,
                                                                   const CancellationToken& cancel) const
{
    const auto observations = deps_.textRecognizer->recognizeText(image, TextRecognitionLevel::fast, true, cancel);
    if (!observations) {
        // A recognition that could not run is a gap like a failed screenshot; a cancelled one is not.
        if (!cancel.isCancelled()) note(CaptureLimitation::Kind::ocrFailed);
        return std::nullopt;
    }
    // Lines are normalised before the length and duplicate checks, so two observations that differ
    // only in what normalisation removes count once.
    QStringList lines;
    QSet<QString> seen;
    qsizetype joined = 0;
    for (const TextObservation& observation : *observations) {
        // Observations without a top candidate add nothing.
        if (!observation.topCandidate) continue;
        const QString line = text::normalizeCapturedText(*observation.topCandidate);
        const qsizetype length = text::characterCount(line);
        if (length < 2 || seen.contains(line)) continue;
        seen.insert(line);
        // The running count includes one newline between lines; reading stops once it reaches the
        // budget, so the last line kept may run past it (budget 10, first line of 11 characters:
        // that one line is kept and reading stops).
        joined += (lines.isEmpty() ? 0 : 1) + length;
        lines << line;
        if (joined >= budget) break;
    }
    return lines;
}

std::optional<QString> ScreenContextExtractor::recognizedText(const QStringList& lines, qsizetype budget)
{
    // Lines are taken while the running count is below the budget, the same rule recognizedLines
    // stops by, so a list read under this budget is taken whole and one read under a larger budget
    // is shortened.
    qsizetype joined = 0;
    qsizetype taken = 0;
    // Budget 6 with lines "abc" and "defgh": joined becomes 3, then 3 + 1 + 5 = 9, both lines
    // taken, and the joined text of 9 characters is capped to its first 6 plus the ellipsis.
    for (; taken < lines.size() && joined < budget; ++taken) joined += (taken == 0 ? 0 : 1) + text::characterCount(lines[taken]);
    const QString text = text::normalizeCapturedText(lines.mid(0, taken).join(QLatin1Char('\n')));
    // Lines that normalise to nothing give no text, so such a window gets no recognised entry at
    // all.
    if (text.isEmpty()) return std::nullopt;
    return capped(text, budget);
}

QString ScreenContextExtractor::mergeOCRText(const std::optional<QString>& accessibilityText, const QString& recognizedText)
{
    // Both texts are trimmed first; a missing accessibility text counts as empty.
    const QString a = text::trimmed(accessibilityText.value_or(QString()));
    const QString o = text::trimmed(recognizedText);
    // The recognised part always carries the marker on its own line; with no accessibility text
    // the marked recognised text is returned even when it is empty, leaving the marker line alone.
    const QString marked = kRecognizedTextMarker.toString() + QLatin1Char('\n') + o;
    if (a.isEmpty()) return marked;
    if (o.isEmpty()) return a;
    // When one text contains the other only the longer is kept, a tie keeping the accessibility
    // text: "Inbox 3" against recognised "Inbox 3 unread" gives the marked recognised text.
    if (a.contains(o) || o.contains(a)) return text::characterCount(a) >= text::characterCount(o) ? a : marked;
    // Texts that do not overlap are both kept, the accessibility text first, separated by a blank
    // line.
    return a + QStringLiteral("\n\n") + marked;
}
std::vector<RecognitionJob> ScreenContextExtractor::draftJobs(const VisibleScreenContext& draft, ScreenContextMode mode,
                                                              const QStringList& excluded)
{
    std::vector<RecognitionJob> jobs = recognitionJobs(draft, mode, excluded);
    // In a draft, the window of the target that is marked as its focused window is not settled, so
    // every window of the target's process is read with the larger budget; textsOfJobs later cuts
    // the lines to each final job's budget.
    for (RecognitionJob& job : jobs)
        if (draft.targetProcessIdentifier && draft.windows[std::size_t(job.index)].processIdentifier == *draft.targetProcessIdentifier)
            job.budget = kTargetBudget;
    return jobs;
}

std::map<int, QString> ScreenContextExtractor::textsOfJobs(const std::vector<RecognitionJob>& jobs,
                                                           const std::map<int, QStringList>& lines)
{
    std::map<int, QString> texts;
    for (const RecognitionJob& job : jobs) {
        const auto found = lines.find(job.index);
        // A window without recognised lines (not read, failed, skipped or past the deadline) gets
        // no entry.
        if (found == lines.end()) continue;
        if (auto text = recognizedText(found->second, job.budget)) texts[job.index] = std::move(*text);
    }
    return texts;
}

std::vector<RecognitionJob> ScreenContextExtractor::recognitionJobs(const VisibleScreenContext& context,
                                                                    ScreenContextMode mode, const QStringList& excluded)
{
    std::vector<RecognitionJob> jobs;
    for (std::size_t i = 0; i < context.windows.size(); ++i) {
        const VisibleWindowContext& window = context.windows[i];
        // Withheld windows and those of sensitive or user-excluded bundles never get a job; a
        // window with an empty or missing bundle identifier skips the bundle checks.
        if (window.contentWithheld
            || (window.bundleIdentifier && !window.bundleIdentifier->isEmpty()
                && (PrivacyPolicy::isSensitiveBundle(window.bundleIdentifier)
                    || PrivacyPolicy::isUserExcludedBundle(window.bundleIdentifier, excluded))))
            continue;
        // In full mode every remaining window is eligible; otherwise only the target process's
        // windows, or, with no target process, those marked as the target window.
        const bool eligible = mode == ScreenContextMode::full
            || (context.targetProcessIdentifier ? window.processIdentifier == *context.targetProcessIdentifier
                                                : window.isTargetWindow);
        // A window without a window ID cannot be found among the capture's windows, so it gets no
        // job.
        if (!eligible || !window.windowID) continue;
        jobs.push_back({int(i), *window.windowID, window.isTargetWindow ? kTargetBudget : kOtherBudget});
    }
    return jobs;
}

std::set<int> ScreenContextExtractor::windowsReadWithoutPictures(const VisibleScreenContext& context)
{
    std::set<int> read;
    for (std::size_t i = 0; i < context.windows.size(); ++i)
        if (readWithoutPicture(context.windows[i].textSnippet)) read.insert(int(i));
    return read;
}

bool ScreenContextExtractor::readWithoutPicture(const std::optional<QString>& snippet)
{
    if (!snippet) return false;
    QStringView text = *snippet;
    // The occlusion marker is removed before counting, so it never counts toward the threshold:
    // 150 characters of text keep the picture, 250 give it up.
    if (text.startsWith(kMostlyOccludedMarker)) text = text.mid(kMostlyOccludedMarker.size());
    return text::characterCount(text::trimmed(text)) >= kTextWithoutPicture;
}

void ScreenContextExtractor::skip(RecognitionSkips& skips, const std::set<int>& indices)
{
    // An empty set is not told, so the hook and the lock are skipped when no window was read from
    // accessibility.
    if (!indices.empty()) skips.tell(indices);
}

namespace {

// The cores this process may run on: those of its CPU affinity (a container's or taskset's share of
// the machine), not the machine's, whose count put eight recognitions at once on two cores.
int usableCores()
{
    // At least one, so the pool and the pass always have a thread to run on.
    return std::max(1, QThread::idealThreadCount());
}

// Recognitions compute rather than wait: they get threads of their own, one per core, so a pass
// never takes the blocking pool's threads from the accessibility and pasteboard calls.
detail::WorkerThreads& recognitionThreads()
{
    // Created on first use and shared by every pass of every extractor in the process, with its
    // thread count fixed then.
    static detail::WorkerThreads threads(QStringLiteral("lq-recognition"), usableCores());
    return threads;
}

// The recognition children of one pass. The pass collects until every job has finished or the
// deadline fires, whichever is first, and then returns at once: children still queued or running
// are cancelled and left to end on their own. They hold this state (and a copy of the extractor)
// jointly, so nothing they touch goes away under them, and once the pass is closed nothing they
// report is taken.
struct RecognitionPass : std::enable_shared_from_this<RecognitionPass> {
    struct Outcome {
        // Only jobs that ended with lines have an entry here.
        std::map<int, QStringList> results;
        // Jobs that ended and were not skipped, whether or not they gave lines.
        std::size_t finished = 0;
        std::size_t skipped = 0; ///< no longer needed: not started, or not waited for
    };

    // maxAtOnce is raised to at least 1, so a zero never leaves the queue unstarted.
    RecognitionPass(ScreenContextExtractor extractor, ShareableContent content, std::vector<RecognitionJob> jobs,
                    std::size_t maxAtOnce)
        : extractor(std::move(extractor)), content(std::move(content)), queue(jobs.begin(), jobs.end()),
          total(jobs.size()), maxAtOnce(std::max<std::size_t>(maxAtOnce, 1))
    {
    }

    Task<Outcome> run(Scheduler& scheduler)
    {
        // The timer's callback holds the pass, so the pass lives at least until the deadline fires
        // or is cancelled.
        auto self = shared_from_this();
        // clock and deadlineAt are set before any child is posted; run must therefore be called
        // before skip, whose startQueued reads the clock.
        clock = &scheduler.clock();
        deadlineAt = clock->now() + ScreenContextExtractor::Deadlines::recognition;
        // Off the main thread, and checked again by every child as it starts and ends: a main
        // thread busy painting the first panel fired this deadline up to 0.4 s late.
        deadline = scheduler.afterOffMain(ScreenContextExtractor::Deadlines::recognition, [self] { self->close(); });
        startQueued();
        return done.task();
    }

    void startQueued()
    {
        std::vector<RecognitionJob> starting;
        {
            std::lock_guard lock(mutex);
            // Jobs are taken from the front under the lock, up to maxAtOnce running, and posted
            // after it is released.
            while (!closed && running < maxAtOnce && !queue.empty()) {
                starting.push_back(queue.front());
                startedIndices.insert(queue.front().index);
                queue.pop_front();
                ++running;
            }
        }
        for (const RecognitionJob& job : starting) {
            // Each child holds the pass, and the posting time is kept to log how long it queued
            // for a recognition thread.
            recognitionThreads().post([self = shared_from_this(), job, posted = clock->now()] {
                // Recognitions of an earlier pass still ending hold the threads.
                screenLog().debug(QStringLiteral("window %1: waited %2 ms for a recognition thread")
                                      .arg(job.windowID)
                                      .arg(msSince(*self->clock, posted)));
                // A child that starts after the deadline closes the pass itself, whether or not
                // the timer has fired yet.
                if (self->overdue()) {
                    self->close();
                    return;
                }
                // A job skipped after it was dequeued but before it started reports nothing;
                // finished sees it skipped and does not count it again.
                if (self->isSkipped(job.index)) {
                    self->finished(job.index, std::nullopt);
                    return;
                }
                auto lines = self->extractor.captureWindowLines(job.windowID, job.budget, self->content, self->cancel.token());
                self->finished(job.index, std::move(lines));
            });
        }
    }

    // Reaching the deadline exactly already counts as overdue.
    bool overdue() const { return !(clock->now() < deadlineAt); }

    bool isSkipped(int index)
    {
        std::lock_guard lock(mutex);
        return skipped.contains(index);
    }

    /// Drops the jobs of `indices`: queued ones never start, running ones are no longer waited
    /// for. Closes the pass when nothing else is left to wait for.
    void skip(const std::set<int>& indices)
    {
        bool all = false;
        {
            std::lock_guard lock(mutex);
            if (closed) return;
            for (const int index : indices) {
                // An index already skipped is ignored, so telling the same index twice counts it
                // once.
                if (!skipped.insert(index).second) continue;
                const auto queued = std::find_if(queue.begin(), queue.end(),
                                                 [index](const RecognitionJob& job) { return job.index == index; });
                if (queued != queue.end()) {
                    queue.erase(queued);
                    ++outcome.skipped;
                } else if (startedIndices.contains(index) && !endedIndices.contains(index)) {
                    ++outcome.skipped;
                }
            }
            // Total 3 with one finished: skipping a queued and a running job makes 1 + 2 = 3, and
            // the pass closes without waiting for the running one.
            all = outcome.finished + outcome.skipped == total;
        }
        if (all) close();
        else startQueued();
    }

    void finished(int index, std::optional<QStringList> text)
    {
        // A result that comes after the deadline lost the race to it, whenever its timer runs.
        if (overdue()) {
            close();
            return;
        }
        bool all = false;
        {
            std::lock_guard lock(mutex);
            if (closed) return;
            // Each ended job frees a slot, which startQueued fills from the queue below.
            --running;
            endedIndices.insert(index);
            // A skipped job was counted when it was skipped.
            if (!skipped.contains(index)) {
                ++outcome.finished;
                if (text) outcome.results[index] = std::move(*text);
            }
            all = outcome.finished + outcome.skipped == total;
        }
        if (all) close();
        else startQueued();
    }

    void close()
    {
        Outcome result;
        {
            std::lock_guard lock(mutex);
            // Only the first close acts; afterwards finished and skip return at their closed check
            // and nothing more is taken.
            if (closed) return;
            closed = true;
            // The outcome is copied under the lock, so children ending later cannot change what is
            // delivered.
            result = outcome;
        }
        deadline.cancel();
        // Running children see the cancelled token at their next check and stop without recording
        // notes.
        cancel.cancel();
        done.resolve(std::move(result));
    }

    const ScreenContextExtractor extractor;
    const ShareableContent content;
    CancellationSource cancel;
    TaskCompletion<Outcome> done;
    TimerHandle deadline;
    const Clock* clock = nullptr; ///< the scheduler's, set before any child starts
    Instant deadlineAt;           ///< set with `clock`

    std::mutex mutex;
    std::deque<RecognitionJob> queue;
    const std::size_t total;
    const std::size_t maxAtOnce;
    std::size_t running = 0;
    bool closed = false;
    Outcome outcome;
    // Indices told as no longer needed; startedIndices and endedIndices together tell which of
    // them are running.
    std::set<int> skipped;
    std::set<int> startedIndices;
    std::set<int> endedIndices;
};

} // namespace

Task<std::map<int, QStringList>> ScreenContextExtractor::recognizeLines(std::vector<RecognitionJob> jobs,
                                                                       std::shared_ptr<RecognitionSkips> skips) const
{
    // No jobs: the windows are not enumerated and the result is empty.
    if (jobs.empty()) co_return std::map<int, QStringList>{};
    ScreenCapture* capture = deps_.screenCapture;
    const Clock& clock = deps_.scheduler->clock();
    const Instant started = clock.now();
    auto enumerated = runBlocking([capture] { return capture->shareableContent(true, true); });
    const std::variant<ShareableContent, ScreenCaptureError> content = co_await enumerated;
    const Instant enumeratedAt = clock.now();
    // A failed enumeration is recorded once for the whole pass, and no picture is taken.
    if (const auto* error = std::get_if<ScreenCaptureError>(&content)) {
        note(CaptureLimitation::Kind::ocrFailed, QStringLiteral("Screen capture enumeration failed (") + error->localizedDescription
                                                     + QStringLiteral("); window text is limited to accessibility snippets."));
        co_return std::map<int, QStringList>{};
    }

    const std::size_t jobCount = jobs.size();
    const int configured = deps_.maxConcurrentRecognitions;
    const std::size_t atOnce = configured > 0 ? std::size_t(configured) : std::size_t(usableCores());
    // The pass gets a copy of the extractor, so it keeps the dependency pointers after this call
    // returns.
    auto pass = std::make_shared<RecognitionPass>(*this, std::get<ShareableContent>(content), std::move(jobs), atOnce);
    auto collected = pass->run(*deps_.scheduler);
    if (skips) {
        const std::weak_ptr<RecognitionPass> weak = pass;
        // attach returns the skips told so far and installs the hook for later ones; the hook
        // holds the pass weakly, so the skips object does not keep it alive.
        const std::set<int> told = skips->attach([weak](const std::set<int>& indices) {
            if (const auto alive = weak.lock()) alive->skip(indices);
        });
        pass->skip(told);
    }
    // From here the pass lives through its timer's and children's shared pointers.
    pass.reset();
    const RecognitionPass::Outcome outcome = co_await collected;
    screenLog().debug(QStringLiteral("pictures: windows enumerated in %1 ms, then %2 of %3 read in %4 ms, %5 at once, "
                                     "%6 not needed")
                          .arg(wholeMilliseconds(enumeratedAt - started))
                          .arg(outcome.finished)
                          .arg(jobCount)
                          .arg(msSince(clock, enumeratedAt))
                          .arg(atOnce)
                          .arg(outcome.skipped));

    // Jobs neither finished nor skipped ended by the deadline: 6 jobs with 3 finished and 1
    // skipped note "2 windows skipped … the 1.2s OCR deadline".
    if (outcome.finished + outcome.skipped < jobCount) {
        const std::size_t n = jobCount - outcome.finished - outcome.skipped;
        note(CaptureLimitation::Kind::ocrFailed,
             QString::number(n) + QStringLiteral(" window") + plural(qsizetype(n), "", "s")
                 + QStringLiteral(" skipped screen-text recognition: the ")
                 + QString::number(Deadlines::recognition.count())
                 + QStringLiteral("s OCR deadline was reached (partial results were kept)."));
    }
    co_return outcome.results;
}

VisibleScreenContext ScreenContextExtractor::mergeRecognizedText(VisibleScreenContext context,
                                                                 const std::map<int, QString>& results)
{
    for (const auto& [index, text] : results) {
        // An index outside the context's windows is ignored.
        if (index < 0 || std::size_t(index) >= context.windows.size()) continue;
        VisibleWindowContext& window = context.windows[std::size_t(index)];
        if (!window.textSnippet) {
            window.textSnippet = mergeOCRText(std::nullopt, text);
        } else if (window.textSnippet->startsWith(kMostlyOccludedMarker)) {
            const QString rest = text::trimmed(QStringView(*window.textSnippet).mid(kMostlyOccludedMarker.size()));
            window.textSnippet = kMostlyOccludedMarker.toString() + QLatin1Char('\n')
                + mergeOCRText(rest.isEmpty() ? std::nullopt : std::optional<QString>(rest), text);
        } else {
            window.textSnippet = mergeOCRText(window.textSnippet, text);
        }
    }
    return context;
}

} // namespace lq
