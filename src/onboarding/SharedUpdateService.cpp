#include "onboarding/SharedUpdateService.h"

#include "platform/Updater.h"

#include <QtGlobal>

#include <atomic>

namespace lq {

namespace {
std::atomic<SharedUpdateService*> sharedInstance{nullptr};
}

SharedUpdateService::SharedUpdateService(Updater& updater) : updater_(updater)
{
    updater_.start();
}

SharedUpdateService& SharedUpdateService::makeShared(Updater& updater)
{
    if (auto* existing = sharedInstance.load()) return *existing;
    auto* instance = new SharedUpdateService(updater); // lives for the whole process
    sharedInstance.store(instance);
    return *instance;
}

SharedUpdateService& SharedUpdateService::shared()
{
    auto* instance = sharedInstance.load();
    if (!instance) qFatal("SharedUpdateService::shared() used before makeShared()");
    return *instance;
}

void SharedUpdateService::checkForUpdates()
{
    updater_.checkForUpdates();
}

} // namespace lq
