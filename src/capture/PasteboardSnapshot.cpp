/*
 * Saves what the pasteboard holds and later writes it back, but only while nothing newer has been
 * copied. `take` lists the types within one time limit and reads each with its own, keeping only
 * what arrives. `restoreIfUnchanged` checks the change count, then the owner process, then has the
 * pasteboard clear itself only if still unchanged, and finally rewrites the saved entries.
 */
#include "capture/PasteboardSnapshot.h"

namespace lq {

namespace {

void writeEntries(Pasteboard& pasteboard, const std::optional<PasteboardSnapshot>& snapshot)
{
    if (!snapshot) return;
    for (const auto& [type, data] : snapshot->entries) pasteboard.setData(data, type);
}

} // namespace

std::optional<PasteboardSnapshot> PasteboardSnapshot::take(const Pasteboard& pasteboard, bool* ownerAnswered)
{
    const std::optional<QStringList> types = pasteboard.typesWithin(typesTimeout);
    if (ownerAnswered) *ownerAnswered = types.has_value();
    if (!types) return std::nullopt;
    PasteboardSnapshot snapshot;
    for (const QString& type : *types) {
        if (auto data = pasteboard.dataWithin(type, typeReadTimeout)) snapshot.entries.emplace_back(type, *data);
    }
    // A pasteboard with no types and one whose every type timed out both give no snapshot; only
    // `ownerAnswered` tells them apart from a silent owner.
    if (snapshot.entries.empty()) return std::nullopt;
    return snapshot;
}

bool PasteboardSnapshot::restoreIfUnchanged(Pasteboard& pasteboard, const std::optional<PasteboardSnapshot>& snapshot,
                                            std::int64_t contents, std::optional<std::int32_t> owner)
{
    if (pasteboard.changeCount() != contents) return false;
    const std::optional<std::int32_t> current = pasteboard.ownerProcessIdentifier();
    // The owner is compared only when both sides know it; a missing owner on either side does not
    // block the restore.
    if (current && owner && *current != *owner) return false;
    // The window system has the last word: a copy it saw before our clear stays.
    if (!pasteboard.clearContentsIfUnchanged(contents)) return false;
    writeEntries(pasteboard, snapshot);
    return true;
}

} // namespace lq
