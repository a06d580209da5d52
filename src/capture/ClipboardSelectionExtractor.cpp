#include "capture/ClipboardSelectionExtractor.h"

#include "base/BlockingPool.h"
#include "base/Text.h"
#include "context/CaptureSignposter.h"
#include "platform/RichText.h"
#include "platform/VirtualKeys.h"

#include <QStringDecoder>

#include <atomic>
#include <utility>

namespace lq {

namespace {

constexpr Duration milliseconds(int ms) { return Duration(ms / 1000.0); }
// Virtual and real clocks add pauses in floating point: a budget counts as used up this close.
constexpr double kTimeEpsilon = 1e-6;

const QString kClipboardNote =
    QStringLiteral("Selection was captured via clipboard fallback: no surrounding document text was available.");
// PRIMARY is read without any key and leaves the clipboard alone: the note says so.
const QString kPrimaryNote = QStringLiteral(
    "Selection was captured from the primary selection, without a copy key: no surrounding document text was available.");

std::optional<QString> readText(const Pasteboard& pasteboard, const QString& type)
{
    auto data = pasteboard.dataWithin(type, PasteboardSnapshot::typeReadTimeout);
    if (!data) return std::nullopt;
    return QString::fromUtf8(*data);
}

} // namespace

/// Copy and cut keystrokes of the user (the platform's editing modifier with C or X, seen by a
/// listen-only tap; our own synthetic copy is not counted) while a read runs.
struct ClipboardSelectionExtractor::KeystrokeWatch {
    std::shared_ptr<std::atomic<int>> userCopies = std::make_shared<std::atomic<int>>(0);
    std::unique_ptr<EventTap> tap;

    /// Whether the user's own copies can be told apart; without a tap they cannot.
    bool isWatching() const { return tap && tap->isValid(); }
};

ClipboardSelectionExtractor::ClipboardSelectionExtractor(Pasteboard& pasteboard, KeyboardEvents& keyboard,
                                                         const Workspace& workspace, Scheduler& scheduler,
                                                         CaptureNoteSink notes)
    : pasteboard_(pasteboard), keyboard_(keyboard), workspace_(workspace), scheduler_(scheduler), notes_(std::move(notes))
{
}

bool ClipboardSelectionExtractor::isBefore(Instant deadline) const
{
    return (deadline - scheduler_.now()).count() > kTimeEpsilon;
}

std::optional<std::int32_t> ClipboardSelectionExtractor::frontProcess() const
{
    const auto front = workspace_.frontmostApplication();
    return front ? std::optional<std::int32_t>(front->processIdentifier) : std::nullopt;
}

bool ClipboardSelectionExtractor::PrimaryMemory::knows(std::int32_t owner, std::optional<std::uint32_t> taken) const
{
    std::lock_guard guard(lock_);
    return taken && owner_ == owner && taken_ == taken;
}

bool ClipboardSelectionExtractor::PrimaryMemory::changed(std::int32_t owner, std::optional<std::uint32_t> taken,
                                                         const QString& text) const
{
    std::lock_guard guard(lock_);
    return !(owner_ == owner && taken_ == taken && text_ == text);
}

void ClipboardSelectionExtractor::PrimaryMemory::remember(std::int32_t owner, std::optional<std::uint32_t> taken,
                                                          const QString& text)
{
    std::lock_guard guard(lock_);
    owner_ = owner;
    taken_ = taken;
    text_ = text;
}

Task<ClipboardSelectionExtractor::PrimaryRead> ClipboardSelectionExtractor::readPrimarySelection(
    std::optional<std::int32_t> target, std::shared_ptr<PrimaryMemory> memory) const
{
    const std::optional<std::int32_t> owner = target ? target : frontProcess();
    Pasteboard* pasteboard = &pasteboard_;
    return runBlocking([pasteboard, owner, memory] { return targetsPrimarySelection(*pasteboard, owner, memory.get()); });
}

Task<std::optional<QString>> ClipboardSelectionExtractor::readSelection(std::optional<std::int32_t> target,
                                                                       bool primaryAllowed,
                                                                       std::function<void()> nothingCopied)
{
    PrimaryRead primary;
    if (primaryAllowed && (!target || frontProcess() == target)) {
        const Task<PrimaryRead> reading = readPrimarySelection(target);
        primary = co_await reading;
    }
    const Task<std::optional<QString>> copying = readSelection(target, std::move(primary), std::move(nothingCopied));
    co_return co_await copying;
}

Task<std::optional<QString>> ClipboardSelectionExtractor::readSelection(std::optional<std::int32_t> target,
                                                                       PrimaryRead primary,
                                                                       std::function<void()> nothingCopied,
                                                                       bool intoTerminal)
{
    // The keystroke goes to whichever application is in front: never into another one than
    // intended, and never while a password field holds secure input.
    const std::optional<std::int32_t> keystrokeTarget = frontProcess();
    if (target && keystrokeTarget != target) co_return std::nullopt;

    // The selection the window system keeps apart (PRIMARY) needs no key and nothing to restore,
    // when it is the target's own.
    using Outcome = PrimaryRead::Outcome;
    if (primary.target != keystrokeTarget) primary = PrimaryRead{};
    logPrimary(primary, keystrokeTarget);
    if (primary.outcome == Outcome::targets && primary.text) {
        notes_.record(CaptureLimitation::Kind::clipboardOnlySelection, kPrimaryNote);
        co_return text::normalizeCapturedText(*primary.text);
    }
    if (!copyKeyAllowed(keystrokeTarget, intoTerminal)) co_return std::nullopt;
    const Task<std::optional<QString>> copying = copyWithKey(keystrokeTarget, std::move(nothingCopied));
    co_return co_await copying;
}

void ClipboardSelectionExtractor::logPrimary(const PrimaryRead& primary, std::optional<std::int32_t> keystrokeTarget)
{
    using Outcome = PrimaryRead::Outcome;
    const auto described = [&] {
        switch (primary.outcome) {
        case Outcome::notAsked: return QStringLiteral("not asked");
        case Outcome::notTheTargets: return QStringLiteral("not the target's or empty");
        case Outcome::stale: return QStringLiteral("taken before the last pointer press, not used");
        case Outcome::targets: return QStringLiteral("the target's");
        case Outcome::notAnsweredInTime: return QStringLiteral("no answer yet from a target that answers nothing else, not waited for");
        }
        return QString();
    };
    captureSignposter().debug(QStringLiteral("Primary selection: %1 (target %2)")
                                  .arg(described(), keystrokeTarget ? QString::number(*keystrokeTarget)
                                                                    : QStringLiteral("none")));
}

bool ClipboardSelectionExtractor::copyKeyAllowed(std::optional<std::int32_t> keystrokeTarget, bool intoTerminal)
{
    // A terminal takes the copy key as an interrupt of its running program: an emulator by its
    // process, a terminal panel of any other application by its focused element's role.
    if (intoTerminal || (keystrokeTarget && workspace_.isTerminalEmulator(*keystrokeTarget))) {
        captureSignposter().debug(QStringLiteral("Copy key: not sent, the target is a terminal"));
        return false;
    }
    if (keyboard_.isSecureEventInputEnabled()) return false;
    // A desktop that sends no synthetic keys (GNOME on Wayland) would only have the clipboard
    // cleared and put back for nothing.
    if (const Availability keys = keyboard_.syntheticKeysAvailability(); !keys) {
        notes_.record(CaptureLimitation::Kind::clipboardOnlySelection, keys.reason);
        return false;
    }
    return true;
}

std::shared_ptr<ClipboardSelectionExtractor::KeystrokeWatch> ClipboardSelectionExtractor::watchUserCopies()
{
    auto watch = std::make_shared<KeystrokeWatch>();
    watch->tap = keyboard_.createTap(
        EventTapLocation::hid, EventTapOptions::listenOnly, eventMaskBit(EventType::keyDown),
        [copies = watch->userCopies, modifier = keyboard_.editingModifier()](EventType type,
                                                                             const KeyEvent& event) -> std::optional<KeyEvent> {
            const bool copyOrCut = event.keyCode == VirtualKey::c || event.keyCode == VirtualKey::x;
            if (type == EventType::keyDown && copyOrCut && (event.flags & modifier) && !event.isSynthetic) ++*copies;
            return event;
        });
    return watch;
}

Task<std::optional<QString>> ClipboardSelectionExtractor::copyWithKey(std::optional<std::int32_t> keystrokeTarget,
                                                                      std::function<void()> nothingCopied)
{
    auto snapshotTask = runBlocking([this] {
        bool answered = true;
        auto snapshot = PasteboardSnapshot::take(pasteboard_, &answered);
        return std::pair(std::move(snapshot), answered);
    });
    const auto [snapshot, ownerAnswered] = co_await snapshotTask;
    // The user's clipboard belongs to a program that does not answer: its contents could not be
    // saved, and a copy would replace them for good.
    if (!ownerAnswered) co_return std::nullopt;
    const std::int64_t clearedCount = pasteboard_.clearContents();
    const std::int32_t self = workspace_.currentProcessIdentifier();
    const std::shared_ptr<KeystrokeWatch> watch = watchUserCopies();

    const Instant keyTime = scheduler_.now();
    co_await sendCopyKeystroke();

    // Wait for the copy, then watch for a late one until a fixed time after the key, however early
    // another change ended the wait. Pauses are never cut short: cancelling the caller must not
    // leave the user's pasteboard cleared or holding the target's copy.
    const Instant waitEnd = scheduler_.now() + milliseconds(maxWaitMs);
    const Instant watchEnd = waitEnd + milliseconds(lateCopyGraceMs);
    CopyWatch state{snapshot, clearedCount, keystrokeTarget, self, true};
    std::optional<QString> text;
    for (;;) {
        if (pasteboard_.changeCount() == state.known) {
            if (isBefore(state.waiting ? waitEnd : watchEnd)) {
                co_await scheduler_.sleep(milliseconds(pollIntervalMs));
                continue;
            }
            if (!state.waiting) break;
            // No copy in time: the user's contents go back, and a late copy is watched for.
            state.waiting = false;
            if (PasteboardSnapshot::restoreIfUnchanged(pasteboard_, state.keep, state.known, self))
                state.known = pasteboard_.changeCount();
            if (nothingCopied) std::exchange(nothingCopied, {})();
            continue;
        }
        const std::int64_t count = pasteboard_.changeCount();
        auto readTask = runBlocking([this, reading = state.waiting] {
            return std::pair(reading ? copiedText() : std::nullopt, pasteboard_.ownerProcessIdentifier());
        });
        auto [copied, owner] = co_await readTask;
        // Judged after a pass through the worker: keys the user pressed meanwhile have reached the watch.
        const Change change = judge(state, count, owner, *watch);
        if (change == Change::ownContents) {
            state.known = count;
        } else if (change == Change::usersCopy) {
            break;
        } else if (change == Change::targetsCopy) {
            if (state.waiting) text = std::move(copied);
            PasteboardSnapshot::restoreIfUnchanged(pasteboard_, state.keep, count, keystrokeTarget);
            break;
        } else {
            // Another program's copy is no selection and newer than what we saved: it is what a
            // late copy of the target's must give way to.
            state.waiting = false;
            if (nothingCopied) std::exchange(nothingCopied, {})();
            auto theirsTask = runBlocking([this] { return PasteboardSnapshot::take(pasteboard_); });
            std::optional<PasteboardSnapshot> theirs = co_await theirsTask;
            if (pasteboard_.changeCount() == count) {
                state.keep = std::move(theirs);
                state.known = count;
            }
        }
    }
    watch->tap.reset();
    captureSignposter().debug(QStringLiteral("Copy key: %1 %2 ms after the key")
                                  .arg(text ? QStringLiteral("the target's copy") : QStringLiteral("no copy of the target's"),
                                       QString::number(wholeMilliseconds(scheduler_.now() - keyTime))));

    if (text && !text::trimmed(*text).isEmpty()) notes_.record(CaptureLimitation::Kind::clipboardOnlySelection, kClipboardNote);
    co_return text;
}

ClipboardSelectionExtractor::Change ClipboardSelectionExtractor::judge(const CopyWatch& state, std::int64_t count,
                                                                       std::optional<std::int32_t> owner,
                                                                       const KeystrokeWatch& watch) const
{
    // Our own clear or restore, counted after the change it followed: nothing new.
    if (owner && *owner == state.self) return Change::ownContents;
    // A copy of the user's own is the newest contents, whoever made it.
    if (watch.userCopies->load() != 0) return Change::usersCopy;
    const bool single = count == state.known + 1;
    bool byTarget = single;
    if (state.keystrokeTarget && owner) byTarget = *owner == *state.keystrokeTarget;
    else if (state.keystrokeTarget && pasteboard_.identifiesOwners()) byTarget = false;
    if (!byTarget) return Change::foreign;
    // After the wait, without a tap the user's copy cannot be told from ours: it stays.
    if (!state.waiting && !(state.keystrokeTarget && watch.isWatching())) return Change::usersCopy;
    return Change::targetsCopy;
}

ClipboardSelectionExtractor::PrimaryRead ClipboardSelectionExtractor::targetsPrimarySelection(
    Pasteboard& pasteboard, std::optional<std::int32_t> target, PrimaryMemory* memory)
{
    using Outcome = PrimaryRead::Outcome;
    if (!target || pasteboard.primarySelectionOwner() != target) return {Outcome::notTheTargets, std::nullopt, target};
    const std::optional<std::uint32_t> taken = pasteboard.primarySelectionTime();
    // Taken before the last press, it is stale unless its owner kept the time of the PRIMARY last
    // seen: then only its contents tell whether the user has selected anew since.
    const bool predates = primarySelectionPredatesLastPress(taken, pasteboard.lastPointerPressTime());
    if (predates && !(memory && memory->knows(*target, taken))) return {Outcome::stale, std::nullopt, target};
    std::optional<QString> primary = primaryKeepingClipboard(pasteboard, *target);
    if (!primary || text::trimmed(*primary).isEmpty()) return {Outcome::notTheTargets, std::nullopt, target};
    const bool fresh = !predates || memory->changed(*target, taken, *primary);
    if (memory) memory->remember(*target, taken, *primary);
    if (!fresh) return {Outcome::stale, std::nullopt, target};
    const bool proven = predates || (taken && pasteboard.lastPointerPressTime());
    return {Outcome::targets, std::move(primary), target, proven};
}

std::optional<QString> ClipboardSelectionExtractor::primaryKeepingClipboard(Pasteboard& pasteboard, std::int32_t target)
{
    // An owner whose answer to a read of PRIMARY replaces the clipboard (AbiWord's empties it)
    // would take the user's clipboard with every press: what it held is saved first, and put
    // back when the target changed it meanwhile. A copy of another program's stays.
    const std::int64_t before = pasteboard.changeCount();
    const std::optional<std::int32_t> ownerBefore = pasteboard.ownerProcessIdentifier();
    const std::optional<PasteboardSnapshot> saved = PasteboardSnapshot::take(pasteboard);
    std::optional<QString> primary = pasteboard.primarySelection();
    // The owner asked now is the window system's answer; the change count may learn of the
    // change only a moment later.
    const std::optional<std::int32_t> ownerAfter = pasteboard.ownerProcessIdentifier();
    const std::int64_t after = pasteboard.changeCount();
    const bool targetTookIt = ownerAfter == target && ownerBefore != target;
    const bool changedUnowned = !ownerAfter && after == before + 1;
    if ((targetTookIt || changedUnowned) && PasteboardSnapshot::restoreIfUnchanged(pasteboard, saved, after, ownerAfter))
        captureSignposter().debug(QStringLiteral("Primary selection: its owner changed the clipboard as it was read; "
                                                 "the clipboard was put back"));
    return primary;
}

bool ClipboardSelectionExtractor::primarySelectionPredatesLastPress(std::optional<std::uint32_t> taken,
                                                                    std::optional<std::uint32_t> pressed)
{
    // Every drag, double or triple click and keyboard selection takes PRIMARY at or after its
    // last press; owners keep it after a click clears their highlight, so one taken before the
    // last press may be what the user no longer sees. Without both times, nothing is known.
    if (!taken || !pressed) return false;
    // Server times wrap at 2^32 ms: the signed difference orders two times within 24 days.
    return static_cast<std::int32_t>(*pressed - *taken) > 0;
}

Task<> ClipboardSelectionExtractor::sendCopyKeystroke()
{
    const auto source = keyboard_.createEventSource(EventSourceState::combinedSession);
    auto down = keyboard_.createKeyboardEvent(source, VirtualKey::c, true);
    auto up = keyboard_.createKeyboardEvent(source, VirtualKey::c, false);
    if (!down || !up) co_return;
    down->flags = keyboard_.editingModifier();
    up->flags = keyboard_.editingModifier();
    keyboard_.post(*down, EventTapLocation::session);
    co_await scheduler_.sleep(milliseconds(10));
    keyboard_.post(*up, EventTapLocation::session);
    co_await scheduler_.sleep(milliseconds(100));
}

std::optional<QString> ClipboardSelectionExtractor::copiedText() const
{
    if (auto plain = readText(pasteboard_, PasteboardType::string); plain && !plain->isEmpty())
        return text::normalizeCapturedText(*plain); // all whitespace: the empty text, and the search ends
    if (auto rtf = pasteboard_.dataWithin(PasteboardType::rtf, PasteboardSnapshot::typeReadTimeout)) {
        if (auto plain = richtext::plainTextFromRtf(*rtf); plain && !plain->isEmpty())
            return text::normalizeCapturedText(*plain);
    }
    if (auto html = pasteboard_.dataWithin(PasteboardType::html, PasteboardSnapshot::typeReadTimeout)) {
        auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = decoder(*html);
        if (decoder.hasError()) return std::nullopt;
        if (auto plain = htmlToPlainText(decoded); plain && !plain->isEmpty()) return text::normalizeCapturedText(*plain);
    }
    return std::nullopt;
}

std::optional<QString> ClipboardSelectionExtractor::htmlToPlainText(const QString& html)
{
    // Our own reader: it never fetches anything the markup refers to.
    if (auto plain = richtext::plainTextFromHtml(html.toUtf8())) return plain;
    return strippingTags(html);
}

QString ClipboardSelectionExtractor::strippingTags(QStringView html)
{
    QString out;
    out.reserve(html.size());
    qsizetype i = 0;
    while (i < html.size()) {
        const qsizetype open = html.indexOf(u'<', i);
        if (open < 0) break;
        const qsizetype close = html.indexOf(u'>', open + 1);
        if (close < 0) break; // no ">" ahead: nothing further can match
        if (close == open + 1) {
            // "<>" is no tag; the next match may start right after this "<".
            out += html.sliced(i, open + 1 - i);
            i = open + 1;
            continue;
        }
        out += html.sliced(i, open - i);
        i = close + 1;
    }
    out += html.sliced(i);
    return out;
}

} // namespace lq
