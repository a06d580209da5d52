#pragma once
// Microphone authorization (the other privacy permissions are checked where the platform checks
// them: accessibility trust in Accessibility, Input Monitoring in KeyboardEvents, Screen
// Recording in ScreenCapture), and what the desktop does when the user asks to grant one. On
// macOS the System Settings panes are opened with Workspace::openURL; a desktop without such panes
// grants here (switches a setting on, opens its own settings) or says what the user can do.

#include "platform/Availability.h"

#include <QString>

#include <functional>
#include <optional>

namespace lq {

/// The authorization states of a capture device, in the platform's order.
enum class AuthorizationStatus { notDetermined = 0, restricted = 1, denied = 2, authorized = 3 };

/// The permissions the user can be sent to grant.
enum class PermissionPane { accessibility, inputMonitoring, microphone, screenRecording, automation };

/// What the desktop did when asked to grant a permission.
struct PermissionGrant {
    /// Done here: a setting switched on or the desktop's settings opened; the next check tells.
    bool acted = false;
    /// When nothing could be done: a title and what the user can do instead, to be said plainly.
    QString title{};
    QString explanation{};

    static PermissionGrant done() { return PermissionGrant{.acted = true}; }
    static PermissionGrant explained(QString title, QString explanation)
    {
        return PermissionGrant{.acted = false, .title = std::move(title), .explanation = std::move(explanation)};
    }
};

class Permissions {
public:
    Permissions(const Permissions&) = delete;
    Permissions& operator=(const Permissions&) = delete;
    virtual ~Permissions() = default;

    virtual AuthorizationStatus microphoneAuthorizationStatus() const = 0;
    /// Asks the user for microphone access when it was never decided; `completion` receives
    /// whether access is granted, on an arbitrary thread, possibly before this call returns.
    virtual void requestMicrophoneAccess(std::function<void(bool granted)> completion) = 0;

    /// Whether the desktop has a microphone at all: where it is missing (an audio server without
    /// inputs), a denied microphone means there is none rather than a refusal.
    virtual Availability microphoneAvailability() const { return Availability::here(); }
    /// Grants `pane` the desktop's own way; none where the desktop has settings panes to open
    /// (the caller opens the pane's link).
    virtual std::optional<PermissionGrant> grant(PermissionPane) { return std::nullopt; }
    /// Whether `grant` acts in place here (rather than there being panes to open): the one-shot
    /// request of a walkthrough then is the grant itself.
    virtual bool grantsInPlace() const { return false; }
    /// Whether the desktop keeps a per-application record of permissions that can be reset.
    virtual Availability permissionResetAvailability() const { return Availability::here(); }

protected:
    Permissions() = default;
};

} // namespace lq
