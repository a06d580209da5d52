/*
 * Builds the simulated window server's list under the desktop's mutex. Each window record that
 * passes the on-screen and desktop-element filters becomes a dictionary shaped like the server's
 * entry. Per-window overrides are laid over that dictionary. Then the desktop's raw entries are
 * spliced in at their positions. When the desktop marks the list unavailable, the result is no
 * list at all, which is distinct from an empty list.
 */
#include "platform/sim/SimWindowList.h"

#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimPermissions.h"

#include <QVariantMap>

namespace lq {

namespace {
// Desktop pictures and icons sit far below ordinary windows.
constexpr int kDesktopElementLayerBelow = -1000;
} // namespace

SimWindowList::SimWindowList(SimDesktop& desktop) : desktop_(desktop) {}

std::optional<QVariantList> SimWindowList::copyWindowInfo(std::uint32_t options, std::uint32_t) const
{
    std::lock_guard lock(desktop_.mutex());
    if (desktop_.windowListUnavailableLocked()) return std::nullopt;
    // Other applications' window names are only visible with Screen Recording.
    const bool namesVisible = desktop_.permissions().isGranted(SimPermission::screenRecording);
    const std::int32_t ownPid = desktop_.ownApplication().pid();
    QVariantList entries;
    for (const auto& window : desktop_.windowsLocked()) {
        if ((options & WindowListOption::onScreenOnly) && !window.setup.onScreen) continue;
        // Windows on a layer below -1000 count as desktop elements and are dropped when asked.
        if ((options & WindowListOption::excludeDesktopElements) && window.setup.layer < kDesktopElementLayerBelow) continue;
        // This program's own windows keep their names even without Screen Recording.
        entries.append(entryLocked(window, namesVisible || window.pid == ownPid));
    }
    for (const auto& [position, entry] : desktop_.rawWindowEntriesLocked()) {
        // A negative or past-the-end position appends; otherwise the entry is inserted before that
        // index, counting entries spliced earlier. Example: with 3 entries, position 1 lands at
        // index 1 and position 7 goes last.
        if (position < 0 || position >= entries.size()) entries.append(entry);
        else entries.insert(position, entry);
    }
    return entries;
}

QVariant SimWindowList::entryLocked(const SimWindowRecord& window, bool namesVisible) const
{
    const auto* app = desktop_.applicationLocked(window.pid);
    const QRectF& bounds = window.setup.bounds;
    QVariantMap entry;
    // Integers are stored as qlonglong and the bounds as doubles, matching what readers of the
    // real list expect.
    entry.insert(WindowInfoKey::layer, qlonglong(window.setup.layer));
    entry.insert(WindowInfoKey::ownerPID, qlonglong(window.pid));
    entry.insert(WindowInfoKey::alpha, window.setup.alpha);
    entry.insert(WindowInfoKey::bounds, QVariantMap{{QStringLiteral("X"), bounds.x()},
                                                    {QStringLiteral("Y"), bounds.y()},
                                                    {QStringLiteral("Width"), bounds.width()},
                                                    {QStringLiteral("Height"), bounds.height()}});
    // A window whose pid has no application record gets no owner name; an empty name is also left
    // out.
    if (app) {
        const QString owner = app->nameLocked();
        if (!owner.isEmpty()) entry.insert(WindowInfoKey::ownerName, owner);
    }
    if (namesVisible && window.setup.title) entry.insert(WindowInfoKey::name, *window.setup.title);
    entry.insert(WindowInfoKey::number, qlonglong(window.number));
    // Overrides run last so they win over computed values; an invalid QVariant removes that key,
    // letting a test drop a field entirely.
    for (auto it = window.setup.windowListOverrides.constBegin(); it != window.setup.windowListOverrides.constEnd(); ++it) {
        if (it.value().isValid()) entry.insert(it.key(), it.value());
        else entry.remove(it.key());
    }
    return entry;
}

} // namespace lq
