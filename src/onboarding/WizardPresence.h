#pragma once
// The little of the install wizard that others read before the wizard exists: whether its window
// is on screen and where. While it is, the shortcut handlers only tell the wizard, answer panels
// avoid its frame and demos anchor beside it. The wizard window sets and clears it. Main thread.

#include "app/ShortcutAction.h"

#include <QRectF>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace lq {

class NotificationCenter;

class WizardPresence {
public:
    /// What the shown wizard window answers.
    struct Window {
        std::function<QRectF()> frame;
        /// Activates the application and makes the window key and front.
        std::function<void()> bringForward;
        /// Moves the window aside, within its screen's work area, so that a card `width` wide
        /// fits beside it; nothing when one fits already.
        std::function<void(double width)> makeRoomBeside = {};
    };

    bool isShown() const { return window_.has_value(); }
    /// The window's frame while it is shown.
    std::optional<QRectF> frame() const { return window_ ? std::optional(window_->frame()) : std::nullopt; }
    /// Nothing while no wizard is shown.
    void bringForward() const
    {
        if (window_ && window_->bringForward) window_->bringForward();
    }

    /// Before a card opens beside the wizard: the window makes room for it where it can, so the
    /// card never lies over the step it demonstrates. Nothing while no wizard is shown.
    void makeRoomForCard(double width) const
    {
        if (window_ && window_->makeRoomBeside) window_->makeRoomBeside(width);
    }

    void setShown(Window window)
    {
        window_ = std::move(window);
        if (onShownChanged) onShownChanged(true);
    }
    void clear()
    {
        if (!std::exchange(window_, std::nullopt)) return;
        if (onShownChanged) onShownChanged(false);
    }

    /// Told when the wizard comes up (true) and when it goes (false).
    std::function<void(bool shown)> onShownChanged;

private:
    std::optional<Window> window_;
};

/// The wizard's notifications, posted on the default centre with no object.
namespace wizardNotification {
inline const QString shortcutFired = QStringLiteral("InstallWizardShortcutFired");
inline const QString recapShown = QStringLiteral("InstallWizardRecapShown");
inline const QString demoExplainFinalized = QStringLiteral("InstallWizardDemoExplainFinalized");
} // namespace wizardNotification

/// Posts "InstallWizardShortcutFired" with {"action": raw value} at once.
void postWizardShortcutFired(NotificationCenter& center, ShortcutAction action);

} // namespace lq
