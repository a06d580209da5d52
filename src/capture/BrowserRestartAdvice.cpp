/*
 * Detects a Chromium-family browser that answers the application role query with notImplemented
 * while this process is trusted for accessibility. The user is advised once per process id,
 * through the callback posted to the main thread. The advised set is shared state, guarded by
 * lock_.
 */
#include "capture/BrowserRestartAdvice.h"

#include "base/ComponentLog.h"
#include "base/Log.h"
#include "base/Main.h"
#include "capture/AXTreeEnhancer.h"
#include "platform/AccessibilityNames.h"

namespace lq {

namespace {

constexpr auto adviceLog = &componentLog<"Capture">;

} // namespace

BrowserRestartAdvice::BrowserRestartAdvice(Accessibility& accessibility, const Workspace& workspace,
                                           std::function<void(const QString& appName)> advise)
    : accessibility_(accessibility), workspace_(workspace), advise_(std::move(advise))
{
}

// The checks run from cheapest to dearest: the workspace lookup, then the trust check, then the
// single accessibility query.
bool BrowserRestartAdvice::check(std::int32_t pid)
{
    const std::optional<RunningApplication> app = workspace_.runningApplication(pid);
    if (!app || AXTreeEnhancer::appKind(app->bundleIdentifier) != AXTreeEnhancer::AppKind::chromium) return false;
    // With accessibility off no application is on the bus: that is the permission's matter.
    if (!accessibility_.isProcessTrusted()) return false;
    const AXResult role = accessibility_.attribute(accessibility_.applicationElement(pid), AXAttribute::role);
    // A successful query or any other error means the tree answers in some way, so no advice is
    // given.
    if (role.succeeded() || role.error() != AXError::notImplemented) return false;
    {
        std::lock_guard guard(lock_);
        // A process already advised still counts as a stub browser, but it is not told again.
        if (!advised_.insert(pid).second) return true;
        // Processes that ended leave the list: a later process may reuse the number.
        std::erase_if(advised_, [&](std::int32_t advised) { return advised != pid && !workspace_.runningApplication(advised); });
    }
    // The name falls back from the localized name to the bundle identifier to a fixed phrase.
    const QString name = app->localizedName.value_or(app->bundleIdentifier.value_or(QStringLiteral("The browser")));
    adviceLog().info(name + QStringLiteral(" (process %1) started while accessibility was off: it needs one restart.").arg(pid));
    // The callback is captured by value, so the posted task holds its own copy of it.
    Main::post([advise = advise_, name] {
        if (advise) advise(name);
    });
    return true;
}

} // namespace lq
