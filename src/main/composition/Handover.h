#pragma once
// A later launch of the application, handed over by the single-instance facility, is a reopen
// for the running one: it shows the settings window (unless the installer is handing over).

#include "platform/SingleInstance.h"
#include "shell/AppDelegate.h"

namespace lq {

/// The delegate must outlive the instance's hand-overs (reset `onHandover` before it goes).
inline void reopenOnHandover(SingleInstance& instance, AppDelegate& delegate)
{
    instance.onHandover = [&delegate](const QStringList&) { delegate.applicationShouldHandleReopen(false); };
}

} // namespace lq
