#pragma once
// The simulated application's activation policy: remembers the current policy and every change
// asked for, so tests can see when the Dock icon would come and go.

#include "platform/ActivationPolicy.h"

#include <vector>

namespace lq {

class SimActivationPolicy final : public ActivationPolicyControl {
public:
    explicit SimActivationPolicy(ActivationPolicy initial = ActivationPolicy::accessory);

    ActivationPolicy activationPolicy() const override { return current_; }
    void setActivationPolicy(ActivationPolicy policy) override;

    /// Every policy set so far, in order (repeats of the same policy included).
    const std::vector<ActivationPolicy>& history() const { return history_; }
    void clearHistory() { history_.clear(); }

private:
    ActivationPolicy current_;
    std::vector<ActivationPolicy> history_;
};

} // namespace lq
