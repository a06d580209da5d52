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

/// Copy and cut keystrokes of the user (seen by a listen-only tap at the HID level, which our own
/// session-level Command+C never passes) while a read runs.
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

Task<std::optional<QString>> ClipboardSelectionExtractor::readSelection(std::optional<std::int32_t> target)
{
    // The keystroke goes to whichever application is in front: never into another one than
    // intended, and never while a password field holds secure input.
    const auto front = workspace_.frontmostApplication();
    const std::optional<std::int32_t> keystrokeTarget =
        front ? std::optional<std::int32_t>(front->processIdentifier) : std::nullopt;
    if (target && keystrokeTarget != target) co_return std::nullopt;
    if (keyboard_.isSecureEventInputEnabled()) co_return std::nullopt;

    auto snapshotTask = runBlocking([this] { return PasteboardSnapshot::take(pasteboard_); });
    const std::optional<PasteboardSnapshot> snapshot = co_await snapshotTask;
    const std::int64_t clearedCount = pasteboard_.clearContents();

    auto watch = std::make_shared<KeystrokeWatch>();
    watch->tap = keyboard_.createTap(
        EventTapLocation::hid, EventTapOptions::listenOnly, eventMaskBit(EventType::keyDown),
        [copies = watch->userCopies](EventType type, const KeyEvent& event) -> std::optional<KeyEvent> {
            const bool copyOrCut = event.keyCode == VirtualKey::c || event.keyCode == VirtualKey::x;
            if (type == EventType::keyDown && copyOrCut && (event.flags & EventFlags::maskCommand)) ++*copies;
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
    auto textTask = runBlocking([this] { return copiedText(); });
    const std::optional<QString> text = co_await textTask;

    PasteboardSnapshot::restore(pasteboard_, snapshot);
    if (!changed) {
        auto guard = guardLateCopy(snapshot, keystrokeTarget, watch);
        co_await guard;
    }
    watch->tap.reset();

    if (text && !text::trimmed(*text).isEmpty()) notes_.record(CaptureLimitation::Kind::clipboardOnlySelection, kClipboardNote);
    co_return text;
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
            const bool ours = count == restoredCount + 1 && keystrokeTarget
                && pasteboard_.ownerProcessIdentifier() == keystrokeTarget && watch->isWatching()
                && watch->userCopies->load() == 0;
            if (ours) PasteboardSnapshot::restore(pasteboard_, snapshot);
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
    down->flags = EventFlags::maskCommand;
    up->flags = EventFlags::maskCommand;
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
