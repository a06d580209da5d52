#pragma once
// The activation policy on X11: what the window system can do of it is the taskbar. A regular
// application's windows are listed in the taskbar and pager; an accessory's (and a prohibited
// one's) are not (_NET_WM_STATE_SKIP_TASKBAR and _SKIP_PAGER). The policy holds for every
// top-level window of the process, also for those shown later, but for the windows that are never
// in the taskbar (x11hints::kAlwaysOutOfTaskbar: panels and notices). Without an X11 display (another
// Qt platform) the policy is only kept. Main thread only.

#include "platform/ActivationPolicy.h"

#include <memory>

class QWindow;
typedef struct _XDisplay Display;

namespace lq {

class LinuxActivationPolicy final : public ActivationPolicyControl {
public:
    explicit LinuxActivationPolicy(ActivationPolicy initial = ActivationPolicy::regular);
    ~LinuxActivationPolicy() override;
    LinuxActivationPolicy(const LinuxActivationPolicy&) = delete;
    LinuxActivationPolicy& operator=(const LinuxActivationPolicy&) = delete;

    ActivationPolicy activationPolicy() const override { return policy_; }
    void setActivationPolicy(ActivationPolicy policy) override;

private:
    class WindowWatch;

    /// Brings one top-level window's taskbar state in line with the policy.
    void apply(QWindow* window) const;

    ActivationPolicy policy_;
    Display* display_ = nullptr;
    std::unique_ptr<WindowWatch> watch_;
};

} // namespace lq
