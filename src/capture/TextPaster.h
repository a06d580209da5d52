#pragma once
// Pastes a text into the application in front as if the user had: the text goes onto the
// general pasteboard, the platform's paste key (Command+V, Control+V on Linux) is synthesised,
// and once the application has taken the paste the user's own pasteboard contents are put back,
// unless someone copied something newer meanwhile. Runs inside the capture arbiter.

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
    pasted,             ///< the paste key was sent and the pasteboard restored (or newer contents kept)
    targetNotFrontmost, ///< the intended application is not in front: nothing was touched
    secureInput,        ///< secure input is on (a password field): nothing was touched
    leftOnPasteboard,   ///< the intended application is gone or stayed behind: nothing was typed,
                        ///< the text waits on the pasteboard for the user to paste it
};

class TextPaster {
public:
    /// The restore waits at least this long after the key-up…
    static constexpr Duration minimumRestoreDelay = Duration(0.3);
    /// …and, for an application that has not read the paste yet, at most this long.
    static constexpr Duration maximumRestoreDelay = Duration(2.0);
    static constexpr Duration readPollInterval = Duration(0.05);
    /// How long a paste into a given application waits for it to come to the front.
    static constexpr Duration activationWait = Duration(0.5);

    /// Everything passed by reference must outlive the paster and its pastes.
    TextPaster(CaptureArbiter& arbiter, Pasteboard& pasteboard, KeyboardEvents& keyboard, Workspace& workspace,
               Scheduler& scheduler);

    /// Pastes `text` into `target` (none: whichever application is in front), checked when the
    /// operation's turn comes. Finishes once the pasteboard is restored.
    Task<PasteOutcome> pasteText(QString text, std::optional<std::int32_t> target);

    /// Pastes `text` into the application `target` even when another one is in front by now:
    /// the target is activated and the paste waits for it (at most activationWait). When it no
    /// longer runs or does not come to the front, nothing is typed anywhere and the text is left
    /// on the pasteboard. Only the outcome is logged, never the text.
    Task<PasteOutcome> pasteIntoApplication(QString text, std::int32_t target);

private:
    Task<PasteOutcome> pasteNow(QString text, std::optional<std::int32_t> target);
    Task<PasteOutcome> pasteIntoApplicationNow(QString text, std::int32_t target);
    bool isFrontmost(std::int32_t target) const;

    CaptureArbiter& arbiter_;
    Pasteboard& pasteboard_;
    KeyboardEvents& keyboard_;
    Workspace& workspace_;
    Scheduler& scheduler_;
};

} // namespace lq
