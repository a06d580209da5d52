#pragma once
// Answers the wizard window's close attempts (its close button, the window manager's close): the
// window never closes that way; the skip confirmation is asked for instead, on a later main-loop
// turn, so the answer returns at once. One serves every wizard window of the process.

#include <functional>
#include <memory>

namespace lq {

class WizardWindowDelegate {
public:
    /// `presentSkipConfirm` runs a turn after each refused close while the delegate lives.
    explicit WizardWindowDelegate(std::function<void()> presentSkipConfirm);
    WizardWindowDelegate(const WizardWindowDelegate&) = delete;
    WizardWindowDelegate& operator=(const WizardWindowDelegate&) = delete;

    /// Always false.
    bool windowShouldClose();

private:
    std::shared_ptr<std::function<void()>> presentSkipConfirm_;
};

} // namespace lq
