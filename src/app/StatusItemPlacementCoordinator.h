#pragma once
// Keeps the status item where it can be seen: forgets its remembered position on the very first
// launch, re-creates it up to three times in the first seconds, and once more after each burst
// of regular application launches (at most five times), reporting once when it is off screen.
// Main thread only; every pending wait is dropped with the coordinator.

#include "base/Lifetime.h"
#include "base/Observable.h"
#include "base/Scheduler.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lq {

class StatusBarController;
class UserDefaults;
class Workspace;
struct RunningApplication;

class StatusItemPlacementCoordinator {
public:
    static inline const QString kHasLaunchedBeforeKey = QStringLiteral("lumenquill_hasLaunchedBefore");
    static inline const QString kPreferredPositionKey =
        QStringLiteral("NSStatusItem Preferred Position com.lumenquill.statusitem");
    static inline const QString kVisibleKey = QStringLiteral("NSStatusItem Visible com.lumenquill.statusitem");
    static constexpr Duration earlyReinsertionDelay{0.1};
    static constexpr Duration startupPassDelays[] = {Duration(0.8), Duration(3.0), Duration(10.0)};
    static constexpr Duration launchDebounce{2.5};
    static constexpr Duration maxCoalescingWindow{5.0};
    static constexpr int maxStartupReinsertions = 3;
    static constexpr int maxAppLaunchReinsertions = 5;

    /// The controller's item already exists; all must outlive the coordinator.
    StatusItemPlacementCoordinator(StatusBarController& controller, UserDefaults& defaults, Workspace& workspace,
                                   Scheduler& scheduler);
    ~StatusItemPlacementCoordinator();
    StatusItemPlacementCoordinator(const StatusItemPlacementCoordinator&) = delete;
    StatusItemPlacementCoordinator& operator=(const StatusItemPlacementCoordinator&) = delete;

    /// Called with false the first time the item is found off screen.
    std::function<void(bool)> onVisibilityChecked;

    /// False (nothing done) while a re-creation runs or the menu is open.
    bool reinsertStatusItem(bool startup);
    void handleLaunch(const RunningApplication& application);

    bool isFirstLaunch() const { return isFirstLaunch_; }
    int startupReinsertionCount() const { return startupReinsertionCount_; }

private:
    void reportVisibility();
    void runStartupPass(std::size_t index);
    void scheduleLaunchReinsertion();

    StatusBarController& controller_;
    Workspace& workspace_;
    Scheduler& scheduler_;
    bool isFirstLaunch_ = false;
    bool isReinserting_ = false;
    bool hasReportedHidden_ = false;
    int startupReinsertionCount_ = 0;
    int appLaunchReinsertionCount_ = 0;
    std::optional<Instant> burstStartTime_;
    ScopedTimer earlyTask_;
    ScopedTimer startupTask_;
    ScopedTimer appLaunchDebounceTask_;
    Subscription launchObserver_;
    Lifetime lifetime_;
};

} // namespace lq
