#pragma once
// What the explain and ask flows ask of the application around them: the permission service,
// the device session, the shortcut store and services, the pointer and the clock. The
// application delegate fills it from its shared services; tests script it.

#include "app/Shortcut.h"
#include "app/ShortcutAction.h"
#include "base/Observable.h"
#include "flows/PressAnchor.h"
#include "platform/Permissions.h"

#include <QDateTime>
#include <QPointF>
#include <QRectF>

#include <functional>
#include <optional>

namespace lq {

struct FlowEnvironment {
    /// Whether the process may read other applications (the permission service's trust test),
    /// and the System Settings pane that grants it.
    std::function<bool()> isAccessibilityTrusted;
    std::function<void()> openAccessibilitySettings;
    /// The device session's readiness.
    std::function<bool()> isSessionReady;
    /// Why the session is not ready when the keychain says so (a locked keyring); unset or none:
    /// the plain "Session not ready" message.
    std::function<std::optional<QString>()> sessionNotice;
    /// Asks the user again to unlock the keyring the session waits for (nothing when it waits for
    /// nothing of the kind): a shortcut pressed while it is locked is the user asking.
    std::function<void()> askToUnlockKeyring;
    /// Calls the handler on the main thread whenever the session's readiness changes, for as long
    /// as the subscription lives; unset: nobody is told.
    std::function<Subscription(std::function<void()>)> observeSessionReady;
    /// The mouse location in screen coordinates and the current date, for the anchor of a press.
    std::function<QPointF()> mouseLocation;
    /// Whether the mouse location is where the pointer is now (see `Screens::seesPointer`);
    /// unset: always.
    std::function<bool()> seesPointer;
    /// The target's front window where the pointer was not seen (see `PressAnchor.h`); unset: none.
    FrontWindowFrame frontWindowFrame;
    std::function<QDateTime()> now;

    // The ask flow only.

    /// The microphone's authorization, and the permission service's request or alert, whose
    /// completion runs on the main thread with whether access is granted.
    std::function<AuthorizationStatus()> microphoneStatus;
    std::function<void(std::function<void(bool granted)>)> showMicrophonePermissionAlert;
    /// The cancel shortcut's global service: monitored only while an ask recording runs.
    std::function<void()> startCancelShortcut;
    std::function<void()> stopCancelShortcut;
    /// The shortcut in effect for an action.
    ShortcutsInEffect shortcutInEffect;
    /// The install wizard's window frame while it is on screen.
    std::function<std::optional<QRectF>()> wizardFrame;
};

} // namespace lq
