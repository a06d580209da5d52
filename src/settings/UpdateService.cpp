/*
 * Forwards each user-started update check to the platform updater.
 */
#include "settings/UpdateService.h"

#include "platform/Updater.h"

namespace lq {

void PlatformUpdateService::checkForUpdates()
{
    updater_.checkForUpdates();
}

} // namespace lq
