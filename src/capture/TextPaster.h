#pragma once
// Pastes a text into the application in front as if the user had: the text goes onto the
// general pasteboard, Command+V is synthesised, and once the application has taken the paste the
// user's own pasteboard contents are put back. Runs inside the capture arbiter.

#include "base/Scheduler.h"
#include "base/Task.h"
#include "capture/CaptureArbiter.h"
#include "platform/KeyboardEvents.h"
#include "platform/Pasteboard.h"
#include "platform/Workspace.h"

#include <optional>

namespace lq {

/// What a paste did; callers may ignore it.
enum class PasteOutcome {
    pasted,             ///< Command+V was sent and the pasteboard restored
    targetNotFrontmost, ///< the intended application is not in front: nothing was touched
    secureInput,        ///< secure input is on (a password field): nothing was touched
};

class TextPaster {
public:
    static constexpr std::uint16_t pasteKeyCode = 9;
    /// The restore waits at least this long after the key-up…
    static constexpr Duration minimumRestoreDelay = Duration(0.3);
    /// …and, for an application that has not read the paste yet, at most this long.
    static constexpr Duration maximumRestoreDelay = Duration(2.0);
    static constexpr Duration readPollInterval = Duration(0.05);

    /// Everything passed by reference must outlive the paster and its pastes.
    TextPaster(CaptureArbiter& arbiter, Pasteboard& pasteboard, KeyboardEvents& keyboard, const Workspace& workspace,
               Scheduler& scheduler);

    /// Pastes `text` into `target` (none: whichever application is in front), checked when the
    /// operation's turn comes. Finishes once the pasteboard is restored.
    Task<PasteOutcome> pasteText(QString text, std::optional<std::int32_t> target);

private:
    Task<PasteOutcome> pasteNow(QString text, std::optional<std::int32_t> target);

    CaptureArbiter& arbiter_;
    Pasteboard& pasteboard_;
    KeyboardEvents& keyboard_;
    const Workspace& workspace_;
    Scheduler& scheduler_;
};

} // namespace lq
