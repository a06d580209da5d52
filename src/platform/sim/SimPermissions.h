#pragma once
// The privacy permissions of the simulated desktop: accessibility trust, Input Monitoring,
// Screen Recording and the microphone, set by scenario or test, and what the user answers when
// the system asks. The other sim facilities read these states.

#include "platform/Permissions.h"

#include "base/Clock.h"

namespace lq {

class SimDesktop;

enum class SimPermission { accessibility, inputMonitoring, screenRecording, microphone };

class SimPermissions final : public Permissions {
public:
    explicit SimPermissions(SimDesktop& desktop);

    AuthorizationStatus microphoneAuthorizationStatus() const override;
    void requestMicrophoneAccess(std::function<void(bool granted)> completion) override;

    // --- Scripting --------------------------------------------------------------------------
    /// Grants or revokes; revoking Input Monitoring invalidates every event tap.
    void setGranted(SimPermission permission, bool granted);
    bool isGranted(SimPermission permission) const;
    void setMicrophoneStatus(AuthorizationStatus status);
    /// Whether the user grants when the system asks (a prompt, a request). A granted request
    /// takes effect after the asking call returned, as the user answers later.
    void setGrantsWhenAsked(SimPermission permission, bool grants);
    /// How long the microphone prompt stays open before the user answers.
    void setMicrophonePromptDuration(Duration duration);
    /// How often the system asked the user for `permission`.
    int promptCount(SimPermission permission) const;

    // --- For the other facilities ------------------------------------------------------------
    /// The system asks the user (once); the permission may become granted afterwards.
    void promptLocked(SimPermission permission);

private:
    static int index(SimPermission p) { return static_cast<int>(p); }

    SimDesktop& desktop_;
    bool granted_[4] = {true, true, true, true};
    bool grantsWhenAsked_[4] = {false, false, false, false};
    int prompts_[4] = {0, 0, 0, 0};
    AuthorizationStatus microphone_ = AuthorizationStatus::authorized;
    Duration microphonePromptDuration_{1};
};

} // namespace lq
