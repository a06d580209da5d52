#pragma once
// Microphone authorization on a Linux desktop: the sound server gives every program of the user the
// microphone, so there is no grant to ask for; access counts as authorized when the audio server
// lists an input device, denied otherwise. A request changes nothing on the desktop: it probes again.
//
// Asking the audio server can take a while (or hang with a stuck server), and the status is read
// from the main thread: only the very first read waits (at most the probe time-out); later reads
// answer from the last result at once and refresh it in the background.

#include "platform/Permissions.h"

#include <functional>
#include <memory>

namespace lq {

class LinuxPermissions final : public Permissions {
public:
    /// `hasAudioInput` asks the audio server; it runs on threads of its own.
    explicit LinuxPermissions(std::function<bool()> hasAudioInput = defaultAudioInputProbe());

    AuthorizationStatus microphoneAuthorizationStatus() const override;
    /// Probes afresh off the calling thread; `completion` runs on the probing thread.
    void requestMicrophoneAccess(std::function<void(bool granted)> completion) override;

    static std::function<bool()> defaultAudioInputProbe();

private:
    struct MicrophoneState;
    std::shared_ptr<MicrophoneState> microphone_;
};

} // namespace lq
