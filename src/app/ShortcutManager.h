#pragma once
// Owns the four global shortcuts (explain, transcribe, ask, cancel), each a GlobalShortcutService
// on the shared keyboard event tap. It starts the first three when Input Monitoring is granted
// and stops all when it is revoked, re-registers them when the user rebinds one, keeps the
// status-bar item's shortcuts, menu and tooltip current, watches the shortcuts' health every
// 60 s, checks the tap in a burst after every activation of another application, and scans
// the activated application's menus for conflicting shortcuts.
//
// Main thread only; the menu scan alone runs on a worker. Delayed work, the watchdog and scan
// completions do nothing once the manager is gone.

#include "app/GlobalShortcutService.h"
#include "app/KeyboardEventTap.h"
#include "app/MenuConflictScanner.h"
#include "app/MenuShortcutConflict.h"
#include "app/ShortcutAction.h"
#include "app/ShortcutConfiguration.h"
#include "base/Cancellation.h"
#include "base/Lifetime.h"
#include "base/Observable.h"
#include "base/Scheduler.h"
#include "platform/Workspace.h"

#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lq {

class Accessibility;

/// What the manager keeps current on the status-bar item; its controller provides it.
class ShortcutStatusBar {
public:
    virtual ~ShortcutStatusBar() = default;
    /// The shortcut shown for explain, transcribe or ask (the item shows no cancel shortcut).
    virtual void setShortcut(ShortcutAction action, const Shortcut& shortcut) = 0;
    virtual void rebuildMenu(bool withAttentionItems) = 0;
    virtual void updateTooltip() = 0;
    virtual void setShortcutConflicts(const std::vector<MenuShortcutConflict>& conflicts) = 0;
};

/// The conflict notice and the dominance toast.
class ShortcutNotices {
public:
    virtual ~ShortcutNotices() = default;
    virtual void showConflictPanel(const std::vector<MenuShortcutConflict>& conflicts, const QString& bundleIdentifier,
                                   std::function<void()> onChangeShortcut) = 0;
    virtual void showDominanceToast(const QString& actionName, const Shortcut& shortcut) = 0;
};

class ShortcutManager {
public:
    static constexpr Duration watchdogInterval{60.0};
    static constexpr std::array<double, 3> burstCheckOffsets = {0.5, 1.5, 3.0};
    /// From this many consecutive failed health checks on, the status menu shows its attention items.
    static constexpr int failuresBeforeAttention = 2;

    /// Everything must outlive the manager (the scanner's facilities also outlive its scans).
    ShortcutManager(KeyboardEventTap& tap, ShortcutConfiguration& configuration, Workspace& workspace,
                    Accessibility& accessibility, Scheduler& scheduler, ShortcutNotices& notices,
                    MenuScanLimits scanLimits = {});
    ~ShortcutManager();
    ShortcutManager(const ShortcutManager&) = delete;
    ShortcutManager& operator=(const ShortcutManager&) = delete;

    /// "Explainer", "Transcribe", "Ask Anything", "Cancel Recording".
    static QString displayName(ShortcutAction action);

    /// Creates the four services from the configuration's current shortcuts, none started;
    /// replaces earlier ones.
    void setupShortcuts(std::function<void()> onExplain, std::function<void()> onTranscribe,
                        std::function<void()> onAsk, std::function<void()> onCancel);
    /// Called with every permission report: granted rebuilds the tap and starts explain,
    /// transcribe and ask plus the watchdog; revoked stops the watchdog and all four services.
    void handleInputMonitoringChange(bool granted);
    /// Applies the configuration's shortcuts now and after every change, asynchronously on the
    /// main thread.
    void startObservingShortcuts();
    /// Re-registers every registered service on its (possibly new) shortcut, refreshes the status
    /// item and, when an action's shortcut changed, shows one toast for the first of them.
    void applyShortcuts(const ShortcutMap& shortcuts);
    void logRegistrationErrors() const;
    /// The user gave a shortcut other keys in the desktop's own settings (KDE Plasma tells us):
    /// every action on `from` takes `to`, stored as a change made on the settings page would be.
    void takeDesktopKeys(ShortcutKey from, ShortcutKey to);

    void startHealthWatchdog();
    void stopHealthWatchdog();
    void runHealthCheck();

    /// After another application became active: tap checks 0.5, 1.5 and 3.0 s later; a new burst
    /// cancels the previous burst's last check.
    void scheduleBurstChecks();
    void burstCheck(double offsetSeconds);

    /// Scans the application's menus on a worker and applies the result if it is still in front.
    /// One scan runs at a time: a newer request cancels the running one and waits for its end.
    void checkMenuConflicts(const RunningApplication& application);
    void applyMenuConflicts(const std::vector<MenuShortcutConflict>& conflicts, const RunningApplication& application);
    void openPreferencesFromConflict();

    /// Stops the watchdog and all four services (at termination).
    void stopAll();

    /// Set by the application delegate; may be null.
    void setStatusBar(ShortcutStatusBar* statusBar) { statusBar_ = statusBar; }
    /// Opens the settings window; the conflict notice's "Change Shortcut…".
    std::function<void()> onOpenPreferences;

    const std::shared_ptr<GlobalShortcutService>& explainShortcutService() const { return explainService_; }
    const std::shared_ptr<GlobalShortcutService>& transcribeShortcutService() const { return transcribeService_; }
    const std::shared_ptr<GlobalShortcutService>& askShortcutService() const { return askService_; }
    /// Shared with the recording coordinators, which start and stop it during a recording.
    const std::shared_ptr<GlobalShortcutService>& cancelShortcutService() const { return cancelService_; }

    int consecutiveHealthFailures() const { return consecutiveHealthFailures_; }
    bool isHealthWatchdogRunning() const { return healthWatchdogTimer_.isActive(); }
    const std::vector<MenuShortcutConflict>& currentShortcutConflicts() const { return currentShortcutConflicts_; }

private:
    struct ScanRequest {
        RunningApplication application;
        ShortcutMap shortcuts;
    };

    std::shared_ptr<GlobalShortcutService>& serviceFor(ShortcutAction action);
    void reregister(GlobalShortcutService* service, const Shortcut& shortcut);
    std::optional<ShortcutAction> firstChangedAction(const ShortcutMap& shortcuts);
    void startScan(ScanRequest request);
    void finishScan(const std::vector<MenuShortcutConflict>& conflicts, const RunningApplication& application);

    KeyboardEventTap& tap_;
    ShortcutConfiguration& configuration_;
    Workspace& workspace_;
    Scheduler& scheduler_;
    ShortcutNotices& notices_;
    MenuConflictScanner scanner_;
    ShortcutStatusBar* statusBar_ = nullptr;

    std::shared_ptr<GlobalShortcutService> explainService_;
    std::shared_ptr<GlobalShortcutService> transcribeService_;
    std::shared_ptr<GlobalShortcutService> askService_;
    std::shared_ptr<GlobalShortcutService> cancelService_;

    Subscription shortcutObserver_;
    ScopedTimer healthWatchdogTimer_;
    TimerHandle burstCheckWork_;
    int consecutiveHealthFailures_ = 0;
    bool hasObservedInitialShortcuts_ = false;
    ShortcutMap lastObservedShortcuts_;
    std::vector<MenuShortcutConflict> currentShortcutConflicts_;

    bool scanInFlight_ = false;
    CancellationSource scanCanceller_;
    std::optional<ScanRequest> pendingScan_;

    Lifetime lifetime_;
};

} // namespace lq
