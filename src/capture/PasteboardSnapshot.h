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

    /// Every readable type; none when nothing could be read. Blocks on promised types: call it
    /// on a worker.
    static std::optional<PasteboardSnapshot> take(const Pasteboard& pasteboard);
    /// Clears the pasteboard and, with a snapshot, writes every entry back. Without one the
    /// pasteboard stays empty.
    static void restore(Pasteboard& pasteboard, const std::optional<PasteboardSnapshot>& snapshot);
};

} // namespace lq
