#pragma once
// One global hot key on the process-wide keyboard event tap. Its owner creates it with a shortcut
// and the action to run, and starts and stops it; a press of the shortcut anywhere in the session
// runs `onTrigger` on the main thread. Main thread only.

#include "app/KeyboardEventTap.h"
#include "app/Shortcut.h"
#include "base/Lifetime.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lq {

class GlobalShortcutService {
public:
    static inline const QString kTapMissingError =
        QStringLiteral("Failed to create event tap. Grant Input Monitoring permission.");
    /// The shortcut works, but another application holds its keys and receives them too.
    static inline const QString kKeysTakenError = QStringLiteral("The shortcut's keys are held by another application.");

    /// Registers nothing yet. `tap` must outlive the service.
    GlobalShortcutService(KeyboardEventTap& tap, const Shortcut& shortcut, std::function<void()> onTrigger);
    /// Stops monitoring first.
    ~GlobalShortcutService();
    GlobalShortcutService(const GlobalShortcutService&) = delete;
    GlobalShortcutService& operator=(const GlobalShortcutService&) = delete;

    /// Ensures a working tap and registers the current shortcut; without a tap it records the
    /// registration error and leaves the registration as it was.
    void startMonitoring();
    /// Removes this service's registration (only its own); harmless when never started.
    void stopMonitoring();

    /// Whether this service's entry is in the tap's registry.
    bool isRegistered() const { return tap_.isRegistered(owner_); }
    /// Why the last start failed (or only half succeeded: kKeysTakenError); none before any
    /// failure and after a successful start.
    const std::optional<QString>& registrationError() const { return registrationError_; }

    const Shortcut& currentShortcut() const { return currentShortcut_; }
    /// Takes effect at the next start; a registered service is stopped and started around it.
    void setCurrentShortcut(const Shortcut& shortcut) { currentShortcut_ = shortcut; }

    /// The action run on the main thread for each accepted press.
    std::function<void()> onTrigger;

private:
    KeyboardEventTap& tap_;
    const KeyboardEventTap::Owner owner_;
    Shortcut currentShortcut_;
    std::optional<QString> registrationError_;
    /// Presses dispatched before the service went away do nothing.
    Lifetime lifetime_;
};

} // namespace lq
