/*
 * Answers microphone status through the injected probe, run under LinuxPermissionGrants::bounded,
 * and keeps the result in a MicrophoneState that the object shares with its detached threads. Only
 * the first status read blocks, and for at most the probe timeout. Later reads return the cached
 * answer and start at most one background refresh. grant sends each pane either to an injected
 * action (accessibility, sound settings) or to an X11 probe that uses the environment held in the
 * actions, and returns done or a titled explanation.
 */
#include "platform/linux/freedesktop/LinuxPermissions.h"

#include "platform/linux/freedesktop/LinuxPermissionGrants.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QProcess>
#include <QStandardPaths>

#include <mutex>
#include <optional>
#include <thread>

namespace lq {

// Held through shared_ptr so detached probe threads keep it alive even after the LinuxPermissions
// object is gone.
struct LinuxPermissions::MicrophoneState {
    std::function<bool()> probe;
    std::mutex mutex;
    // Empty until the first probe result is stored; once set, it is replaced but never cleared.
    std::optional<AuthorizationStatus> last;
    bool refreshing = false;

    static AuthorizationStatus statusFor(bool hasInput)
    {
        // Only authorized or denied; a false or timed-out probe gives denied.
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
            // While a refresh is still running, further reads start no new thread.
            if (refreshing) return;
            refreshing = true;
        }
        std::thread([self] {
            // The refresh calls the probe directly rather than through bounded, so it waits as
            // long as the probe takes; refreshing stays true until then.
            const AuthorizationStatus status = statusFor(self->probe());
            std::lock_guard lock(self->mutex);
            self->last = status;
            // Cleared under the same lock that writes last, so the next read sees both changes
            // together.
            self->refreshing = false;
        }).detach();
    }
};

LinuxPermissions::LinuxPermissions(std::function<bool()> hasAudioInput, LinuxGrantActions actions)
    : microphone_(std::make_shared<MicrophoneState>()), actions_(std::move(actions))
{
    // The probe is set here, before any status read can run it.
    microphone_->probe = std::move(hasAudioInput);
}

std::function<bool()> LinuxPermissions::defaultAudioInputProbe()
{
    // An empty input list makes the probe false, which becomes denied.
    return [] { return !QMediaDevices::audioInputs().isEmpty(); };
}

AuthorizationStatus LinuxPermissions::microphoneAuthorizationStatus() const
{
    std::optional<AuthorizationStatus> last;
    {
        std::lock_guard lock(microphone_->mutex);
        // Copied under the lock, which is released before refreshInBackground takes the same
        // non-recursive mutex.
        last = microphone_->last;
    }
    if (last) {
        // The refresh's result shows only at a later call; this one returns the older answer.
        microphone_->refreshInBackground(microphone_);
        return *last;
    }
    // First read: a probe that is still silent after the timeout counts as false, so denied is
    // cached and later reads refresh it.
    const AuthorizationStatus status = MicrophoneState::statusFor(LinuxPermissionGrants::bounded(microphone_->probe));
    microphone_->store(status);
    return status;
}

void LinuxPermissions::requestMicrophoneAccess(std::function<void(bool granted)> completion)
{
    // Captures the shared state rather than this, so the thread does not depend on the object's
    // lifetime.
    std::thread([state = microphone_, completion = std::move(completion)] {
        const AuthorizationStatus status =
            MicrophoneState::statusFor(LinuxPermissionGrants::bounded(state->probe));
        state->store(status);
        // granted is true exactly when the fresh status is authorized; the cache is updated before
        // completion runs.
        completion(status == AuthorizationStatus::authorized);
    }).detach();
}

Availability LinuxPermissions::microphoneAvailability() const
{
    // Anything other than denied counts as available.
    if (microphoneAuthorizationStatus() != AuthorizationStatus::denied) return Availability::here();
    return Availability::missing(QStringLiteral("The audio server lists no input: no microphone found."));
}

namespace {

bool isWaylandSession(const LinuxProbeEnvironment& env)
{
    // Either WAYLAND_DISPLAY being set or XDG_SESSION_TYPE being "wayland" marks a Wayland
    // session.
    return !env.waylandDisplay.isEmpty() || env.sessionType == QLatin1String("wayland");
}

const QString kChooseX11 = QStringLiteral("Choose an X11 session (\"on Xorg\") at the login screen.");

} // namespace

LinuxGrantActions LinuxGrantActions::session()
{
    LinuxGrantActions actions;
    // Captures a copy of the environment as read from the process when session() runs.
    actions.enableAccessibility = [env = actions.environment] { return LinuxPermissionGrants::enableAccessibility(env); };
    actions.openSoundSettings = [] {
        const QStringList command = LinuxPermissions::soundSettingsCommand();
        // The first entry is the absolute program path and the rest are its arguments; an empty
        // command or a failed start gives false.
        return !command.isEmpty() && QProcess::startDetached(command.first(), command.mid(1));
    };
    return actions;
}

QStringList LinuxPermissions::soundSettingsCommand()
{
    // The desktops' own sound panels first, then the sound server's mixers.
    const QStringList candidates[] = {
        {QStringLiteral("gnome-control-center"), QStringLiteral("sound")},
        {QStringLiteral("systemsettings"), QStringLiteral("kcm_pulseaudio")},
        {QStringLiteral("xfce4-pulseaudio-plugin")},
        {QStringLiteral("pavucontrol"), QStringLiteral("--tab=4")},
        {QStringLiteral("pavucontrol-qt")},
    };
    // The first candidate found on PATH wins. For example, with no gnome-control-center but
    // systemsettings installed, the result is {systemsettings' full path, "kcm_pulseaudio"}.
    for (const QStringList& candidate : candidates) {
        const QString program = QStandardPaths::findExecutable(candidate.first());
        if (!program.isEmpty()) return QStringList{program} + candidate.mid(1);
    }
    return {};
}

std::optional<PermissionGrant> LinuxPermissions::grant(PermissionPane pane)
{
    switch (pane) {
    case PermissionPane::accessibility: return grantAccessibility();
    case PermissionPane::inputMonitoring: return grantInputMonitoring();
    case PermissionPane::screenRecording: return grantScreenRecording();
    case PermissionPane::microphone: return grantMicrophone();
    // Automation has nothing to probe or switch and only explains.
    case PermissionPane::automation:
        return PermissionGrant::explained(
            QStringLiteral("Pages Are Read Through Accessibility"),
            QStringLiteral("Lumenquill reads the selection, the page text and its address from Firefox and "
                           "Chromium-family browsers through accessibility, with no setting or flag. A Chromium-family "
                           "browser started while accessibility was off needs one restart. A browser started with "
                           "--remote-debugging-port=0 and a profile of its own (--user-data-dir) also runs page "
                           "scripts."));
    }
    // Reached only for values outside the cases listed above.
    return std::nullopt;
}

PermissionGrant LinuxPermissions::grantAccessibility()
{
    // A missing action counts like a failed one.
    if (actions_.enableAccessibility && actions_.enableAccessibility()) return PermissionGrant::done();
    return PermissionGrant::explained(
        QStringLiteral("Accessibility Unavailable"),
        QStringLiteral("Lumenquill reads other applications' text through the AT-SPI accessibility bus, and could not "
                       "switch it on: either this session doesn't run the bus (install at-spi2-core, then log out and "
                       "back in), or the switch did not stay on because the session runs no settings service (dconf)."));
}

PermissionGrant LinuxPermissions::grantInputMonitoring() const
{
    const LinuxProbeEnvironment& env = actions_.environment;
    // A Wayland session or a missing DISPLAY is explained without running any probe.
    if (isWaylandSession(env) || env.display.isEmpty())
        return PermissionGrant::explained(
            QStringLiteral("Keyboard Shortcuts Unavailable"),
            QStringLiteral("Global shortcuts need an X11 session: Wayland lets no application listen to the keyboard. ")
                + kChooseX11);
    // This probe is bounded by the one-second probe timeout.
    if (LinuxPermissionGrants::inputMonitoringAvailable(env)) return PermissionGrant::done();
    return PermissionGrant::explained(
        QStringLiteral("Keyboard Shortcuts Unavailable"),
        QStringLiteral("Global shortcuts need the X server's RECORD and XTEST extensions, which this display doesn't offer."));
}

PermissionGrant LinuxPermissions::grantScreenRecording() const
{
    const LinuxProbeEnvironment& env = actions_.environment;
    if (isWaylandSession(env) || env.display.isEmpty())
        return PermissionGrant::explained(
            QStringLiteral("Window Pictures Unavailable"),
            QStringLiteral("Reading other windows needs an X11 session: under Wayland no application can see them. ")
                + kChooseX11);
    // The answer depends on a read of one root-window pixel.
    if (LinuxPermissionGrants::screenReadable(env)) return PermissionGrant::done();
    return PermissionGrant::explained(QStringLiteral("Window Pictures Unavailable"),
                                      QStringLiteral("The X server refused Lumenquill a picture of the screen."));
}

PermissionGrant LinuxPermissions::grantMicrophone()
{
    // A missing action counts like finding no settings program.
    if (actions_.openSoundSettings && actions_.openSoundSettings()) return PermissionGrant::done();
    return PermissionGrant::explained(QStringLiteral("No Sound Settings Found"),
                                      QStringLiteral("Connect a microphone, or choose an input in your desktop's sound settings."));
}

} // namespace lq
