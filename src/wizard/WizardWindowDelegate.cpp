/*
 * Refuses each close of the wizard window and posts the skip-confirmation request to a later
 * main-loop turn.
 */
#include "wizard/WizardWindowDelegate.h"

#include "base/Main.h"

namespace lq {

WizardWindowDelegate::WizardWindowDelegate(std::function<void()> presentSkipConfirm)
    : presentSkipConfirm_(std::make_shared<std::function<void()>>(std::move(presentSkipConfirm)))
{
}

bool WizardWindowDelegate::windowShouldClose()
{
    // The weak pointer lets a request still queued lapse once the delegate is destroyed.
    Main::post([weak = std::weak_ptr<std::function<void()>>(presentSkipConfirm_)] {
        if (auto present = weak.lock(); present && *present) (*present)();
    });
    return false;
}

} // namespace lq
