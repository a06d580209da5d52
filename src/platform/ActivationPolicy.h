#pragma once
// This application's own activation policy: a regular application with a Dock icon, or an
// accessory (menu-bar utility) without one. Main thread only.

#include "platform/Workspace.h" // ActivationPolicy

namespace lq {

class ActivationPolicyControl {
public:
    ActivationPolicyControl(const ActivationPolicyControl&) = delete;
    ActivationPolicyControl& operator=(const ActivationPolicyControl&) = delete;
    virtual ~ActivationPolicyControl() = default;

    virtual ActivationPolicy activationPolicy() const = 0;
    /// Applies `policy` to this application at once.
    virtual void setActivationPolicy(ActivationPolicy policy) = 0;

protected:
    ActivationPolicyControl() = default;
};

} // namespace lq
