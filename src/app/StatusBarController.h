#pragma once
// The status-bar item and its menu: the three main actions, closing all answer panels,
// settings, quit and, below a separator, the attention items that lead to whatever keeps the
// global shortcuts from working. The icon glows briefly when a shortcut fires and takes the
// accent colour while an answer panel is busy; the tooltip lists the three shortcuts.
//
// Main thread only. Delayed work (the second menu build, the end of a flash, the Input
// Monitoring re-check) is owned by the controller and dropped with it.

#include "app/ShortcutManager.h"
#include "app/StatusMenuModel.h"
#include "base/Scheduler.h"
#include "platform/StatusBar.h"

#include <functional>
#include <memory>
#include <vector>

namespace lq {

class KeyboardEventTap;
class PermissionManager;
class Screens;
class UserDefaults;

/// What the composition root hands in of the facilities and of the services above this layer.
struct StatusBarServices {
    StatusBar& statusBar;
    Scheduler& scheduler;
    Screens& screens;
    UserDefaults& defaults;
    PermissionManager& permissions;
    KeyboardEventTap& tap;
    /// The system's Reduce Motion accessibility setting.
    std::function<bool()> reduceMotion;
    /// How many answer panels are open; closes all of them, pinned ones included.
    std::function<int()> answerPanelCount;
    std::function<void()> closeAllPanels;
    /// Restarts the application.
    std::function<void()> restartApp;
    /// The installer moves the application at once, without asking.
    std::function<void()> moveToApplications;
    /// The device session's notice (no keyring to keep the sign-in), when it has one; the
    /// composition root rebuilds the menu when it changes.
    std::function<std::optional<QString>()> sessionNotice{};
};

struct StatusBarActions {
    std::function<void()> onExplain;
    std::function<void()> onTranscribe;
    std::function<void()> onAsk;
    std::function<void()> onQuit;
    std::function<void()> onPreferences;
};

class StatusBarController final : public ShortcutStatusBar {
public:
    static inline const QString kAutosaveName = QStringLiteral("com.lumenquill.statusitem");
    static inline const QString kIcon = QStringLiteral("StatusBarIcon");
    static inline const QString kGlowIcon = QStringLiteral("StatusBarIconGlow");
    static constexpr Duration flashLength{0.18};
    static constexpr Duration reducedMotionFlashLength{0.3};
    static constexpr Duration crossFadeLength{0.12};
    static constexpr Duration inputMonitoringRecheckDelay{3.0};
    static constexpr TintColor accentColor() { return {0.357, 0.294, 0.91, 1.0}; }

    StatusBarController(StatusBarServices services, Shortcut explain, Shortcut transcribe, Shortcut ask,
                        StatusBarActions actions);

    /// Resumes the install wizard; set after creation.
    std::function<void()> onResumeSetupAction;

    void setUpStatusItem();
    void recreateStatusItem();
    bool isStatusItemOnScreen() const;
    void statusIcon();
    void flash();
    void setActivityLamp(bool active);
    void setGlow(bool on);
    void crossFadeGlow(bool on);

    /// The menu model for the current state (permissions read once).
    std::vector<StatusMenuEntry> menuModel(bool withAttentionItems) const;
    /// Whether the panel manager holds an answer panel: "Close All Panels" is enabled then, as
    /// the menu opens.
    bool hasAnswerPanels() const;
    void perform(StatusMenuCommand command);

    // ShortcutStatusBar
    void setShortcut(ShortcutAction action, const Shortcut& shortcut) override;
    void rebuildMenu(bool withAttentionItems) override;
    void updateTooltip() override;
    void setShortcutConflicts(const std::vector<MenuShortcutConflict>& conflicts) override { conflicts_ = conflicts; }

    bool isMenuOpen() const { return isMenuOpen_; }
    bool isGlowState() const { return isGlowState_; }
    bool hasStatusItem() const { return statusItem_ != nullptr; }

private:
    void handleShortcutStatusAction();
    void requestInputMonitoringPermissions();

    StatusBarServices s_;
    Shortcut explainShortcut_, transcribeShortcut_, askShortcut_;
    StatusBarActions actions_;
    std::unique_ptr<StatusItem> statusItem_;
    bool isGlowState_ = false;
    bool isActivityLampActive_ = false;
    bool isMenuOpen_ = false;
    /// Whether the log has said once why there is no status item.
    bool toldMissingBar_ = false;
    std::vector<MenuShortcutConflict> conflicts_;
    ScopedTimer flashEnd_;
    ScopedTimer secondBuild_;
    ScopedTimer inputMonitoringRecheck_;
};

} // namespace lq
