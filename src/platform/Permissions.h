#pragma once
// Microphone authorization (the other privacy permissions are checked where the platform checks
// them: accessibility trust in Accessibility, Input Monitoring in KeyboardEvents, Screen
// Recording in ScreenCapture). System Settings panes are opened with Workspace::openURL.

#include <functional>

namespace lq {

/// The authorization states of a capture device, in the platform's order.
enum class AuthorizationStatus { notDetermined = 0, restricted = 1, denied = 2, authorized = 3 };

class Permissions {
public:
    Permissions(const Permissions&) = delete;
    Permissions& operator=(const Permissions&) = delete;
    virtual ~Permissions() = default;

    virtual AuthorizationStatus microphoneAuthorizationStatus() const = 0;
    /// Asks the user for microphone access when it was never decided; `completion` receives
    /// whether access is granted, on an arbitrary thread, possibly before this call returns.
    virtual void requestMicrophoneAccess(std::function<void(bool granted)> completion) = 0;

protected:
    Permissions() = default;
};

} // namespace lq
