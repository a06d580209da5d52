// The selection read of a press: the accessibility read within the tier-1 wall, else a copy
// through the clipboard, and where a copied selection sits.

#include "capture/TextCaptureServiceInternal.h"

#include "base/BlockingPool.h"
#include "base/Deadline.h"
#include "base/Text.h"
#include "capture/AccessibilitySelectionExtractor.h"
#include "capture/ClipboardSelectionExtractor.h"
#include "context/CaptureSignposter.h"

namespace lq {

namespace {

using Kind = CaptureLimitation::Kind;

QString tier1Note()
{
    return QStringLiteral("The tier-1 selection read missed its ") + QString::number(800)
        + QStringLiteral("ms wall (slow accessibility target); the clipboard fallback was used.");
}

// The text selected in the page, or in the text field that has the focus (a field's selection is
// not the document's); a same-origin frame with the focus answers for itself.
const QString kPageSelectionScript = QStringLiteral(
    "(function () {"
    " var w = window;"
    " for (var i = 0; i < 8; ++i) {"
    "  var a = w.document.activeElement;"
    "  if (!a || a.tagName !== 'IFRAME' && a.tagName !== 'FRAME') break;"
    "  try { if (!a.contentWindow.document) break; w = a.contentWindow; } catch (e) { break; }"
    " }"
    " var f = w.document.activeElement;"
    " if (f && (f.tagName === 'TEXTAREA' || f.tagName === 'INPUT') && typeof f.selectionStart === 'number')"
    "  return f.type === 'password' ? '' : f.value.substring(f.selectionStart, f.selectionEnd);"
    " var s = w.getSelection();"
    " return s ? s.toString() : '';"
    "})()");

} // namespace

/// What the tier-1 accessibility read saw.
struct TextCaptureService::AXRead {
    std::optional<ExtractionResult> result;
    std::optional<QRectF> rectangle;
    std::optional<QRectF> window; // the frame `rectangle` was kept to
    /// Nothing selected, but a caret: the user selected nothing.
    bool caretOnly = false;
    /// Nothing selected in a text that says so: PRIMARY, if it is still the target's, is stale.
    bool noSelection = false;
    /// The element whose selection measured still empty or too narrow when the retries ran out.
    std::optional<AXElement> unsettledAt;
    /// The application did not answer at all (its accessibility is known to hang at present).
    bool noAnswer = false;
    /// Nothing selected, and the focused element is a terminal (by its role).
    bool terminal = false;
};

struct TextCaptureService::FastSelection {
    SelectionContext context;
    bool viaClipboard = false;
    /// Read through the clipboard from a target that answered in time: its window and the
    /// selection's place are worth asking for, after the arbiter's turn.
    bool placeWanted = false;
    /// Read through the clipboard after the accessibility read missed its wall: that read, still
    /// running, may yet give the selection's place (no new asks of the slow target).
    std::optional<Task<AXRead>> lateRead;
};

/// One press's selection read, handed from the press to the arbiter's turn.
struct TextCaptureService::SelectionRead {
    std::optional<std::int32_t> pid;
    std::optional<ActiveApplicationContext> app;
    std::shared_ptr<CaptureRecord> record;
    /// The application's text is withheld: its selection alone is read, no PRIMARY catch-up.
    bool withheld = false;
    WindowRead window;
    /// Resolved once the accessibility read is over (the background walks wait their turn).
    TaskCompletion<void> accessibilityReadDone;
    /// Resolved with the selection, or earlier with none once the copy key gave nothing.
    TaskCompletion<std::optional<FastSelection>> answer;
};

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
    const TaskCompletion<void> accessibilityReadDone;
    const WalkTurn walkTurn = finishedOrTimedOut(accessibilityReadDone.task(), kTier1Wall, *deps_.scheduler);
    const DeepTask deep = deepDocumentTask(targetPID, windowRead, app, record, walkTurn, hotkeyTime + kDeepDocumentDeadline);
    const ScreenTask screen = screenContextTask(targetPID, windowRead, app, record, walkTurn, deep);
    {
        // The page capture that follows an empty selection continues with these very tasks.
        std::lock_guard lock(stageDurationLock_);
        press->screen = screen;
        press->deep = deep;
    }

    SignpostInterval interval = captureSignposter().beginInterval(QStringLiteral("SelectionRead"), deps_.scheduler->clock());
    const Instant readStart = now();
    // Answered before the arbiter's turn ends when the copy key gave nothing: the watch for a late
    // copy keeps the pasteboard guarded in that turn, while the page capture needs none of it.
    const TaskCompletion<std::optional<FastSelection>> answer;
    arbiter_.run([this, read = SelectionRead{targetPID, app, record, withheld, windowRead, accessibilityReadDone, answer}] {
        return readFastSelectionAnswering(read);
    });

    const Task<std::optional<FastSelection>> answered = answer.task();
    std::optional<FastSelection> fast = co_await answered;
    if (fast && fast->placeWanted) {
        const Task<void> placing = placeClipboardSelection(targetPID, fast->context, record);
        co_await placing;
    } else if (fast && fast->lateRead) {
        const Task<void> placing = placeByLateRead(*fast->lateRead, fast->context);
        co_await placing;
    }
    interval.end();
    record->setDuration(stage::selectionReadMs, wholeMilliseconds(now() - readStart));

    if (!fast) {
        {
            std::lock_guard lock(stageDurationLock_);
            press->nothingSelected = true;
        }
        SelectionCaptureOutcome nothing{std::nullopt, std::nullopt, hotkeyTime, std::nullopt};
        // A target that missed the wall and gave no copy either may well have had text selected.
        const auto notes = record->notes();
        const bool unanswered = std::any_of(notes.begin(), notes.end(), [](const CaptureLimitation& note) {
            return note.kind == Kind::axTraversalDeadline && note.detail == tier1Note();
        });
        if (unanswered) nothing.unansweredApplication = app ? app->appName.value_or(QString()) : QString();
        co_return nothing;
    }

    std::optional<Task<std::optional<SurroundingText>>> enrichment;
    if (!fast->viaClipboard && !fast->context.fullText && !withheld) {
        const Duration budget = std::max(Duration(kEnrichmentDeadline - (now() - hotkeyTime)), kMinimumEnrichmentBudget);
        enrichment = enrichSelection(targetPID, fast->context.selectedText, budget, record);
    }
    const Task<SettledSelectionCapture> settled = settleSelectionCapture(fast->context, enrichment, hotkeyTime, screen,
                                                                         deep, record);
    co_return SelectionCaptureOutcome{fast->context, settled, hotkeyTime, std::nullopt};
}

Task<std::optional<TextCaptureService::FastSelection>> TextCaptureService::readFastSelectionAnswering(SelectionRead in)
{
    const TaskCompletion<std::optional<FastSelection>> answer = in.answer;
    const Task<std::optional<FastSelection>> reading = readFastSelection(std::move(in));
    std::optional<FastSelection> fast = co_await reading;
    answer.resolve(fast); // ignored when the copy key's emptiness answered already
    co_return fast;
}

Task<std::optional<TextCaptureService::FastSelection>> TextCaptureService::readFastSelection(SelectionRead in)
{
    const CaptureNoteSink sink = sinkFor(in.record);
    const Instant readStart = now();
    // Empty bounds are asked again until shortly before the wall, so the read still makes it.
    const SelectionBoundsRetry boundsRetry{deps_.scheduler, readStart + kTier1Wall - kBoundsRetryMargin};
    auto clipboard = std::make_shared<ClipboardSelectionExtractor>(*deps_.pasteboard, *deps_.keyboard, *deps_.workspace,
                                                                   *deps_.scheduler, sink);
    // PRIMARY is read beside the accessibility read: it tells a read that trails the user's last
    // drag, and an owner that does not answer runs out its time-outs within the wall.
    const Task<ClipboardSelectionExtractor::PrimaryRead> primaryRead = clipboard->readPrimarySelection(in.pid, primaryMemory_);
    const Task<AXRead> accessibilityRead = readAccessibleSelection(in.pid, sink, boundsRetry);
    const Task<DeadlineAwaitOutcome<AXRead>> raced = awaitWithDeadline(accessibilityRead, kTier1Wall, *deps_.scheduler);
    DeadlineAwaitOutcome<AXRead> outcome = co_await raced;
    if (!in.withheld && outcome.isFinished() && outcome.value().result) {
        const Task<AXRead> caughtUp = catchUpWithPrimary(outcome.value(), primaryRead, in.pid, sink, boundsRetry,
                                                         readStart + kTier1Wall);
        outcome = DeadlineAwaitOutcome<AXRead>::finished(co_await caughtUp);
    }
    in.accessibilityReadDone.resolve();
    logAccessibilityRead(outcome, now() - readStart);

    const bool wallMissed = outcome.isDeadlineExpired();
    // An application that is known not to answer at present is as slow as one past the wall.
    const bool unanswered = wallMissed || outcome.value().noAnswer;
    // A missed wall is noted below, once the page script (which asks nothing of the slow tree)
    // has not answered either.
    if (!unanswered) {
        const AXRead& read = outcome.value();
        if (read.result) {
            const Task<FastSelection> reading = selectionFromAccessibility(in, read);
            co_return co_await reading;
        }
        // A caret and no selection: the user selected nothing, and a copy would take the line.
        if (read.caretOnly) co_return std::nullopt;
    }

    if (!in.withheld) {
        // A page that says nothing is selected, or searches its tree to the wall for one, may only
        // have lost track of its selection (Chromium's, when the selection was made before its
        // tree woke): its own script knows, and what it says is live (PRIMARY may not be).
        const Task<std::optional<QString>> asking = pageScriptSelection(in.pid);
        if (const std::optional<QString> selected = co_await asking) {
            const AXUtilities::WindowInfo front = co_await in.window;
            SelectionContext context;
            context.selectedText = text::normalizeCapturedText(*selected);
            co_return fastSelection(in, std::move(context), front);
        }
    }
    if (unanswered) sink.record(Kind::axTraversalDeadline, tier1Note());

    const std::optional<AXRead> answered = unanswered ? std::nullopt : std::optional<AXRead>(outcome.value());
    const Task<std::optional<FastSelection>> copying = readByCopyKey(in, clipboard, primaryRead, answered, readStart);
    std::optional<FastSelection> fast = co_await copying;
    if (!fast) co_return std::nullopt;
    // After a missed wall the target is slow: no further accessibility calls.
    fast->placeWanted = !unanswered;
    if (wallMissed) fast->lateRead = accessibilityRead;
    co_return fast;
}

void TextCaptureService::logAccessibilityRead(const DeadlineAwaitOutcome<AXRead>& outcome, Duration took)
{
    const auto seen = [&]() -> QString {
        if (outcome.isDeadlineExpired()) return QStringLiteral("past its wall");
        const AXRead& read = outcome.value();
        if (read.result) return QStringLiteral("a selection");
        if (read.noAnswer) return QStringLiteral("no answer from the application");
        if (read.caretOnly) return QStringLiteral("a caret only");
        return read.noSelection ? QStringLiteral("a text without selection") : QStringLiteral("no selection");
    };
    captureSignposter().debug(QStringLiteral("Accessibility selection read: %1 after %2 ms")
                                  .arg(seen(), QString::number(wholeMilliseconds(took))));
}

TextCaptureService::FastSelection TextCaptureService::fastSelection(const SelectionRead& in, SelectionContext context,
                                                                    const std::optional<AXUtilities::WindowInfo>& window) const
{
    if (window) {
        context.windowTitle = window->title;
        context.url = window->url;
    }
    context.activeApplication = in.app;
    if (in.app) context.limitations = limitationsOf(*in.record);
    FastSelection fast;
    fast.context = std::move(context);
    return fast;
}

Task<TextCaptureService::FastSelection> TextCaptureService::selectionFromAccessibility(SelectionRead in, AXRead read)
{
    // The press's own read of the front window, begun with the press, names the window.
    const AXUtilities::WindowInfo front = co_await in.window;
    SelectionContext context;
    context.selectedText = text::normalizeCapturedText(read.result->selectedText);
    // The full text as read is compared; the range is found again in the normalised text.
    if (!in.withheld && read.result->fullText
        && text::characterCount(*read.result->fullText) > text::characterCount(context.selectedText) + 100) {
        context.fullText = text::normalizeCapturedText(*read.result->fullText);
        context.selectionRange = AccessibilitySelectionExtractor::locateSelectionRange(context.selectedText, *context.fullText);
    }
    context.selectionScreenRect = read.rectangle;
    context.windowScreenRect = read.window;
    FastSelection fast = fastSelection(in, std::move(context), front);
    if (read.unsettledAt && !read.rectangle) {
        const Task<void> placing = placeUnsettledSelection(*read.unsettledAt, in.record, fast.context);
        co_await placing;
    }
    co_return fast;
}

Task<std::optional<TextCaptureService::FastSelection>> TextCaptureService::readByCopyKey(
    SelectionRead in, std::shared_ptr<ClipboardSelectionExtractor> clipboard,
    Task<ClipboardSelectionExtractor::PrimaryRead> primaryRead, std::optional<AXRead> answered, Instant readStart)
{
    const Task<std::optional<ClipboardSelectionExtractor::PrimaryRead>> owning =
        primaryForCopyKey(in.pid, primaryRead, answered, readStart);
    std::optional<ClipboardSelectionExtractor::PrimaryRead> primary = co_await owning;
    if (!primary) co_return std::nullopt;
    // A terminal-role focus forbids the copy key; so does an unanswered read of an application
    // whose focus has been a terminal, since where its focus is now cannot be told.
    if (in.pid && answered) noteTerminalHost(*in.pid, answered->terminal);
    const bool intoTerminal = in.pid && (answered ? answered->terminal : hostsTerminal(*in.pid));
    const Task<std::optional<QString>> copying = clipboard->readSelection(
        in.pid, std::move(*primary), [answer = in.answer] { answer.resolve(std::nullopt); }, intoTerminal);
    const std::optional<QString> copied = co_await copying;
    if (!copied || text::trimmed(*copied).isEmpty()) co_return std::nullopt;

    SelectionContext context;
    context.selectedText = text::normalizeCapturedText(*copied);
    FastSelection fast = fastSelection(in, std::move(context), std::nullopt);
    fast.viaClipboard = true;
    co_return fast;
}

Task<std::optional<ClipboardSelectionExtractor::PrimaryRead>> TextCaptureService::primaryForCopyKey(
    std::optional<std::int32_t> pid, Task<ClipboardSelectionExtractor::PrimaryRead> primaryRead,
    std::optional<AXRead> answered, Instant readStart)
{
    using PrimaryOutcome = ClipboardSelectionExtractor::PrimaryRead::Outcome;
    ClipboardSelectionExtractor::PrimaryRead primary;
    if (answered && answered->noSelection) {
        // The text says nothing is selected in it. Where the selection the target last took
        // predates the last pointer press, a click has cleared it since and the window system
        // agrees: nothing is selected, and a copy key would find nothing.
        // Otherwise the text may only have lost track of a selection (a page's, made before its
        // tree woke): the copy key asks, and what the target still owns in PRIMARY is not taken
        // for it.
        const Task<DeadlineAwaitOutcome<ClipboardSelectionExtractor::PrimaryRead>> primaryWait =
            awaitWithDeadline(primaryRead, std::max(Duration(kTier1Wall - (now() - readStart)), Duration(0)),
                              *deps_.scheduler);
        const auto held = co_await primaryWait;
        if (held.isFinished() && held.value().outcome == PrimaryOutcome::stale) {
            captureSignposter().debug(QStringLiteral("Primary selection: taken before the last pointer press, and the "
                                                     "text says nothing is selected: no copy key"));
            co_return std::nullopt;
        }
        // A selection proven made since the last press is the one the user sees, whatever the
        // text says (Firefox's PDF viewer reports its text without the selection in it).
        if (held.isFinished() && held.value().outcome == PrimaryOutcome::targets && held.value().provenFresh)
            primary = held.value();
        else
            primary.outcome = PrimaryOutcome::notAsked;
    } else if (answered || primaryRead.isReady()) {
        primary = co_await primaryRead;
    } else {
        // The owner that did not answer accessibility has not answered this either: the copy
        // key's own wait is all it is given.
        primary.outcome = PrimaryOutcome::notAnsweredInTime;
        primary.target = pid;
    }
    co_return primary;
}

void TextCaptureService::noteTerminalHost(std::int32_t pid, bool terminalFocused)
{
    if (!terminalFocused) return;
    std::lock_guard lock(terminalHostsLock_);
    terminalHosts_.insert(pid);
}

bool TextCaptureService::hostsTerminal(std::int32_t pid) const
{
    std::lock_guard lock(terminalHostsLock_);
    return terminalHosts_.contains(pid);
}

Task<TextCaptureService::AXRead> TextCaptureService::readAccessibleSelection(std::optional<std::int32_t> pid,
                                                                            CaptureNoteSink sink,
                                                                            SelectionBoundsRetry boundsRetry)
{
    AXUtilities* utilities = &utilities_;
    const Dependencies* deps = &deps_;
    return runBlocking([utilities, deps, pid, sink, boundsRetry]() -> AXRead {
        AccessibilitySelectionExtractor extractor(*utilities, *deps->workspace, *deps->screens, deps->scheduler->clock(),
                                                  sink);
        AXRead read;
        auto result = extractor.readSelection(pid);
        if (!result || text::trimmed(result->selectedText).isEmpty()) {
            read.caretOnly = !result && extractor.lastReadSawCaretOnly();
            read.noSelection = !result && extractor.lastReadSawTextWithoutSelection();
            read.noAnswer = !result && extractor.lastReadHadNoAnswer();
            read.terminal = !result && extractor.lastReadSawTerminal();
            return read;
        }
        read.result = std::move(result);
        // The element just read: its application and focus are not looked up again.
        if (const auto& focused = extractor.lastFocusedElement()) {
            read.rectangle = extractor.selectionScreenRect(*focused, boundsRetry);
            read.window = extractor.lastWindowScreenRect();
            if (extractor.lastBoundsUnsettled()) read.unsettledAt = *focused;
        }
        return read;
    });
}

Task<TextCaptureService::AXRead> TextCaptureService::catchUpWithPrimary(AXRead read,
                                                                       Task<ClipboardSelectionExtractor::PrimaryRead> primary,
                                                                       std::optional<std::int32_t> pid,
                                                                       CaptureNoteSink sink,
                                                                       SelectionBoundsRetry boundsRetry, Instant wall)
{
    const Task<DeadlineAwaitOutcome<ClipboardSelectionExtractor::PrimaryRead>> asked =
        awaitWithDeadline(primary, kPrimaryCompareGrace, *deps_.scheduler);
    const DeadlineAwaitOutcome<ClipboardSelectionExtractor::PrimaryRead> owners = co_await asked;
    if (!owners.isFinished() || !owners.value().text) co_return read;
    // Spacing and object characters differ between the two by nature; the words do not.
    const auto words = [](QStringView text) {
        QString kept;
        kept.reserve(text.size());
        for (const QChar c : text)
            if (!c.isSpace() && c != QChar::ObjectReplacementCharacter) kept.append(c);
        return kept;
    };
    const QString primaryWords = words(*owners.value().text);
    // A drag seen half way is the start or the end of where it ended; any other difference (a
    // list's bullets, a field's own selection) is not waited out.
    const auto trails = [&](const AXRead& seen) {
        const QString seenWords = words(seen.result->selectedText);
        if (seenWords == primaryWords) return false;
        const auto within = [](const QString& part, const QString& whole) {
            return whole.startsWith(part) || whole.endsWith(part);
        };
        return within(seenWords, primaryWords) || within(primaryWords, seenWords);
    };
    const Instant start = now();
    int reads = 0;
    while (trails(read) && now() + kLaggingReadRetry < wall) {
        co_await deps_.scheduler->sleep(kLaggingReadRetry);
        const Task<DeadlineAwaitOutcome<AXRead>> again =
            awaitWithDeadline(readAccessibleSelection(pid, sink, boundsRetry), wall - now(), *deps_.scheduler);
        const DeadlineAwaitOutcome<AXRead> outcome = co_await again;
        ++reads;
        if (!outcome.isFinished() || !outcome.value().result) break;
        read = outcome.value();
    }
    // A read that never caught up with the drag's end (WebKitGTK reports a drag that ends on a
    // span's last character one character short, for good) gives way to the target's PRIMARY when
    // that is proven made since the last press: it is what the user sees selected.
    const bool primaryStands = trails(read) && owners.value().outcome == ClipboardSelectionExtractor::PrimaryRead::Outcome::targets
        && owners.value().provenFresh;
    if (reads > 0 || primaryStands)
        captureSignposter().debug(QStringLiteral("Accessibility selection differed from the primary selection: read "
                                                 "%1 more times in %2 ms, %3")
                                      .arg(QString::number(reads), QString::number(wholeMilliseconds(now() - start)),
                                           primaryStands ? QStringLiteral("still trailing; the primary selection is used")
                                           : trails(read) ? QStringLiteral("still trailing; the last read is used")
                                                          : QStringLiteral("caught up")));
    if (primaryStands) {
        const QString taken = text::normalizeCapturedText(*owners.value().text);
        read.result->selectedText = taken;
        read.result->selectionRange = read.result->fullText
            ? AccessibilitySelectionExtractor::locateSelectionRange(taken, *read.result->fullText)
            : std::nullopt;
    }
    co_return read;
}

Task<std::optional<QString>> TextCaptureService::pageScriptSelection(std::optional<std::int32_t> pid)
{
    if (!pid || !deps_.browserDetector || !deps_.scriptRunner || !deps_.consent) co_return std::nullopt;
    const std::optional<BrowserInfo> browser = deps_.browserDetector->detect(*pid);
    if (!browser || !isChromiumFamily(browser->type)) co_return std::nullopt;
    // A browser known to refuse page scripts (no debugging port, automation denied) is not asked:
    // the ask would only queue behind other scripts to be refused.
    if (const auto status = deps_.consent->persistedStatus(browser->bundleID);
        status && *status != AutomationConsentService::DeepCaptureStatus::ready)
        co_return std::nullopt;
    const Instant start = now();
    const Task<ScriptResult> running = deps_.scriptRunner->executeScript(kPageSelectionScript, *browser,
                                                                         kPageSelectionTimeout.count());
    const ScriptResult result = co_await running;
    captureSignposter().debug(QStringLiteral("Page script selection: %1 after %2 ms")
                                  .arg(result.content ? QStringLiteral("%1 characters").arg(result.content->size())
                                                      : QStringLiteral("no answer"),
                                       QString::number(wholeMilliseconds(now() - start))));
    if (!result.content || text::trimmed(*result.content).isEmpty()) co_return std::nullopt;
    co_return result.content;
}

Task<void> TextCaptureService::placeByLateRead(Task<AXRead> lateRead, SelectionContext& context)
{
    // A read that missed the wall by a little (a first press under load) has usually found the
    // very selection by now: without its place the card would go by the pointer, which the drag
    // left at the selection's end, over the text.
    const Task<DeadlineAwaitOutcome<AXRead>> raced = awaitWithDeadline(lateRead, kLateReadGrace, *deps_.scheduler);
    const DeadlineAwaitOutcome<AXRead> outcome = co_await raced;
    if (!outcome.isFinished()) co_return;
    const AXRead& read = outcome.value();
    // Only the place of the same selection: the late read's text must be the text taken.
    if (!read.result || !read.rectangle
        || text::normalizeCapturedText(read.result->selectedText) != context.selectedText)
        co_return;
    context.selectionScreenRect = read.rectangle;
    context.windowScreenRect = read.window;
}

Task<void> TextCaptureService::placeUnsettledSelection(AXElement focused, std::shared_ptr<CaptureRecord> record,
                                                       SelectionContext& context)
{
    // A read that found the selection late (a browser under load) left its measure no time to
    // settle, and Firefox measures a selection only once asked: without its place the card would
    // go by the pointer, which Xwayland does not see over a native window.
    struct Place {
        std::optional<QRectF> rectangle;
        std::optional<QRectF> window;
    };
    const CaptureNoteSink sink = sinkFor(std::move(record));
    AXUtilities* utilities = &utilities_;
    const Dependencies* deps = &deps_;
    const SelectionBoundsRetry boundsRetry{deps_.scheduler, now() + kLateReadGrace, true};
    const Task<Place> measuring = runBlocking([utilities, deps, sink, boundsRetry, focused] {
        AccessibilitySelectionExtractor extractor(*utilities, *deps->workspace, *deps->screens, deps->scheduler->clock(),
                                                  sink);
        Place found;
        found.rectangle = extractor.selectionScreenRect(focused, boundsRetry);
        found.window = extractor.lastWindowScreenRect();
        return found;
    });
    // The last ask may begin as the grace ends: the margin lets its answer in.
    const Task<DeadlineAwaitOutcome<Place>> raced = awaitWithDeadline(measuring, kLateReadGrace + kBoundsRetryMargin,
                                                                      *deps_.scheduler);
    const DeadlineAwaitOutcome<Place> outcome = co_await raced;
    captureSignposter().debug(QStringLiteral("Selection measured again after a late read: %1")
                                  .arg(!outcome.isFinished()           ? QStringLiteral("past its grace")
                                           : outcome.value().rectangle ? QStringLiteral("placed")
                                                                       : QStringLiteral("still unknown")));
    if (!outcome.isFinished() || !outcome.value().rectangle) co_return;
    context.selectionScreenRect = outcome.value().rectangle;
    context.windowScreenRect = outcome.value().window;
}

Task<void> TextCaptureService::placeClipboardSelection(std::optional<std::int32_t> pid, SelectionContext& context,
                                                       std::shared_ptr<CaptureRecord> record)
{
    struct Place {
        std::optional<AXUtilities::WindowInfo> window;
        std::optional<QRectF> rectangle;
        std::optional<QRectF> frame; // the window's on screen, as the rectangle was kept to it
    };
    const CaptureNoteSink sink = sinkFor(std::move(record));
    AXUtilities* utilities = &utilities_;
    const Dependencies* deps = &deps_;
    const SelectionBoundsRetry boundsRetry{deps_.scheduler,
                                                                   now() + kTier1Wall - kBoundsRetryMargin};
    const Task<Place> where = runBlocking([utilities, deps, pid, sink, boundsRetry, selected = context.selectedText] {
        Place found;
        if (const auto element = utilities->focusedApplicationElement(pid)) found.window = utilities->windowInfo(*element);
        AccessibilitySelectionExtractor extractor(*utilities, *deps->workspace, *deps->screens, deps->scheduler->clock(),
                                                  sink);
        found.rectangle = extractor.selectionScreenRect(pid, boundsRetry, selected);
        found.frame = extractor.lastWindowScreenRect();
        // An application that tells accessibility nothing still has its window on the list.
        if (!found.frame && pid && deps->windowList) found.frame = frontWindowFrame(*deps->windowList, *deps->screens, *pid);
        return found;
    });
    const Task<DeadlineAwaitOutcome<Place>> raced = awaitWithDeadline(where, kTier1Wall, *deps_.scheduler);
    const DeadlineAwaitOutcome<Place> outcome = co_await raced;
    if (!outcome.isFinished()) co_return;
    const Place& place = outcome.value();
    if (place.window) {
        context.windowTitle = place.window->title;
        context.url = place.window->url;
    }
    context.selectionScreenRect = place.rectangle;
    context.windowScreenRect = place.frame;
}

} // namespace lq
