#pragma once
// The workspace: which applications run, which one is in front, and the system's notifications
// about them; opening URLs. Every query may be called from any thread; notifications are
// delivered on the main thread.

#include "base/Observable.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace lq {

/// How an application takes part in the user interface.
enum class ActivationPolicy {
    regular,    ///< an ordinary Dock application
    accessory,  ///< no Dock icon, may show windows (menu-bar utilities like this one)
    prohibited, ///< background-only
};

/// A running application as the workspace reports it at the moment of the query.
struct RunningApplication {
    std::int32_t processIdentifier = 0;
    std::optional<QString> bundleIdentifier;
    std::optional<QString> localizedName;
    ActivationPolicy activationPolicy = ActivationPolicy::regular;
    std::optional<QString> bundlePath{};
    /// The name of the process's executable (on Linux a second identifier beside the desktop id).
    std::optional<QString> executableName{};

    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

class Workspace {
public:
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
    virtual ~Workspace() = default;

    /// The application that receives key events, none when no application is in front.
    virtual std::optional<RunningApplication> frontmostApplication() const = 0;
    /// Every running application, in the order the system lists them.
    virtual std::vector<RunningApplication> runningApplications() const = 0;
    /// The running application with this process identifier.
    virtual std::optional<RunningApplication> runningApplication(std::int32_t processIdentifier) const = 0;
    /// The running applications with this bundle identifier, in the system's order.
    std::vector<RunningApplication> runningApplicationsWithBundleIdentifier(const QString& bundleIdentifier) const;

    /// This process.
    virtual std::int32_t currentProcessIdentifier() const = 0;
    virtual std::optional<QString> mainBundleIdentifier() const = 0;
    /// The path of this application's bundle ("/Applications/Lumenquill.app").
    virtual QString mainBundlePath() const = 0;

    /// Brings the application to the front, ignoring other applications; false when it does not
    /// run or refuses.
    virtual bool activate(std::int32_t processIdentifier) = 0;
    /// Whether the application is a terminal emulator: its copy key interrupts the program it
    /// runs, so no copy key is ever synthesised into it. False where the platform cannot tell.
    virtual bool isTerminalEmulator(std::int32_t processIdentifier) const
    {
        (void)processIdentifier;
        return false;
    }
    /// Opens the URL with its default application (System Settings links included).
    virtual bool openURL(const QString& url) = 0;
    /// The bundle identifier of the application that would open `url`; none when there is none.
    virtual std::optional<QString> bundleIdentifierOfApplicationToOpen(const QString& url) const = 0;

    /// System notifications, on the main thread, until the subscription ends.
    [[nodiscard]] virtual Subscription observeDidActivateApplication(std::function<void(const RunningApplication&)> observer) = 0;
    [[nodiscard]] virtual Subscription observeDidLaunchApplication(std::function<void(const RunningApplication&)> observer) = 0;
    [[nodiscard]] virtual Subscription observeDidWake(std::function<void()> observer) = 0;
    [[nodiscard]] virtual Subscription observeScreensDidWake(std::function<void()> observer) = 0;
    /// The distributed notification "com.apple.screenIsUnlocked".
    [[nodiscard]] virtual Subscription observeScreenIsUnlocked(std::function<void()> observer) = 0;
    /// This application became the active one (its windows now take the keys).
    [[nodiscard]] virtual Subscription observeApplicationDidBecomeActive(std::function<void()> observer) = 0;

protected:
    Workspace() = default;
};

} // namespace lq
