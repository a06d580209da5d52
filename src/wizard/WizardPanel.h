#pragma once
// The install wizard's one window and everything that belongs to the window rather than to its
// screens: showing it centred on the main screen, the Escape key and the close button (both only
// ever toggle the "Skip setup?" confirmation), closing it when the wizard completes or is skipped
// (each calling exactly one of the coordinator's handlers, once), resizing it per screen, the Dock
// show it holds and the wizard presence others read. At most one wizard is shown at a time.
//
// Main thread only. Everything in the environment outlives the panel.

#include "base/Lifetime.h"
#include "onboarding/InstallWizardLauncher.h"
#include "onboarding/WizardScreen.h"
#include "platform/KeyboardEvents.h"
#include "wizard/WizardSkipConfirmModel.h"
#include "wizard/WizardWindowDelegate.h"

#include <QSizeF>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace lq::ui {
class View;
}

namespace lq {

class DockIconService;
class FloatingPanels;
class MotionPreferences;
class OnboardingService;
class Scheduler;
struct Screen;
class Screens;
class UserDefaults;
class WizardPanel;
class WizardPresence;
class WizardWindow;
class WizardWindows;
class Workspace;

struct WizardPanelEnvironment {
    WizardWindows& windows;
    /// The application's local key monitors (the wizard's Escape monitor joins them).
    FloatingPanels& panels;
    const Screens& screens;
    Workspace& workspace;
    DockIconService& dock;
    OnboardingService& onboarding;
    WizardPresence& presence;
    /// Whether the answer-panel manager holds at least one session.
    std::function<bool()> hasOpenAnswerPanels;
    /// Time of the window's views (animations, timelines) and of its frame animations.
    Scheduler* scheduler = nullptr;
    /// Read by the views (the legacy-material switch) and their motion settings.
    const UserDefaults* defaults = nullptr;
    const MotionPreferences* motion = nullptr;
};

/// What the root view of a shown wizard is given.
struct WizardRootInputs {
    std::shared_ptr<WizardSkipConfirmModel> skipConfirm;
    std::function<void()> onComplete;
    std::function<void()> onSkipConfirmed;
    WizardScreen initialScreen = WizardScreen::welcome;
    WizardPanel* panel = nullptr;
};

class WizardPanel final : public InstallWizardLauncher {
public:
    static inline const QString kTitle = QStringLiteral("Welcome to Lumenquill");
    static constexpr QSizeF kInitialSize{460, 476};

    /// Builds the root view of a shown wizard (the application's InstallWizardView).
    using RootBuilder = std::function<ui::View(const WizardRootInputs&)>;

    WizardPanel(WizardPanelEnvironment environment, RootBuilder root);
    ~WizardPanel() override;
    WizardPanel(const WizardPanel&) = delete;
    WizardPanel& operator=(const WizardPanel&) = delete;

    void showInstallWizard(std::function<void()> onComplete, std::function<void()> onSkipped,
                           std::optional<WizardScreen> resume) override;
    /// Removes the window and resets the state; calls neither handler.
    void closeInstallWizard();
    /// Closes, then calls the completion handler if one is kept (both are dropped).
    void completeInstallWizard();
    /// Closes, then calls the skip handler if one is kept (both are dropped).
    void skipInstallWizard();
    /// Shows the confirmation unless finishing, already shown or no wizard is up.
    void presentSkipConfirm();
    /// Gives the window this size, centred on its screen, animated; nothing without a window.
    void resizeWizardPanel(double width, double height);
    /// Whether a window of `size` would be made smaller to fit its screen's work area (its
    /// content then scrolls); false without a window or a screen.
    bool isCutToWorkArea(QSizeF size) const;
    /// Moves the window towards the leading edge of its work area, just far enough that a card
    /// `width` wide fits on its trailing side; nothing when a card fits beside it already.
    void makeRoomBeside(double width);
    /// The local key monitor: the event to pass on, or none to swallow it.
    std::optional<KeyEvent> handleWizardKeyDown(const KeyEvent& event);
    bool hasOpenAnswerPanels() const;

    /// The window while the wizard is shown.
    WizardWindow* panel() const { return panel_.get(); }
    std::shared_ptr<WizardSkipConfirmModel> skipConfirm() const { return skipConfirm_; }
    /// Set by the finishing step once it commits to a relaunch; cleared by closing.
    bool isFinishing() const { return isFinishing_; }
    void setFinishing(bool finishing) { isFinishing_ = finishing; }

    /// Where a window of `size` is centred: the middle of `screen` (its full frame).
    static QRectF centredFrame(const QRectF& screen, QSizeF size);
    /// The wizard's frame on `screen`: centred on its full frame, but no larger than its visible
    /// frame (the work area without panels and docks) and moved inside it; the views scroll what
    /// does not fit (a tall screen at 2x on a 1080-pixel display).
    static QRectF fittedFrame(const Screen& screen, QSizeF size);

private:
    void toggleSkipConfirm();
    /// Runs `work` on a later main-loop turn while this panel lives.
    void later(std::function<void(WizardPanel&)> work);

    WizardPanelEnvironment env_;
    RootBuilder root_;
    std::unique_ptr<WizardWindow> panel_;
    std::function<void()> onComplete_;
    std::function<void()> onSkipped_;
    std::shared_ptr<WizardSkipConfirmModel> skipConfirm_;
    WizardWindowDelegate windowDelegate_;
    bool isFinishing_ = false;
    std::optional<std::uint64_t> keyMonitor_;
    Lifetime lifetime_;
};

} // namespace lq
