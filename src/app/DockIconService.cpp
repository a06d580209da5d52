/*
 * Turns a count of temporary shows and the user's Dock choice into the activation policy set on
 * the injected control.
 */
#include "app/DockIconService.h"

#include "platform/ActivationPolicy.h"

#include <QtGlobal>

#include <algorithm>

namespace lq {

DockIconService::DockIconService(ActivationPolicyControl& policy) : policy_(policy) {}

void DockIconService::beginTemporaryShow()
{
    // Only the first of several overlapping shows switches to regular; later ones leave the policy
    // as it is.
    if (++temporaryShowCount_ == 1) policy_.setActivationPolicy(ActivationPolicy::regular);
}

void DockIconService::endTemporaryShow()
{
    temporaryShowCount_ = std::max(temporaryShowCount_ - 1, 0);
    // The policy is recomputed only when the last show ends, so a user's Dock preference still
    // keeps it regular.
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
