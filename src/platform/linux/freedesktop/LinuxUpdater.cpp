/*
 * Leaves updating to the system: starting only logs that the package manager handles updates, and
 * a user's check shows an informational alert saying so.
 */
#include "platform/linux/freedesktop/LinuxUpdater.h"

#include "base/ComponentLog.h"
#include "base/Log.h"
#include "platform/Alerts.h"

namespace lq {

void LinuxUpdater::start()
{
    componentLog<"Updater">().info(QStringLiteral("Updates are left to the system's package manager"));
}

void LinuxUpdater::checkForUpdates()
{
    alerts_.runModal(AlertRequest{AlertStyle::Informational, kCheckMessage, kCheckInformation, {}});
}

} // namespace lq
