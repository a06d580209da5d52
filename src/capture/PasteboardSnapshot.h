#pragma once
// What the user had on the general pasteboard, saved before a synthesised copy or paste and
// written back after it.

#include "base/Clock.h"
#include "platform/Pasteboard.h"

#include <optional>
#include <utility>
#include <vector>

namespace lq {

struct PasteboardSnapshot {
    /// Each type whose data could be read, in the pasteboard's order.
    std::vector<std::pair<QString, QByteArray>> entries;

    /// How long one type may take to be delivered; a promised type that takes longer is not
    /// saved (and so is lost after the restore) rather than holding up every pasteboard operation.
    static constexpr Duration typeReadTimeout = Duration(0.2);

    /// How long the contents' owner may take to list its types.
    static constexpr Duration typesTimeout = Duration(1.0);

    /// Every readable type; none when nothing could be read. `ownerAnswered` (when given) tells
    /// an empty pasteboard from one whose owner did not list its types in time: such contents
    /// could not be saved, so they must not be replaced. Blocks on promised types: call it on a
    /// worker.
    static std::optional<PasteboardSnapshot> take(const Pasteboard& pasteboard, bool* ownerAnswered = nullptr);
    /// Restores only while the pasteboard still holds the contents of change `contents` written
    /// by `owner` (the owner is compared where the pasteboard knows it): a newer copy by anyone
    /// is left alone. Restoring clears the pasteboard and, with a snapshot, writes every entry
    /// back; without one the pasteboard stays empty. True when it restored.
    static bool restoreIfUnchanged(Pasteboard& pasteboard, const std::optional<PasteboardSnapshot>& snapshot,
                                   std::int64_t contents, std::optional<std::int32_t> owner);
};

} // namespace lq
