/*
 * Simulates the AppleScript host. Each script is parsed into a shape and logged along with its
 * target's front tab URL. It then passes through these checks in order: the target must be
 * running, automation consent must hold (it may prompt and spend time), the Apple event is counted
 * and its latency or hang is charged, and finally it is evaluated against the target's simulated
 * browser. Consent is stored per bundle identifier. The desktop's mutex is released around every
 * spend of virtual time.
 */
#include "platform/sim/SimScriptHost.h"

#include "platform/AppleScriptShape.h"
#include "platform/sim/SimDesktop.h"

namespace lq {

namespace {

AppleScriptOutcome syntaxError()
{
    return AppleScriptOutcome::failure(-2741, QStringLiteral("Expected end of line but found unknown token."));
}

AppleScriptOutcome notUnderstood(const QString& appName, const QString& message)
{
    return AppleScriptOutcome::failure(
        -1708, appName + QStringLiteral(" got an error: ") + message + QStringLiteral(" doesn\u2019t understand the message."));
}

// Any script that mentions document or innerText gets the tab's page text.
bool readsPage(const QString& javaScript)
{
    return javaScript.contains(QLatin1String("document")) || javaScript.contains(QLatin1String("innerText"));
}

} // namespace

SimScriptHost::SimScriptHost(SimDesktop& desktop) : desktop_(desktop) {}

QString SimScriptHost::unescapeAppleScriptString(QStringView literal)
{
    return AppleScriptShape::unescapeString(literal);
}

AppleScriptOutcome SimScriptHost::runAppleScript(const QString& source)
{
    const std::optional<AppleScriptShape> shape = AppleScriptShape::parse(source);
    {
        std::lock_guard lock(desktop_.mutex());
        // The run is logged before the syntax check, so unparseable scripts also appear in
        // scriptsRun.
        ScriptRun run{source, desktop_.scheduler().now(), std::nullopt};
        // The front tab URL is filled in only when the target has a browser with a window whose
        // active tab index is valid.
        if (SimApplication* target = shape ? desktop_.application(shape->bundleIdentifier) : nullptr) {
            if (const auto& browser = target->browserLocked(); browser && !browser->windows.empty()) {
                const auto& window = browser->windows.front();
                if (window.activeTab >= 0 && window.activeTab < int(window.tabs.size()))
                    run.frontTabURL = window.tabs[size_t(window.activeTab)].url;
            }
        }
        scripts_.push_back(std::move(run));
    }
    if (!shape) return syntaxError();
    const QString& bundleIdentifier = shape->bundleIdentifier;

    SimApplication* app = nullptr;
    bool isOwn = false;
    {
        std::lock_guard lock(desktop_.mutex());
        app = desktop_.application(bundleIdentifier);
        if (!app) return AppleScriptOutcome::failure(AppleEventStatus::procNotFound, QStringLiteral("Application isn\u2019t running."));
        // The desktop's own application needs no consent.
        isOwn = app == &desktop_.ownApplication();
    }
    // The consent check may prompt and spend the prompt's duration. Only a denial stops the script
    // here; any other status lets it go on.
    if (!isOwn && consentFor(bundleIdentifier, true) == AppleEventStatus::errAEEventNotPermitted) {
        return AppleScriptOutcome::failure(AppleEventStatus::errAEEventNotPermitted,
                                           QStringLiteral("Not authorized to send Apple events to ") + app->info().localizedName.value_or(bundleIdentifier) + QStringLiteral("."));
    }

    Duration cost{0};
    bool hung = false;
    {
        std::lock_guard lock(desktop_.mutex());
        // The event is counted before the hang check, so timed-out events count too.
        app->countAppleEventLocked();
        if (const auto& browser = app->browserLocked()) {
            hung = browser->hung;
            // A target without a browser setup costs no time.
            cost = hung ? browser->hangTimeout : browser->eventLatency;
        }
    }
    desktop_.spend(cost);
    if (hung) return AppleScriptOutcome::failure(AppleEventStatus::errAETimeout, QStringLiteral("AppleEvent timed out."));
    Duration pageTime{0};
    AppleScriptOutcome outcome;
    {
        std::lock_guard lock(desktop_.mutex());
        // The application may have quit while the cost was spent, so this is checked again after
        // the wait.
        if (!app->isRunningLocked()) return AppleScriptOutcome::failure(-609, QStringLiteral("Connection is invalid."));
        outcome = evaluateLocked(*app, *shape, pageTime);
    }
    // The page time from a matching script answer is charged after the lock is released.
    desktop_.spend(pageTime);
    return outcome;
}

AppleScriptOutcome SimScriptHost::evaluateLocked(SimApplication& app, const AppleScriptShape& shape,
                                                 Duration& pageTime) const
{
    using Command = AppleScriptShape::Command;
    const QString name = app.nameLocked();
    const QString& command = shape.commandText;
    const auto& browser = app.browserLocked();
    // A target without a browser understands no command.
    if (!browser) return notUnderstood(name, command);
    using Dialect = SimBrowserSetup::Dialect;
    const Dialect dialect = browser->dialect;

    const SimTabSetup* tab = nullptr;
    if (!browser->windows.empty()) {
        const auto& window = browser->windows.front();
        // Only the front window's active tab is used.
        if (window.activeTab >= 0 && window.activeTab < int(window.tabs.size())) tab = &window.tabs[window.activeTab];
    }
    auto noWindow = [&](const QString& what) {
        return AppleScriptOutcome::failure(AppleEventStatus::errAENoSuchObject,
                                           name + QStringLiteral(" got an error: Can\u2019t get ") + what + QStringLiteral("."));
    };
    auto tabField = [&](Dialect wanted, const QString& what, bool url) {
        // A command for the other dialect is not understood, for example a Safari document command
        // sent to a Chrome-dialect browser.
        if (dialect != wanted) return notUnderstood(name, command);
        if (!tab) return noWindow(what);
        return AppleScriptOutcome::stringValue(url ? tab->url : tab->title);
    };

    Dialect wanted = Dialect::safari;
    switch (shape.command) {
    case Command::frontDocumentURL: return tabField(Dialect::safari, QStringLiteral("document 1"), true);
    case Command::frontDocumentName: return tabField(Dialect::safari, QStringLiteral("document 1"), false);
    case Command::activeTabURL: return tabField(Dialect::chrome, QStringLiteral("window 1"), true);
    case Command::activeTabTitle: return tabField(Dialect::chrome, QStringLiteral("window 1"), false);
    // The front window's name works in either dialect.
    case Command::frontWindowName:
        if (!tab) return noWindow(QStringLiteral("window 1"));
        return AppleScriptOutcome::stringValue(tab->title);
    case Command::doJavaScript: wanted = Dialect::safari; break;
    case Command::executeJavaScript: wanted = Dialect::chrome; break;
    case Command::other: return syntaxError();
    }
    const QString& javaScript = shape.javaScript;
    // Only the first two words of the command go into the error, so "do JavaScript …" is reported
    // as "do JavaScript".
    if (dialect != wanted) return notUnderstood(name, command.section(QLatin1Char(' '), 0, 1));
    if (!tab) return noWindow(wanted == Dialect::safari ? QStringLiteral("document 1") : QStringLiteral("window 1"));
    if (!browser->javaScriptFromAppleEvents) {
        if (wanted == Dialect::safari)
            return AppleScriptOutcome::failure(8, QStringLiteral("You must enable the 'Allow JavaScript from Apple Events' option in Safari's Develop menu to use 'do JavaScript'."));
        return AppleScriptOutcome::failure(12, QStringLiteral("Executing JavaScript through AppleScript is turned off. To turn it on, from the menu bar, go to View > Developer > Allow JavaScript from Apple Events."));
    }
    // The first answer whose fragment occurs in the script wins, so the order of answers matters.
    for (const auto& answer : tab->scriptAnswers) {
        if (!javaScript.contains(answer.contains)) continue;
        pageTime = answer.latency;
        switch (answer.kind) {
        case SimScriptAnswer::Kind::string: return AppleScriptOutcome::stringValue(answer.value);
        case SimScriptAnswer::Kind::other: return AppleScriptOutcome::otherValue();
        case SimScriptAnswer::Kind::error: return AppleScriptOutcome::failure(answer.errorNumber, answer.errorMessage);
        }
    }
    // The built-in replies apply only when no scripted answer matched.
    if (javaScript.trimmed() == u"1+1") return AppleScriptOutcome::stringValue(QStringLiteral("2"));
    if (readsPage(javaScript)) return AppleScriptOutcome::stringValue(tab->pageText);
    return AppleScriptOutcome::otherValue();
}

std::int32_t SimScriptHost::consentFor(const QString& bundleIdentifier, bool mayPrompt)
{
    SimAutomationConsent consent;
    {
        std::lock_guard lock(desktop_.mutex());
        if (!desktop_.application(bundleIdentifier)) return AppleEventStatus::procNotFound;
        // An unknown bundle identifier gets a default-constructed consent.
        consent = consent_.value(bundleIdentifier);
        // A scripted query status overrides the stored state and never prompts.
        if (consent.queryStatus) return *consent.queryStatus;
        switch (consent.state) {
        case SimAutomationConsent::State::granted: return AppleEventStatus::noErr;
        case SimAutomationConsent::State::denied: return AppleEventStatus::errAEEventNotPermitted;
        case SimAutomationConsent::State::undetermined:
            // Without permission to prompt, an undetermined consent is reported as one that would
            // need the user.
            if (!mayPrompt) return AppleEventStatus::errAEEventWouldRequireUserConsent;
            ++prompts_;
            break;
        }
    }
    // The prompt stays on screen until the user answers; the asking thread waits for it.
    desktop_.spend(consent.promptDuration);
    std::lock_guard lock(desktop_.mutex());
    // The answer comes from the copy taken before the wait. Only the stored state is updated, and
    // the entry is created again if it was removed meanwhile.
    const bool allowed = consent.promptAnswer == SimAutomationConsent::Answer::allow;
    auto& stored = consent_[bundleIdentifier];
    // After one prompt the state is settled, so later checks for this bundle do not prompt again.
    stored.state = allowed ? SimAutomationConsent::State::granted : SimAutomationConsent::State::denied;
    return allowed ? AppleEventStatus::noErr : AppleEventStatus::errAEEventNotPermitted;
}

std::int32_t SimScriptHost::determinePermissionToAutomate(const QString& bundleIdentifier, bool askUserIfNeeded)
{
    return consentFor(bundleIdentifier, askUserIfNeeded);
}

void SimScriptHost::setAutomationConsent(const QString& bundleIdentifier, const SimAutomationConsent& consent)
{
    std::lock_guard lock(desktop_.mutex());
    consent_.insert(bundleIdentifier, consent);
}

SimAutomationConsent::State SimScriptHost::automationConsent(const QString& bundleIdentifier) const
{
    std::lock_guard lock(desktop_.mutex());
    // An unknown bundle identifier reports a default-constructed consent's state.
    return consent_.value(bundleIdentifier).state;
}

int SimScriptHost::consentPromptsShown() const
{
    std::lock_guard lock(desktop_.mutex());
    return prompts_;
}

QStringList SimScriptHost::scriptsRun() const
{
    std::lock_guard lock(desktop_.mutex());
    QStringList sources;
    // Only the sources are returned; the times and tab URLs stay internal.
    for (const ScriptRun& run : scripts_)
        sources.append(run.source);
    return sources;
}

} // namespace lq
