#pragma once
// Microphone authorization on a Linux desktop: the sound server gives every program of the user the
// microphone, so there is no grant to ask for; access counts as authorized when the audio server
// lists an input device, denied otherwise. A request changes nothing on the desktop: it probes again.

#include "platform/Permissions.h"
#include "platform/linux/LinuxPermissionGrants.h"

namespace lq {

class LinuxPermissions final : public Permissions {
public:
    AuthorizationStatus microphoneAuthorizationStatus() const override { return LinuxPermissionGrants::microphoneStatus(); }
    void requestMicrophoneAccess(std::function<void(bool granted)> completion) override
    {
        completion(LinuxPermissionGrants::microphoneStatus() == AuthorizationStatus::authorized);
    }
};

} // namespace lq
