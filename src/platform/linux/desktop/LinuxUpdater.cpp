/*
 * Updates are left to the system's package manager: starting only logs that, and a manual check
 * shows an informational alert instead.
 */
#include "platform/linux/desktop/LinuxUpdater.h"

#include "base/Log.h"
#include "platform/Alerts.h"

namespace lq {

void LinuxUpdater::start()
{
    Logger(QStringLiteral("Updater")).info(QStringLiteral("Updates are left to the system's package manager"));
}

void LinuxUpdater::checkForUpdates()
{
    alerts_.runModal(AlertRequest{AlertStyle::Informational, kCheckMessage, kCheckInformation, {}});
}

} // namespace lq
