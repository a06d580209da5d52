/*
 * Maps each shortcut status to the one line of text shown for it.
 */
#include "app/ShortcutStatus.h"

#include "platform/DesktopConventions.h"

namespace lq {

QString statusText(ShortcutStatus status)
{
    switch (status) {
    case ShortcutStatus::inputMonitoringRequired: return QStringLiteral("Input Monitoring permission required");
    case ShortcutStatus::tapFailed: return QStringLiteral("Failed to capture shortcuts (please restart)");
    case ShortcutStatus::notInApplications:
        // The only status whose wording goes through desktopText, which is handed two
        // alternatives.
        return desktopText(QStringLiteral("Move app to /Applications for reliable shortcuts"),
                           QStringLiteral("Install the app for reliable shortcuts"));
    case ShortcutStatus::noShortcutsRegistered: return QStringLiteral("No shortcuts registered");
    case ShortcutStatus::active: return QStringLiteral("Shortcuts Active");
    }
    // Only a value outside the enum gets here, giving an empty string.
    return {};
}

} // namespace lq
