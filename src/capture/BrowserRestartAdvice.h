#pragma once
// A Chromium-family browser started while accessibility was switched off never joins the
// accessibility bus, even once it is on: nothing of its pages can be read until the browser is
// started again (no setting or flag needed). At a press in such a browser the user is told so,
// once per browser process.

#include "platform/Accessibility.h"
#include "platform/Workspace.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>

namespace lq {

class BrowserRestartAdvice {
public:
    /// `advise` tells the user that the browser of this name needs one restart; it is called on
    /// the main thread, not awaited. The references must outlive the advice.
    BrowserRestartAdvice(Accessibility& accessibility, const Workspace& workspace,
                         std::function<void(const QString& appName)> advise);

    /// Whether `pid` is a Chromium-family browser that takes no part in accessibility while it is
    /// switched on; the first time for a process, the user is advised. Worker threads only: it
    /// asks the accessibility interface once.
    bool check(std::int32_t pid);

private:
    Accessibility& accessibility_;
    const Workspace& workspace_;
    std::function<void(const QString& appName)> advise_;
    std::mutex lock_;
    std::set<std::int32_t> advised_;
};

} // namespace lq
