/*
 * Builds a window-info list from the compositor's toplevel windows, one map per window keyed by
 * WindowInfoKey. Fields the compositor did not give are left out of an entry rather than zeroed,
 * and entries keep the source's order, with the active window first.
 */
#include "platform/linux/wayland/WaylandWindowList.h"

#include <QFile>
#include <QVariantMap>

namespace lq {
namespace {

// Reads /proc/<pid>/comm; an empty string when it cannot be opened, for example once the process
// has exited. trimmed drops the trailing newline.
QString executableName(std::int32_t pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(comm.readAll()).trimmed();
}

} // namespace

WaylandWindowList::WaylandWindowList(const WaylandWindowSource* source, QString reason, WindowApplicationNamer nameApplication)
    : source_(source), reason_(std::move(reason)), nameApplication_(std::move(nameApplication))
{
}

Availability WaylandWindowList::availability() const
{
    // A null source always reports the reason given at construction.
    if (!source_) return Availability::missing(reason_);
    return source_->availability();
}

std::optional<QVariantList> WaylandWindowList::copyWindowInfo(std::uint32_t options, std::uint32_t) const
{
    // Unavailable gives none rather than an empty list, so callers can tell "cannot list" apart
    // from "no windows".
    if (!availability()) return std::nullopt;
    QVariantList entries;
    for (const WaylandWindow& window : source_->windows()) {
        // onScreenOnly is the only option read: it drops minimized windows. relativeToWindow is
        // ignored.
        if ((options & WindowListOption::onScreenOnly) && window.minimized) continue;
        QVariantMap entry;
        entry[WindowInfoKey::number] = qlonglong(window.number);
        entry[WindowInfoKey::layer] = 0;
        entry[WindowInfoKey::alpha] = 1.0;
        if (!window.title.isEmpty()) entry[WindowInfoKey::name] = window.title;
        // With a process, the owner name comes from /proc; without one, the app_id stands in as
        // the owner name.
        if (window.processIdentifier) {
            entry[WindowInfoKey::ownerPID] = qlonglong(*window.processIdentifier);
            entry[WindowInfoKey::ownerName] = executableName(*window.processIdentifier);
        } else if (!window.appId.isEmpty()) {
            entry[WindowInfoKey::ownerName] = window.appId;
        }
        // The namer is asked only when given and when the app_id is non-empty; if it returns none,
        // both application keys are left out.
        if (nameApplication_ && !window.appId.isEmpty()) {
            if (const auto application = nameApplication_({window.appId})) {
                entry[WindowInfoKey::applicationIdentifier] = application->id;
                entry[WindowInfoKey::applicationName] = application->name;
            }
        }
        // Bounds are in the compositor's global layout coordinates, stored as doubles.
        if (window.bounds) {
            entry[WindowInfoKey::bounds] = QVariantMap{
                {QStringLiteral("X"), double(window.bounds->x())},
                {QStringLiteral("Y"), double(window.bounds->y())},
                {QStringLiteral("Width"), double(window.bounds->width())},
                {QStringLiteral("Height"), double(window.bounds->height())},
            };
        }
        entries.append(entry);
    }
    return entries;
}

} // namespace lq
