#include "platform/linux/LinuxPermissions.h"

#include "platform/linux/LinuxPermissionGrants.h"

#include <QAudioDevice>
#include <QMediaDevices>

#include <mutex>
#include <optional>
#include <thread>

namespace lq {

struct LinuxPermissions::MicrophoneState {
    std::function<bool()> probe;
    std::mutex mutex;
    std::optional<AuthorizationStatus> last;
    bool refreshing = false;

    static AuthorizationStatus statusFor(bool hasInput)
    {
        return hasInput ? AuthorizationStatus::authorized : AuthorizationStatus::denied;
    }

    void store(AuthorizationStatus status)
    {
        std::lock_guard lock(mutex);
        last = status;
    }

    /// One background refresh at a time; a hung server leaves the last answer in place.
    void refreshInBackground(const std::shared_ptr<MicrophoneState>& self)
    {
        {
            std::lock_guard lock(mutex);
            if (refreshing) return;
            refreshing = true;
        }
        std::thread([self] {
            const AuthorizationStatus status = statusFor(self->probe());
            std::lock_guard lock(self->mutex);
            self->last = status;
            self->refreshing = false;
        }).detach();
    }
};

LinuxPermissions::LinuxPermissions(std::function<bool()> hasAudioInput)
    : microphone_(std::make_shared<MicrophoneState>())
{
    microphone_->probe = std::move(hasAudioInput);
}

std::function<bool()> LinuxPermissions::defaultAudioInputProbe()
{
    return [] { return !QMediaDevices::audioInputs().isEmpty(); };
}

AuthorizationStatus LinuxPermissions::microphoneAuthorizationStatus() const
{
    std::optional<AuthorizationStatus> last;
    {
        std::lock_guard lock(microphone_->mutex);
        last = microphone_->last;
    }
    if (last) {
        microphone_->refreshInBackground(microphone_);
        return *last;
    }
    const AuthorizationStatus status = MicrophoneState::statusFor(LinuxPermissionGrants::bounded(microphone_->probe));
    microphone_->store(status);
    return status;
}

void LinuxPermissions::requestMicrophoneAccess(std::function<void(bool granted)> completion)
{
    std::thread([state = microphone_, completion = std::move(completion)] {
        const AuthorizationStatus status =
            MicrophoneState::statusFor(LinuxPermissionGrants::bounded(state->probe));
        state->store(status);
        completion(status == AuthorizationStatus::authorized);
    }).detach();
}

} // namespace lq
