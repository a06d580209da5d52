#pragma once
// What the privacy permissions mean on a Linux desktop, where nothing is granted per program:
// each is the presence of the service the feature needs. Accessibility: the AT-SPI bus answers
// and accessibility is switched on. Input Monitoring: an X11 display with the RECORD and XTEST
// extensions the keyboard tap needs. Screen Recording: the X11 root window can be read (never
// under Wayland). (Microphone: see LinuxPermissions.) Every probe gives up after one second, so a
// stuck display or bus cannot hang the caller. "Requests" change no desktop setting: they probe again.

#include "platform/Permissions.h"

#include <QString>

#include <chrono>
#include <functional>

namespace lq {

/// Where the probes look; the defaults read the process environment.
struct LinuxProbeEnvironment {
    QString display = qEnvironmentVariable("DISPLAY");
    QString waylandDisplay = qEnvironmentVariable("WAYLAND_DISPLAY");
    QString sessionType = qEnvironmentVariable("XDG_SESSION_TYPE");
    /// Whether to ask the session bus at all (false when no session bus is configured).
    bool hasSessionBus = !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
};

class LinuxPermissionGrants {
public:
    static constexpr std::chrono::milliseconds probeTimeout{1000};

    using Environment = LinuxProbeEnvironment;

    static bool accessibilityEnabled(const Environment& env = {});
    /// Switches accessibility on for the session (org.a11y.Status IsEnabled on the AT-SPI bus
    /// launcher, which starts the bus); true only once the switch reads back on (a session without
    /// a settings service accepts the write and stays off).
    static bool enableAccessibility(const Environment& env = {});
    static bool inputMonitoringAvailable(const Environment& env = {});
    static bool screenReadable(const Environment& env = {});

    /// Runs `probe` on a thread of its own and waits at most `timeout`; a probe that has not
    /// answered by then counts as false (it finishes in the background).
    static bool bounded(std::function<bool()> probe, std::chrono::milliseconds timeout = probeTimeout);
};

} // namespace lq
