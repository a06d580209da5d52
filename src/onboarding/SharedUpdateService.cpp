/*
 * Construction starts the platform updater, and each requested check is passed straight to that
 * same updater.
 */
#include "onboarding/SharedUpdateService.h"

#include "platform/Updater.h"

#include <QtGlobal>

namespace lq {

SharedUpdateService::SharedUpdateService(Updater& updater) : updater_(updater)
{
    updater_.start();
}

void SharedUpdateService::checkForUpdates()
{
    updater_.checkForUpdates();
}

} // namespace lq
