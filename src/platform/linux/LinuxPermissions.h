#pragma once
// Microphone authorization on a Linux desktop: the sound server gives every program of the user
// the microphone, there is nothing to ask for, so access is authorized. Whether a microphone is
// there at all is the recorder's to find out.

#include "platform/Permissions.h"

namespace lq {

class LinuxPermissions final : public Permissions {
public:
    AuthorizationStatus microphoneAuthorizationStatus() const override { return AuthorizationStatus::authorized; }
    void requestMicrophoneAccess(std::function<void(bool granted)> completion) override { completion(true); }
};

} // namespace lq
