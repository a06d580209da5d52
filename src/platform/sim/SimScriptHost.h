#pragma once
// Simulated Apple Events. Scripts are understood by their shape: "tell application id …" with
// one command, as the browser readers send them (tab URL and title, "do JavaScript … in front
// document", "execute front window's active tab javascript …", "name of front window"). A
// browser answers from its windows and tabs; page-text scripts are recognised by the JavaScript
// they embed. Consent, "JavaScript from Apple Events", missing windows (-1728), denial (-1743)
// and hung browsers behave as the system does; every event costs the browser's latency.

#include "platform/ScriptHost.h"
#include "platform/sim/SimSetups.h"

#include <QHash>
#include <QStringList>

#include <vector>

namespace lq {

class SimDesktop;
struct AppleScriptShape;
class SimApplication;

class SimScriptHost final : public ScriptHost {
public:
    explicit SimScriptHost(SimDesktop& desktop);

    using ScriptHost::runAppleScript;
    AppleScriptOutcome runAppleScript(const QString& source) override;
    std::int32_t determinePermissionToAutomate(const QString& bundleIdentifier, bool askUserIfNeeded) override;

    // --- Scripting --------------------------------------------------------------------------
    /// Consent towards `bundleIdentifier` (granted when never set).
    void setAutomationConsent(const QString& bundleIdentifier, const SimAutomationConsent& consent);
    SimAutomationConsent::State automationConsent(const QString& bundleIdentifier) const;
    int consentPromptsShown() const;
    /// Every script source run, in order.
    QStringList scriptsRun() const;
    /// One script as it was run: when, and the URL of the target's front tab at that moment.
    struct ScriptRun {
        QString source;
        Instant at;
        std::optional<QString> frontTabURL;
    };

    /// The JavaScript inside an AppleScript string literal's escaped text.
    static QString unescapeAppleScriptString(QStringView literal);

private:
    /// Resolves consent towards the target (showing the prompt when undetermined and allowed);
    /// returns the status. Called without the lock held: a prompt costs virtual time.
    std::int32_t consentFor(const QString& bundleIdentifier, bool mayPrompt);
    /// `pageTime` receives the virtual time the page takes to answer a page script.
    AppleScriptOutcome evaluateLocked(SimApplication& app, const AppleScriptShape& shape, Duration& pageTime) const;

    SimDesktop& desktop_;
    QHash<QString, SimAutomationConsent> consent_;
    int prompts_ = 0;
    std::vector<ScriptRun> scripts_;
};

} // namespace lq
