#pragma once
// The simulated workspace: running applications in launch order (this program included), the
// frontmost one, notifications, URLs opened and the default application per URL scheme.

#include "base/Notifier.h"
#include "platform/Workspace.h"

#include <QHash>
#include <QStringList>

namespace lq {

class SimDesktop;

class SimWorkspace final : public Workspace {
public:
    explicit SimWorkspace(SimDesktop& desktop);

    std::optional<RunningApplication> frontmostApplication() const override;
    std::vector<RunningApplication> runningApplications() const override;
    std::optional<RunningApplication> runningApplication(std::int32_t processIdentifier) const override;
    std::int32_t currentProcessIdentifier() const override;
    std::optional<QString> mainBundleIdentifier() const override;
    QString mainBundlePath() const override;
    bool activate(std::int32_t processIdentifier) override;
    bool openURL(const QString& url) override;
    std::optional<QString> bundleIdentifierOfApplicationToOpen(const QString& url) const override;
    Subscription observeDidActivateApplication(std::function<void(const RunningApplication&)> observer) override;
    Subscription observeDidLaunchApplication(std::function<void(const RunningApplication&)> observer) override;
    Subscription observeDidWake(std::function<void()> observer) override;
    Subscription observeScreensDidWake(std::function<void()> observer) override;
    Subscription observeScreenIsUnlocked(std::function<void()> observer) override;
    Subscription observeApplicationDidBecomeActive(std::function<void()> observer) override;

    // --- Scripting --------------------------------------------------------------------------
    /// The application that opens URLs of `scheme` ("https", "mailto", ...).
    void setDefaultApplication(const QString& scheme, const QString& bundleIdentifier);
    /// Every URL opened so far (System Settings links included), in order.
    QStringList openedURLs() const;
    void postDidWake();
    void postScreensDidWake();
    void postScreenIsUnlocked();
    /// This application became active (the user switched back to it).
    void postApplicationDidBecomeActive();

    // --- For the desktop -------------------------------------------------------------------
    void notifyActivated(const RunningApplication& app);
    void notifyLaunched(const RunningApplication& app);

private:
    SimDesktop& desktop_;
    QHash<QString, QString> defaultApplications_;
    QStringList openedURLs_;
    Notifier<RunningApplication> activated_;
    Notifier<RunningApplication> launched_;
    Notifier<> didWake_;
    Notifier<> screensDidWake_;
    Notifier<> screenIsUnlocked_;
    Notifier<> didBecomeActive_;
};

} // namespace lq
