#pragma once
// What the wizard's finish decision asks of the relaunch advisor: whether to relaunch, whether a
// verdict is still being probed, a bounded wait for it, and arming the relaunch. The application
// passes its WizardRelaunchAdvisor through RelaunchAdvisorFinish. Main thread only.

#include "base/Clock.h"
#include "base/Task.h"
#include "onboarding/WizardRelaunchAdvisor.h"

#include <functional>

namespace lq {

class WizardFinishAdvisor {
public:
    virtual ~WizardFinishAdvisor() = default;
    virtual bool shouldRelaunch() const = 0;
    virtual bool isProbing() const = 0;
    /// True when the verdict is known by then.
    virtual Task<bool> waitForVerdict(Duration timeout) = 0;
    /// Persists completion and restarts; `onAbandon` runs when the restart did not happen.
    virtual void armRelaunch(std::function<void()> onAbandon) = 0;
};

/// The relaunch advisor as the finish decision sees it.
class RelaunchAdvisorFinish final : public WizardFinishAdvisor {
public:
    explicit RelaunchAdvisorFinish(WizardRelaunchAdvisor& advisor) : advisor_(advisor) {}
    bool shouldRelaunch() const override { return advisor_.shouldRelaunch(); }
    bool isProbing() const override { return advisor_.isProbing(); }
    Task<bool> waitForVerdict(Duration timeout) override { return advisor_.waitForVerdict(timeout); }
    void armRelaunch(std::function<void()> onAbandon) override { advisor_.armRelaunch(std::move(onAbandon)); }

private:
    WizardRelaunchAdvisor& advisor_;
};

} // namespace lq
