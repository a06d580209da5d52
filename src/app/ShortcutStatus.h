#pragma once
// The health of the global shortcuts, as the status menu, the install wizard and the shortcut
// manager's log report it.

#include <QString>

namespace lq {

enum class ShortcutStatus {
    inputMonitoringRequired,
    tapFailed,
    /// Never reported by the tap's status: the bundle's location is only logged.
    notInApplications,
    noShortcutsRegistered,
    active,
};

/// "Input Monitoring permission required", ..., "Shortcuts Active".
QString statusText(ShortcutStatus status);

} // namespace lq
