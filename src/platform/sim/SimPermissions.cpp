/*
 * Holds the simulated privacy state in arrays indexed by the permission enum: whether each
 * permission is granted, whether the user grants when asked, and how often the user was asked. The
 * microphone keeps its own authorization status, which overrides its grant flag. Requests and
 * prompts resolve later, through the desktop's main-thread post or its runAfter, so answers arrive
 * only after the asking call has returned. All state is read and written under the desktop's
 * mutex.
 */
#include "platform/sim/SimPermissions.h"

#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimKeyboardEvents.h"

namespace lq {

SimPermissions::SimPermissions(SimDesktop& desktop) : desktop_(desktop) {}

AuthorizationStatus SimPermissions::microphoneAuthorizationStatus() const
{
    std::lock_guard lock(desktop_.mutex());
    return microphone_;
}

void SimPermissions::requestMicrophoneAccess(std::function<void(bool granted)> completion)
{
    std::lock_guard lock(desktop_.mutex());
    // When the status is already settled, the answer is still posted to the main thread rather
    // than given inline, so the completion never runs inside the caller.
    if (microphone_ != AuthorizationStatus::notDetermined) {
        const bool granted = microphone_ == AuthorizationStatus::authorized;
        desktop_.postToMain([completion = std::move(completion), granted] { completion(granted); });
        return;
    }
    // Only an undetermined status counts as a prompt.
    ++prompts_[index(SimPermission::microphone)];
    // The answer comes once the user has dealt with the prompt.
    desktop_.runAfter(microphonePromptDuration_, [this, completion = std::move(completion)] {
        bool granted = false;
        {
            std::lock_guard lock(desktop_.mutex());
            // The status is checked again because a test may set it while the prompt is open; a
            // status set that way wins over the scripted answer.
            if (microphone_ == AuthorizationStatus::notDetermined)
                microphone_ = grantsWhenAsked_[index(SimPermission::microphone)] ? AuthorizationStatus::authorized
                                                                                 : AuthorizationStatus::denied;
            granted = microphone_ == AuthorizationStatus::authorized;
        }
        // The completion runs after the lock is released, so it may call back into this object.
        completion(granted);
    });
}

void SimPermissions::setGranted(SimPermission permission, bool granted)
{
    {
        std::lock_guard lock(desktop_.mutex());
        // For the microphone this flag is also written, but isGranted reads microphone_ instead.
        granted_[index(permission)] = granted;
        if (permission == SimPermission::microphone)
            microphone_ = granted ? AuthorizationStatus::authorized : AuthorizationStatus::denied;
    }
    // The event taps are invalidated after the lock is released. Granting Input Monitoring leaves
    // the taps as they are.
    if (permission == SimPermission::inputMonitoring && !granted) desktop_.keyboardEvents().invalidateAllTaps();
}

bool SimPermissions::isGranted(SimPermission permission) const
{
    std::lock_guard lock(desktop_.mutex());
    if (permission == SimPermission::microphone) return microphone_ == AuthorizationStatus::authorized;
    return granted_[index(permission)];
}

void SimPermissions::setMicrophoneStatus(AuthorizationStatus status)
{
    std::lock_guard lock(desktop_.mutex());
    microphone_ = status;
}

void SimPermissions::setGrantsWhenAsked(SimPermission permission, bool grants)
{
    std::lock_guard lock(desktop_.mutex());
    grantsWhenAsked_[index(permission)] = grants;
}

void SimPermissions::setMicrophonePromptDuration(Duration duration)
{
    std::lock_guard lock(desktop_.mutex());
    microphonePromptDuration_ = duration;
}

int SimPermissions::promptCount(SimPermission permission) const
{
    std::lock_guard lock(desktop_.mutex());
    return prompts_[index(permission)];
}

// The caller already holds the desktop's mutex; nothing here locks it. The prompt is counted even
// when the user declines. A grant is posted so that setGranted, which takes the lock itself, runs
// later on the main thread.
void SimPermissions::promptLocked(SimPermission permission)
{
    ++prompts_[index(permission)];
    if (!grantsWhenAsked_[index(permission)]) return;
    // The user grants in System Settings after the asking call has returned.
    desktop_.postToMain([this, permission] { setGranted(permission, true); });
}

} // namespace lq
