#pragma once
// The one fake of the wizard's finish advisor for tests, in the test's scheduler's time.

#include "base/Scheduler.h"
#include "base/Task.h"
#include "wizard/WizardFinishAdvisor.h"

#include <functional>

namespace lq::testing {

/// A relaunch advisor whose answers the test sets: whether it probes, and when a verdict comes.
/// As made: the verdict is known and no relaunch is needed.
class ScriptedFinishAdvisor final : public WizardFinishAdvisor {
public:
    explicit ScriptedFinishAdvisor(Scheduler& scheduler) : scheduler_(scheduler) {}

    bool shouldRelaunch() const override { return relaunchNeeded && verdictKnown; }
    bool isProbing() const override { return probing; }
    Task<bool> waitForVerdict(Duration timeout) override
    {
        ++waits;
        const Instant deadline = scheduler_.now() + timeout;
        while (!verdictKnown && scheduler_.now() < deadline) {
            Task<bool> slept = scheduler_.sleep(Duration(0.05));
            co_await slept;
        }
        co_return verdictKnown;
    }
    void armRelaunch(std::function<void()> onAbandon) override
    {
        ++armed;
        abandon = std::move(onAbandon);
    }

    /// Probing now; the verdict arrives `after` from now.
    void verdictArrives(Duration after, bool needsRelaunch)
    {
        probing = true;
        verdictKnown = false;
        timer_ = scheduler_.after(after, [this, needsRelaunch] {
            probing = false;
            verdictKnown = true;
            relaunchNeeded = needsRelaunch;
        });
    }

    bool probing = false;
    bool verdictKnown = true;
    bool relaunchNeeded = false;
    int waits = 0;
    int armed = 0;
    std::function<void()> abandon;

private:
    Scheduler& scheduler_;
    ScopedTimer timer_;
};

} // namespace lq::testing
