#include "platform/sim/SimScriptHost.h"

#include "platform/sim/SimDesktop.h"

#include <QRegularExpression>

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

// The text of a double-quoted AppleScript string literal that makes up the whole of `literal`;
// none when it is not one.
std::optional<QString> stringLiteral(QStringView literal)
{
    literal = literal.trimmed();
    if (literal.size() < 2 || literal.front() != QLatin1Char('"') || literal.back() != QLatin1Char('"')) return std::nullopt;
    const QStringView inner = literal.mid(1, literal.size() - 2);
    for (qsizetype i = 0; i < inner.size(); ++i) {
        if (inner[i] == QLatin1Char('\\')) ++i;
        else if (inner[i] == QLatin1Char('"')) return std::nullopt;
    }
    if (!inner.isEmpty() && inner.back() == QLatin1Char('\\')) {
        // An odd run of trailing backslashes escapes the closing quote.
        qsizetype run = 0;
        for (qsizetype i = inner.size() - 1; i >= 0 && inner[i] == QLatin1Char('\\'); --i) ++run;
        if (run % 2 == 1) return std::nullopt;
    }
    return SimScriptHost::unescapeAppleScriptString(inner);
}

bool readsPage(const QString& javaScript)
{
    return javaScript.contains(QLatin1String("document")) || javaScript.contains(QLatin1String("innerText"));
}

} // namespace

SimScriptHost::SimScriptHost(SimDesktop& desktop) : desktop_(desktop) {}

QString SimScriptHost::unescapeAppleScriptString(QStringView literal)
{
    QString out;
    out.reserve(literal.size());
    for (qsizetype i = 0; i < literal.size(); ++i) {
        const QChar c = literal[i];
        if (c != QLatin1Char('\\') || i + 1 >= literal.size()) {
            out.append(c);
            continue;
        }
        const QChar next = literal[++i];
        switch (next.unicode()) {
        case '\\': out.append(QLatin1Char('\\')); break;
        case '"': out.append(QLatin1Char('"')); break;
        case 'n': out.append(QLatin1Char('\n')); break;
        case 'r': out.append(QLatin1Char('\r')); break;
        case 't': out.append(QLatin1Char('\t')); break;
        default:
            // AppleScript keeps other backslash sequences as written.
            out.append(QLatin1Char('\\'));
            out.append(next);
        }
    }
    return out;
}

AppleScriptOutcome SimScriptHost::runAppleScript(const QString& source)
{
    static const QRegularExpression oneLine(QStringLiteral(R"re(^tell application id "([^"]*)" to (.+)$)re"));
    static const QRegularExpression block(QStringLiteral(R"re(^tell application id "([^"]*)"\n(.*)\nend tell$)re"),
                                          QRegularExpression::DotMatchesEverythingOption);
    {
        std::lock_guard lock(desktop_.mutex());
        scripts_.append(source);
    }
    QString bundleIdentifier;
    QString command;
    if (auto m = block.match(source); m.hasMatch()) {
        bundleIdentifier = m.captured(1);
        command = m.captured(2).trimmed();
    } else if (auto m1 = oneLine.match(source); m1.hasMatch() && !source.contains(QLatin1Char('\n'))) {
        bundleIdentifier = m1.captured(1);
        command = m1.captured(2).trimmed();
    } else {
        return syntaxError();
    }

    SimApplication* app = nullptr;
    bool isOwn = false;
    {
        std::lock_guard lock(desktop_.mutex());
        app = desktop_.application(bundleIdentifier);
        if (!app) return AppleScriptOutcome::failure(AppleEventStatus::procNotFound, QStringLiteral("Application isn\u2019t running."));
        isOwn = app == &desktop_.ownApplication();
    }
    if (!isOwn && consentFor(bundleIdentifier, true) == AppleEventStatus::errAEEventNotPermitted) {
        return AppleScriptOutcome::failure(AppleEventStatus::errAEEventNotPermitted,
                                           QStringLiteral("Not authorized to send Apple events to ") + app->info().localizedName.value_or(bundleIdentifier) + QStringLiteral("."));
    }

    Duration cost{0};
    bool hung = false;
    {
        std::lock_guard lock(desktop_.mutex());
        app->countAppleEventLocked();
        if (const auto& browser = app->browserLocked()) {
            hung = browser->hung;
            cost = hung ? browser->hangTimeout : browser->eventLatency;
        }
    }
    desktop_.spend(cost);
    if (hung) return AppleScriptOutcome::failure(AppleEventStatus::errAETimeout, QStringLiteral("AppleEvent timed out."));
    std::lock_guard lock(desktop_.mutex());
    if (!app->isRunningLocked()) return AppleScriptOutcome::failure(-609, QStringLiteral("Connection is invalid."));
    return evaluateLocked(*app, command);
}

AppleScriptOutcome SimScriptHost::evaluateLocked(SimApplication& app, const QString& command) const
{
    const QString name = app.nameLocked();
    const auto& browser = app.browserLocked();
    if (!browser) return notUnderstood(name, command);
    using Dialect = SimBrowserSetup::Dialect;
    const Dialect dialect = browser->dialect;

    const SimTabSetup* tab = nullptr;
    if (!browser->windows.empty()) {
        const auto& window = browser->windows.front();
        if (window.activeTab >= 0 && window.activeTab < int(window.tabs.size())) tab = &window.tabs[window.activeTab];
    }
    auto noWindow = [&](const QString& what) {
        return AppleScriptOutcome::failure(AppleEventStatus::errAENoSuchObject,
                                           name + QStringLiteral(" got an error: Can\u2019t get ") + what + QStringLiteral("."));
    };
    auto tabField = [&](Dialect wanted, const QString& what, bool url) {
        if (dialect != wanted) return notUnderstood(name, command);
        if (!tab) return noWindow(what);
        return AppleScriptOutcome::stringValue(url ? tab->url : tab->title);
    };

    if (command == u"get URL of front document") return tabField(Dialect::safari, QStringLiteral("document 1"), true);
    if (command == u"get name of front document") return tabField(Dialect::safari, QStringLiteral("document 1"), false);
    if (command == u"get URL of active tab of front window") return tabField(Dialect::chrome, QStringLiteral("window 1"), true);
    if (command == u"get title of active tab of front window") return tabField(Dialect::chrome, QStringLiteral("window 1"), false);
    if (command == u"get name of front window") {
        if (!tab) return noWindow(QStringLiteral("window 1"));
        return AppleScriptOutcome::stringValue(tab->title);
    }

    std::optional<QString> javaScript;
    Dialect wanted = Dialect::safari;
    static const QString safariPrefix = QStringLiteral("do JavaScript ");
    static const QString safariSuffix = QStringLiteral(" in front document");
    static const QString chromePrefix = QStringLiteral("execute front window's active tab javascript ");
    if (command.startsWith(safariPrefix) && command.endsWith(safariSuffix)) {
        javaScript = stringLiteral(QStringView(command).mid(safariPrefix.size(), command.size() - safariPrefix.size() - safariSuffix.size()));
    } else if (command.startsWith(chromePrefix)) {
        wanted = Dialect::chrome;
        javaScript = stringLiteral(QStringView(command).mid(chromePrefix.size()));
    } else {
        return syntaxError();
    }
    if (!javaScript) return syntaxError();
    if (dialect != wanted) return notUnderstood(name, command.section(QLatin1Char(' '), 0, 1));
    if (!tab) return noWindow(wanted == Dialect::safari ? QStringLiteral("document 1") : QStringLiteral("window 1"));
    if (!browser->javaScriptFromAppleEvents) {
        if (wanted == Dialect::safari)
            return AppleScriptOutcome::failure(8, QStringLiteral("You must enable the 'Allow JavaScript from Apple Events' option in Safari's Develop menu to use 'do JavaScript'."));
        return AppleScriptOutcome::failure(12, QStringLiteral("Executing JavaScript through AppleScript is turned off. To turn it on, from the menu bar, go to View > Developer > Allow JavaScript from Apple Events."));
    }
    for (const auto& answer : tab->scriptAnswers) {
        if (!javaScript->contains(answer.contains)) continue;
        switch (answer.kind) {
        case SimScriptAnswer::Kind::string: return AppleScriptOutcome::stringValue(answer.value);
        case SimScriptAnswer::Kind::other: return AppleScriptOutcome::otherValue();
        case SimScriptAnswer::Kind::error: return AppleScriptOutcome::failure(answer.errorNumber, answer.errorMessage);
        }
    }
    if (javaScript->trimmed() == u"1+1") return AppleScriptOutcome::stringValue(QStringLiteral("2"));
    if (readsPage(*javaScript)) return AppleScriptOutcome::stringValue(tab->pageText);
    return AppleScriptOutcome::otherValue();
}

std::int32_t SimScriptHost::consentFor(const QString& bundleIdentifier, bool mayPrompt)
{
    SimAutomationConsent consent;
    {
        std::lock_guard lock(desktop_.mutex());
        if (!desktop_.application(bundleIdentifier)) return AppleEventStatus::procNotFound;
        consent = consent_.value(bundleIdentifier);
        switch (consent.state) {
        case SimAutomationConsent::State::granted: return AppleEventStatus::noErr;
        case SimAutomationConsent::State::denied: return AppleEventStatus::errAEEventNotPermitted;
        case SimAutomationConsent::State::undetermined:
            if (!mayPrompt) return AppleEventStatus::errAEEventWouldRequireUserConsent;
            ++prompts_;
            break;
        }
    }
    // The prompt stays on screen until the user answers; the asking thread waits for it.
    desktop_.spend(consent.promptDuration);
    std::lock_guard lock(desktop_.mutex());
    const bool allowed = consent.promptAnswer == SimAutomationConsent::Answer::allow;
    auto& stored = consent_[bundleIdentifier];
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
    return scripts_;
}

} // namespace lq
