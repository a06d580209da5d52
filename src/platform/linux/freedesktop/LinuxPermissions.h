#pragma once
// Microphone authorization on a Linux desktop: the sound server gives every program of the user the
// microphone, so there is no grant to ask for; access counts as authorized when the audio server
// lists an input device, denied (no microphone found) otherwise. A request changes nothing on the
// desktop: it probes again.
//
// Granting the Linux way: Accessibility is switched on for the session on the AT-SPI bus, which
// toolkits follow; the microphone opens the desktop's sound settings; Input Monitoring and Screen
// Recording are the X11 session itself, so where they are missing the user is told why (Wayland,
// no display, missing extensions). Linux keeps no per-program permission record to reset.
//
// Asking the audio server can take a while (or hang with a stuck server), and the status is read
// from the main thread: only the very first read waits (at most the probe time-out); later reads
// answer from the last result at once and refresh it in the background.

#include "platform/Permissions.h"
#include "platform/linux/freedesktop/LinuxPermissionGrants.h"

#include <functional>
#include <memory>

namespace lq {

/// What granting does on the desktop; the defaults act on the real session.
struct LinuxGrantActions {
    /// Switches accessibility on for the session; false when there is no AT-SPI bus to ask.
    std::function<bool()> enableAccessibility;
    /// Opens the desktop's sound settings; false when none was found.
    std::function<bool()> openSoundSettings;
    LinuxProbeEnvironment environment;

    static LinuxGrantActions session();
};

class LinuxPermissions final : public Permissions {
public:
    /// `hasAudioInput` asks the audio server; it runs on threads of its own.
    explicit LinuxPermissions(std::function<bool()> hasAudioInput = defaultAudioInputProbe(),
                              LinuxGrantActions actions = LinuxGrantActions::session());

    AuthorizationStatus microphoneAuthorizationStatus() const override;
    /// Probes afresh off the calling thread; `completion` runs on the probing thread.
    void requestMicrophoneAccess(std::function<void(bool granted)> completion) override;
    /// Denied always means no input was found: nothing on Linux refuses a program the microphone.
    Availability microphoneAvailability() const override;
    std::optional<PermissionGrant> grant(PermissionPane pane) override;
    bool grantsInPlace() const override { return true; }
    Availability permissionResetAvailability() const override
    {
        return Availability::missing(QStringLiteral("Linux keeps no per-application record of permissions to reset."));
    }

    static std::function<bool()> defaultAudioInputProbe();
    /// The first sound-settings program found on the path, with its arguments; empty when none.
    static QStringList soundSettingsCommand();

private:
    struct MicrophoneState;
    PermissionGrant grantAccessibility();
    PermissionGrant grantInputMonitoring() const;
    PermissionGrant grantScreenRecording() const;
    PermissionGrant grantMicrophone();

    std::shared_ptr<MicrophoneState> microphone_;
    LinuxGrantActions actions_;
};

} // namespace lq
