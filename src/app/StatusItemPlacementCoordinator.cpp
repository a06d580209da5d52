/*
 * Keeps the status item visible by re-creating it through the controller: once early and in a
 * chain of startup passes that share a cap of three, then after bursts of regular application
 * launches, capped at five. Every re-creation goes through reinsertStatusItem, which refuses while
 * one runs or the menu is open, then reports at most once that the item is off screen.
 */
#include "app/StatusItemPlacementCoordinator.h"

#include "app/StatusBarController.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"

namespace lq {

StatusItemPlacementCoordinator::StatusItemPlacementCoordinator(StatusBarController& controller, UserDefaults& defaults,
                                                               Workspace& workspace, Scheduler& scheduler)
    : controller_(controller), workspace_(workspace), scheduler_(scheduler)
{
    // A missing flag reads as false, so only the first run clears the remembered position and
    // visibility keys before setting the flag.
    isFirstLaunch_ = !defaults.boolValue(kHasLaunchedBeforeKey).value_or(false);
    if (isFirstLaunch_) {
        defaults.remove(kPreferredPositionKey);
        defaults.remove(kVisibleKey);
        defaults.setBool(kHasLaunchedBeforeKey, true);
    }
    // The early re-creation counts toward the startup cap, so if every attempt succeeds the passes
    // at 0.8 s and 3.8 s bring the count to three and the 13.8 s pass does nothing.
    earlyTask_ = scheduler_.after(earlyReinsertionDelay, [this] {
        if (startupReinsertionCount_ < maxStartupReinsertions) reinsertStatusItem(true);
    });
    startupTask_ = scheduler_.after(startupPassDelays[0], [this] { runStartupPass(0); });
    launchObserver_ = workspace_.observeDidLaunchApplication([this](const RunningApplication& app) {
        // Delivered on the main thread; hop once more so the handler never runs inside the notification.
        scheduler_.after(Duration(0), [this, app, alive = lifetime_.watch()] {
            // The zero-delay hop isn't held by a timer member, so the lifetime watch is what stops
            // it from running after the coordinator is gone.
            if (alive.isAlive()) handleLaunch(app);
        });
    });
}

StatusItemPlacementCoordinator::~StatusItemPlacementCoordinator() { lifetime_.end(); }

bool StatusItemPlacementCoordinator::reinsertStatusItem(bool startup)
{
    // Refused calls change no counter; the flag blocks a nested call made during re-creation or
    // the visibility callback.
    if (isReinserting_ || controller_.isMenuOpen()) return false;
    isReinserting_ = true;
    controller_.recreateStatusItem();
    ++(startup ? startupReinsertionCount_ : appLaunchReinsertionCount_);
    reportVisibility();
    isReinserting_ = false;
    return true;
}

void StatusItemPlacementCoordinator::reportVisibility()
{
    if (controller_.isStatusItemOnScreen() || hasReportedHidden_) return;
    hasReportedHidden_ = true;
    if (onVisibilityChecked) onVisibilityChecked(false);
}

void StatusItemPlacementCoordinator::runStartupPass(std::size_t index)
{
    if (startupReinsertionCount_ >= maxStartupReinsertions) return;
    // A pass that cannot run now is skipped, not counted; a later pass may still make up for it.
    reinsertStatusItem(true);
    // Each pass schedules the next from the moment it runs, so the delays add up to 0.8, 3.8 and
    // 13.8 s.
    if (index + 1 < std::size(startupPassDelays))
        startupTask_ = scheduler_.after(startupPassDelays[index + 1], [this, index] { runStartupPass(index + 1); });
}

void StatusItemPlacementCoordinator::handleLaunch(const RunningApplication& application)
{
    if (application.bundleIdentifier == workspace_.mainBundleIdentifier()) return;
    if (application.activationPolicy != ActivationPolicy::regular) return;
    if (appLaunchReinsertionCount_ >= maxAppLaunchReinsertions) return;
    // Only a running pass schedules the next one, so cancelling the pending pass ends the startup
    // chain for good.
    startupTask_.cancel();
    scheduleLaunchReinsertion();
}

void StatusItemPlacementCoordinator::scheduleLaunchReinsertion()
{
    const Instant now = scheduler_.now();
    if (!burstStartTime_) burstStartTime_ = now;
    // Example: launches at 0, 2 and 4 s keep re-arming the 2.5 s debounce; a launch at 5 s reaches
    // the window, re-creates at once and starts a new burst, while the debounce armed at 4 s still
    // fires at 6.5 s.
    if (now - *burstStartTime_ >= maxCoalescingWindow) {
        // A burst that goes on for long: re-create now; the pending debounce still runs.
        if (appLaunchReinsertionCount_ >= maxAppLaunchReinsertions) return;
        reinsertStatusItem(false);
        burstStartTime_.reset();
        return;
    }
    appLaunchDebounceTask_ = scheduler_.after(launchDebounce, [this] {
        if (appLaunchReinsertionCount_ >= maxAppLaunchReinsertions) return;
        reinsertStatusItem(false);
        burstStartTime_.reset();
    });
}

} // namespace lq
