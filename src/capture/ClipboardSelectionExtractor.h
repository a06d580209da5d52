#pragma once
// The fallback selection reader: makes the application in front copy its selection with a
// synthesised copy key (the platform's editing modifier with C: Command+C, Control+C on Linux),
// reads the copied text and puts back what the pasteboard held before. Where the window system
// keeps the selected text apart (PRIMARY on X11) and the target owns it, that is read instead,
// without any key. A terminal emulator never receives the copy key (it would interrupt its
// program). Only the change the target made after our key is taken; any other change ends the
// read without a selection and is never overwritten by the restore, while a copy of the target's
// arriving later, up to a fixed time after the key, still gives way to what it replaced. Run it
// inside the capture arbiter, so no other pasteboard operation interleaves.

#include "base/Scheduler.h"
#include "base/Task.h"
#include "capture/CaptureNoteSink.h"
#include "capture/PasteboardSnapshot.h"
#include "platform/KeyboardEvents.h"
#include "platform/Pasteboard.h"
#include "platform/Workspace.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace lq {

class ClipboardSelectionExtractor {
public:
    static constexpr int maxWaitMs = 800;
    static constexpr int pollIntervalMs = 50;
    static constexpr int lateCopyGraceMs = 600;

    /// Everything passed by reference must outlive the extractor and its reads.
    ClipboardSelectionExtractor(Pasteboard& pasteboard, KeyboardEvents& keyboard, const Workspace& workspace,
                                Scheduler& scheduler, CaptureNoteSink notes = {});

    /// The text the application copied, normalised; none when nothing was copied, or when no
    /// keystroke was sent: `target` (when given) is not in front, or secure input is on. Always
    /// leaves the user's pasteboard as it was. Cancelling the caller does not shorten it.
    /// `primaryAllowed` false: accessibility saw the target's text with no selection, so the
    /// PRIMARY it may still own (editors and terminals keep it after the highlight is gone) is
    /// not read.
    /// `nothingCopied`, when given, is called as soon as the wait for the copy ended without one,
    /// before the watch for a late copy: the caller may go on while the pasteboard is still
    /// guarded (the read itself ends only after the watch).
    Task<std::optional<QString>> readSelection(std::optional<std::int32_t> target = std::nullopt,
                                               bool primaryAllowed = true, std::function<void()> nothingCopied = {});

    /// What a look at PRIMARY found.
    struct PrimaryRead {
        enum class Outcome {
            notAsked,
            /// the owner is not the target, or it holds no text
            notTheTargets,
            /// the target owns it, but took it before the last pointer press
            stale,
            targets,
            /// a read begun earlier had not ended when it was needed: its owner was not waited for
            notAnsweredInTime,
        };
        Outcome outcome = Outcome::notAsked;
        std::optional<QString> text; ///< only with `targets`
        /// The application PRIMARY was read for: the target, else the application in front.
        std::optional<std::int32_t> target;
        /// `targets` known to be a selection made since the last pointer press (by the times of
        /// both, or by the contents an owner changed under its kept time), not merely not known old.
        bool provenFresh = false;
    };
    /// The PRIMARY the reads of one service last took, kept across presses: an owner that keeps
    /// PRIMARY across new selections and still says it took it at its first one (Qt's) shows a new
    /// selection only by what it holds.
    class PrimaryMemory {
    public:
        /// Whether `owner`'s PRIMARY, taken at `taken`, is the one last seen of it: only then can
        /// its contents tell a new selection from the old one.
        bool knows(std::int32_t owner, std::optional<std::uint32_t> taken) const;
        /// Whether `text` is other than the text last seen with the same owner and time.
        bool changed(std::int32_t owner, std::optional<std::uint32_t> taken, const QString& text) const;
        void remember(std::int32_t owner, std::optional<std::uint32_t> taken, const QString& text);

    private:
        mutable std::mutex lock_;
        std::optional<std::int32_t> owner_;
        std::optional<std::uint32_t> taken_;
        QString text_;
    };

    /// PRIMARY as readSelection would read it for `target` (none: the application in front), on
    /// a worker: begun beside slower reads, its owner's time-outs pass meanwhile. With `memory`, a
    /// PRIMARY whose time predates the last press is still the target's when its owner kept the
    /// time of the one last seen and now holds another text.
    Task<PrimaryRead> readPrimarySelection(std::optional<std::int32_t> target,
                                           std::shared_ptr<PrimaryMemory> memory = nullptr) const;
    /// readSelection with PRIMARY already looked at: `primary` is used when it was read for the
    /// application the copy key would go to, and counts as not asked otherwise. `intoTerminal`:
    /// the focused element is a terminal (by its role), which never gets the copy key.
    Task<std::optional<QString>> readSelection(std::optional<std::int32_t> target, PrimaryRead primary,
                                               std::function<void()> nothingCopied, bool intoTerminal = false);

    /// The copy key to the session: key-down, 10 ms, key-up, 100 ms.
    Task<> sendCopyKeystroke();
    /// The pasteboard's text: plain string, else RTF, else HTML; normalised. Blocks at most
    /// briefly per type on promised data: call it on a worker.
    std::optional<QString> copiedText() const;

    /// The text of an HTML document; when the document reader fails, the markup with every tag
    /// ("<" + at least one other character + ">") removed.
    static std::optional<QString> htmlToPlainText(const QString& html);
    /// Removes every "<[^>]+>" match in one linear pass.
    static QString strippingTags(QStringView html);

private:
    struct KeystrokeWatch;
    /// What a read knows while it waits and watches: the contents to put back over the target's
    /// copy, the change count they stand at, and whether the copy may still be read.
    struct CopyWatch {
        std::optional<PasteboardSnapshot> keep;
        std::int64_t known = 0;
        std::optional<std::int32_t> keystrokeTarget;
        std::int32_t self = 0;
        bool waiting = true;
    };
    enum class Change { ownContents, usersCopy, targetsCopy, foreign };
    /// Whose change the pasteboard shows at `count`, owned by `owner`.
    Change judge(const CopyWatch& state, std::int64_t count, std::optional<std::int32_t> owner,
                 const KeystrokeWatch& watch) const;
    bool isBefore(Instant deadline) const;
    static void logPrimary(const PrimaryRead& primary, std::optional<std::int32_t> keystrokeTarget);
    /// Whether the copy key may go to `keystrokeTarget`: no terminal, no secure input, a desktop
    /// that takes synthetic keys (else noted).
    bool copyKeyAllowed(std::optional<std::int32_t> keystrokeTarget, bool intoTerminal);
    /// A listen-only tap counting the user's own copy and cut keys.
    std::shared_ptr<KeystrokeWatch> watchUserCopies();
    /// The copy key sent to `keystrokeTarget` and its copy read, the user's clipboard saved before
    /// and put back after; `nothingCopied` is called when the wait for the copy ends without one.
    Task<std::optional<QString>> copyWithKey(std::optional<std::int32_t> keystrokeTarget,
                                             std::function<void()> nothingCopied);
    /// The application a copy key sent now would go to.
    std::optional<std::int32_t> frontProcess() const;
    /// The PRIMARY text when `target` owns it, took it at or after the last pointer press (as far
    /// as the times are known, else by `memory`) and it is not blank. Some owners empty the user's
    /// clipboard when their PRIMARY is read: a clipboard the target changed during the read is put
    /// back. Blocks: call it on a worker. Touches nothing of the extractor's, which a read left
    /// running may outlive.
    static PrimaryRead targetsPrimarySelection(Pasteboard& pasteboard, std::optional<std::int32_t> target,
                                               PrimaryMemory* memory);
    /// PRIMARY's text, the user's clipboard kept whole should the owner `target` change it in
    /// answer to the read.
    static std::optional<QString> primaryKeepingClipboard(Pasteboard& pasteboard, std::int32_t target);
    /// PRIMARY was taken before the last pointer press (a click since may have cleared it).
    static bool primarySelectionPredatesLastPress(std::optional<std::uint32_t> taken,
                                                  std::optional<std::uint32_t> pressed);

    Pasteboard& pasteboard_;
    KeyboardEvents& keyboard_;
    const Workspace& workspace_;
    Scheduler& scheduler_;
    CaptureNoteSink notes_;
};

} // namespace lq
