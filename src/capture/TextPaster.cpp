#include "capture/TextPaster.h"

#include "base/ComponentLog.h"
#include "base/BlockingPool.h"
#include "base/Log.h"
#include "capture/PasteboardSnapshot.h"
#include "platform/VirtualKeys.h"

#include <algorithm>

namespace lq {

namespace {
constexpr double kPasteTimeEpsilon = 1e-6;

constexpr auto pasteLog = &componentLog<"TextPaster">;
} // namespace

TextPaster::TextPaster(CaptureArbiter& arbiter, Pasteboard& pasteboard, KeyboardEvents& keyboard,
                       Workspace& workspace, Scheduler& scheduler)
    : arbiter_(arbiter), pasteboard_(pasteboard), keyboard_(keyboard), workspace_(workspace), scheduler_(scheduler)
{
}

Task<PasteOutcome> TextPaster::pasteText(QString text, std::optional<std::int32_t> target)
{
    auto pasted = arbiter_.run([this, text = std::move(text), target] { return pasteNow(text, target); });
    co_return co_await pasted;
}

Task<PasteOutcome> TextPaster::pasteIntoApplication(QString text, std::int32_t target)
{
    auto pasted = arbiter_.run([this, text = std::move(text), target] { return pasteIntoApplicationNow(text, target); });
    co_return co_await pasted;
}

bool TextPaster::isFrontmost(std::int32_t target) const
{
    const auto front = workspace_.frontmostApplication();
    return front && front->processIdentifier == target;
}

Task<PasteOutcome> TextPaster::pasteIntoApplicationNow(QString text, std::int32_t target)
{
    // Decided inside the arbiter's turn: an earlier paste or copy may have moved the focus.
    if (workspace_.runningApplication(target) && !isFrontmost(target)) {
        workspace_.activate(target);
        const Instant giveUp = scheduler_.now() + activationWait;
        while (!isFrontmost(target) && (giveUp - scheduler_.now()).count() > kPasteTimeEpsilon) {
            const Task<bool> pause = scheduler_.sleep(std::min(giveUp - scheduler_.now(), Duration(readPollInterval)));
            co_await pause;
        }
    }
    if (!workspace_.runningApplication(target) || !isFrontmost(target)) {
        // Typing into whatever is in front could put the answer into the wrong document.
        pasteboard_.clearContents();
        pasteboard_.setString(text);
        pasteLog().notice(QStringLiteral("Paste target %1 %2: the text was left on the pasteboard")
                              .arg(target)
                              .arg(workspace_.runningApplication(target) ? QStringLiteral("did not come to the front")
                                                                         : QStringLiteral("no longer runs")));
        co_return PasteOutcome::leftOnPasteboard;
    }
    const Task<PasteOutcome> pasting = pasteNow(std::move(text), target);
    const PasteOutcome outcome = co_await pasting;
    if (outcome != PasteOutcome::pasted) pasteLog().notice(QStringLiteral("Paste into %1 did not happen").arg(target));
    co_return outcome;
}

Task<PasteOutcome> TextPaster::pasteNow(QString text, std::optional<std::int32_t> target)
{
    const auto front = workspace_.frontmostApplication();
    if (!front || (target && front->processIdentifier != *target)) co_return PasteOutcome::targetNotFrontmost;
    if (keyboard_.isSecureEventInputEnabled()) co_return PasteOutcome::secureInput;

    auto snapshotTask = runBlocking([this] { return PasteboardSnapshot::take(pasteboard_); });
    const std::optional<PasteboardSnapshot> snapshot = co_await snapshotTask;
    const std::int64_t ours = pasteboard_.clearContents();
    pasteboard_.setString(text);

    // Only the platform's editing modifier, whatever modifiers the user holds: Shift+Command+V
    // pastes differently.
    const std::uint64_t modifier = keyboard_.editingModifier();
    const auto source = keyboard_.createEventSource(EventSourceState::hidSystem);
    if (auto down = keyboard_.createKeyboardEvent(source, VirtualKey::v, true)) {
        down->flags = modifier;
        keyboard_.post(*down, EventTapLocation::hid);
    }
    if (auto up = keyboard_.createKeyboardEvent(source, VirtualKey::v, false)) {
        up->flags = modifier;
        keyboard_.post(*up, EventTapLocation::hid);
    }

    // A slow application reads the pasteboard late: restore once it has read our text, not
    // before 300 ms and at the latest after 2 s. Where reads cannot be observed, 300 ms it is.
    const Instant keyUp = scheduler_.now();
    co_await scheduler_.sleep(minimumRestoreDelay);
    for (;;) {
        if (pasteboard_.contentsWereReadBy(ours, front->processIdentifier).value_or(true)) break;
        const Duration left = (keyUp + maximumRestoreDelay) - scheduler_.now();
        if (left.count() <= kPasteTimeEpsilon) break;
        co_await scheduler_.sleep(std::min(left, Duration(readPollInterval)));
    }

    // A copy the user (or anyone) made meanwhile is newer than what we saved: it stays.
    PasteboardSnapshot::restoreIfUnchanged(pasteboard_, snapshot, ours, workspace_.currentProcessIdentifier());
    co_return PasteOutcome::pasted;
}

} // namespace lq
