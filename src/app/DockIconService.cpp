#include "app/DockIconService.h"

#include "platform/ActivationPolicy.h"

#include <QtGlobal>

#include <algorithm>
#include <atomic>

namespace lq {

namespace {
std::atomic<DockIconService*> sharedInstance{nullptr};
}

DockIconService::DockIconService(ActivationPolicyControl& policy) : policy_(policy) {}

DockIconService& DockIconService::makeShared(ActivationPolicyControl& policy)
{
    if (auto* existing = sharedInstance.load()) return *existing;
    auto* instance = new DockIconService(policy); // lives for the whole process
    sharedInstance.store(instance);
    return *instance;
}

DockIconService& DockIconService::shared()
{
    auto* instance = sharedInstance.load();
    if (!instance) qFatal("DockIconService::shared() used before makeShared()");
    return *instance;
}

void DockIconService::beginTemporaryShow()
{
    if (++temporaryShowCount_ == 1) policy_.setActivationPolicy(ActivationPolicy::regular);
}

void DockIconService::endTemporaryShow()
{
    temporaryShowCount_ = std::max(temporaryShowCount_ - 1, 0);
    if (temporaryShowCount_ == 0) applyPolicy();
}

void DockIconService::setUserPrefersDock(bool prefersDock)
{
    userPrefersDock_ = prefersDock;
    applyPolicy();
}

void DockIconService::applyPolicy()
{
    const bool showIcon = temporaryShowCount_ >= 1 || userPrefersDock_;
    policy_.setActivationPolicy(showIcon ? ActivationPolicy::regular : ActivationPolicy::accessory);
}

} // namespace lq
