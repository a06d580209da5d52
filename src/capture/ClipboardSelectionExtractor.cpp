#include "capture/ClipboardSelectionExtractor.h"

#include "base/BlockingPool.h"
#include "base/Text.h"
#include "platform/RichText.h"
#include "platform/VirtualKeys.h"

#include <QStringDecoder>

#include <atomic>

namespace lq {

namespace {

constexpr Duration milliseconds(int ms) { return Duration(ms / 1000.0); }
// Virtual and real clocks add pauses in floating point: a budget counts as used up this close.
constexpr double kTimeEpsilon = 1e-6;

const QString kClipboardNote =
    QStringLiteral("Selection was captured via clipboard fallback: no surrounding document text was available.");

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

Task<std::optional<QString>> ClipboardSelectionExtractor::readSelection(std::optional<std::int32_t> target,
                                                                       bool primaryAllowed)
{
    // The keystroke goes to whichever application is in front: never into another one than
    // intended, and never while a password field holds secure input.
    const auto front = workspace_.frontmostApplication();
    const std::optional<std::int32_t> keystrokeTarget =
        front ? std::optional<std::int32_t>(front->processIdentifier) : std::nullopt;
    if (target && keystrokeTarget != target) co_return std::nullopt;

    // The selection the window system keeps apart (PRIMARY) needs no key and nothing to restore,
    // when it is the target's own.
    auto primaryTask = runBlocking([this, keystrokeTarget, primaryAllowed] {
        return primaryAllowed ? targetsPrimarySelection(keystrokeTarget) : std::nullopt;
    });
    if (std::optional<QString> primary = co_await primaryTask) {
        notes_.record(CaptureLimitation::Kind::clipboardOnlySelection, kClipboardNote);
        co_return text::normalizeCapturedText(*primary);
    }
    // A terminal takes the copy key as an interrupt of its running program.
    if (keystrokeTarget && workspace_.isTerminalEmulator(*keystrokeTarget)) co_return std::nullopt;
    if (keyboard_.isSecureEventInputEnabled()) co_return std::nullopt;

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

    auto watch = std::make_shared<KeystrokeWatch>();
    watch->tap = keyboard_.createTap(
        EventTapLocation::hid, EventTapOptions::listenOnly, eventMaskBit(EventType::keyDown),
        [copies = watch->userCopies, modifier = keyboard_.editingModifier()](EventType type,
                                                                             const KeyEvent& event) -> std::optional<KeyEvent> {
            const bool copyOrCut = event.keyCode == VirtualKey::c || event.keyCode == VirtualKey::x;
            if (type == EventType::keyDown && copyOrCut && (event.flags & modifier) && !event.isSynthetic) ++*copies;
            return event;
        });

    co_await sendCopyKeystroke();

    // Wait for the copy. Pauses are never cut short: cancelling the caller must not leave the
    // user's pasteboard cleared.
    const Instant waitEnd = scheduler_.now() + milliseconds(maxWaitMs);
    bool changed = false;
    for (;;) {
        if (pasteboard_.changeCount() != clearedCount) {
            changed = true;
            break;
        }
        if (!isBefore(waitEnd)) break;
        co_await scheduler_.sleep(milliseconds(pollIntervalMs));
    }

    std::optional<QString> text;
    if (!changed) {
        PasteboardSnapshot::restoreIfUnchanged(pasteboard_, snapshot, clearedCount, self);
        auto guard = guardLateCopy(snapshot, keystrokeTarget, watch);
        co_await guard;
    } else {
        auto textTask = runBlocking([this] { return std::pair(copiedText(), pasteboard_.ownerProcessIdentifier()); });
        auto [copied, owner] = co_await textTask;
        // Judged after a pass through the worker: keys the user pressed meanwhile have reached the watch.
        if (isOurCopy(clearedCount, keystrokeTarget, owner, *watch)) {
            text = std::move(copied);
            PasteboardSnapshot::restoreIfUnchanged(pasteboard_, snapshot, clearedCount + 1, keystrokeTarget);
        } else {
            auto keeping = keepForeignChange(keystrokeTarget, watch);
            co_await keeping;
        }
    }
    watch->tap.reset();

    if (text && !text::trimmed(*text).isEmpty()) notes_.record(CaptureLimitation::Kind::clipboardOnlySelection, kClipboardNote);
    co_return text;
}

// Any change not ours (another program's write, the user's own copy) is no selection and newer
// than what we saved: it stays. Our copy landing on it late puts it back.
Task<> ClipboardSelectionExtractor::keepForeignChange(std::optional<std::int32_t> keystrokeTarget,
                                                      std::shared_ptr<KeystrokeWatch> watch)
{
    const std::int64_t theirsCount = pasteboard_.changeCount();
    auto theirsTask = runBlocking([this] { return PasteboardSnapshot::take(pasteboard_); });
    const std::optional<PasteboardSnapshot> theirs = co_await theirsTask;
    if (pasteboard_.changeCount() != theirsCount) co_return;
    auto guard = guardLateCopy(theirs, keystrokeTarget, std::move(watch));
    co_await guard;
}

std::optional<QString> ClipboardSelectionExtractor::targetsPrimarySelection(std::optional<std::int32_t> target) const
{
    if (!target || pasteboard_.primarySelectionOwner() != target) return std::nullopt;
    std::optional<QString> primary = pasteboard_.primarySelection();
    if (!primary || text::trimmed(*primary).isEmpty()) return std::nullopt;
    return primary;
}

bool ClipboardSelectionExtractor::isOurCopy(std::int64_t clearedCount, std::optional<std::int32_t> keystrokeTarget,
                                            std::optional<std::int32_t> owner, const KeystrokeWatch& watch) const
{
    // One change after ours, by the application the key went to (where the pasteboard can tell
    // owners), with no copy of the user's own seen meanwhile.
    if (pasteboard_.changeCount() != clearedCount + 1) return false;
    if (watch.userCopies->load() != 0) return false;
    if (!keystrokeTarget) return true;
    return owner ? owner == keystrokeTarget : !pasteboard_.identifiesOwners();
}

// A copy arriving after the wait would leave the selection on the user's pasteboard. Only that
// change is undone: exactly one change since the restore, made by the application the keystroke
// went to, with no copy or cut of the user's own seen meanwhile. Anything else stays.
Task<> ClipboardSelectionExtractor::guardLateCopy(std::optional<PasteboardSnapshot> snapshot,
                                                  std::optional<std::int32_t> keystrokeTarget,
                                                  std::shared_ptr<KeystrokeWatch> watch)
{
    const std::int64_t restoredCount = pasteboard_.changeCount();
    const Instant watchEnd = scheduler_.now() + milliseconds(lateCopyGraceMs);
    for (;;) {
        co_await scheduler_.sleep(milliseconds(pollIntervalMs));
        const std::int64_t count = pasteboard_.changeCount();
        if (count != restoredCount) {
            // Judged after a pass through the worker, as in the wait.
            auto ownerTask = runBlocking([this] { return pasteboard_.ownerProcessIdentifier(); });
            const std::optional<std::int32_t> owner = co_await ownerTask;
            const bool ours = count == restoredCount + 1 && keystrokeTarget && owner == keystrokeTarget
                && watch->isWatching() && watch->userCopies->load() == 0;
            if (ours) PasteboardSnapshot::restoreIfUnchanged(pasteboard_, snapshot, count, keystrokeTarget);
            co_return;
        }
        if (!isBefore(watchEnd)) co_return;
    }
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
