/*
 * Wraps a page's JavaScript in an AppleScript tell block, runs it on the AppleScript lane and
 * turns the outcome into a ScriptResult. executeScript rejects unsupported families and
 * unaddressable bundle identifiers before it touches the lane. It then posts one job and arms one
 * timer, and both share a Race whose gate lets only the first to fire resolve the task.
 * escapeForAppleScript and appleScriptSource build the script text, and resultOf maps host error
 * numbers and returned strings onto error kinds and capped content.
 */
#include "context/browser/BrowserScriptRunner.h"

#include "base/Deadline.h"
#include "base/Text.h"

#include <memory>

namespace lq {

namespace {

// Durations count seconds as a double, so this multiplies by 1000 and truncates; for example
// 0.0127 s becomes 12 ms.
std::int64_t elapsedMilliseconds(const Scheduler& scheduler, Instant start)
{
    return static_cast<std::int64_t>((scheduler.now() - start).count() * 1000.0);
}

} // namespace

QString ScriptRunnerError::errorDescription() const
{
    switch (kind) {
    case Kind::unsupportedBrowser:
        return QStringLiteral("Browser type '") + rawValue(browserType)
               + QStringLiteral("' does not support JavaScript injection");
    case Kind::appleScriptError: return scripting + QStringLiteral(" error: ") + message;
    case Kind::timeout: return QStringLiteral("Script execution timed out");
    case Kind::emptyResult: return QStringLiteral("Script returned empty result");
    case Kind::permissionDenied: return QStringLiteral("Automation permission denied for this browser");
    case Kind::noBrowserWindow: break;
    }
    return QStringLiteral("No browser window available");
}

QString BrowserScriptRunner::escapeForAppleScript(QStringView text)
{
    QString escaped = text.toString();
    // Backslashes go first. If they were escaped after the quote, the quote's added backslash
    // would be doubled (a quote would become \" and then \\"), and that would end the literal.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    escaped.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    escaped.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    escaped.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    escaped.replace(QChar(0x2028), QStringLiteral("\\u2028"));
    escaped.replace(QChar(0x2029), QStringLiteral("\\u2029"));
    return escaped;
}

QString BrowserScriptRunner::appleScriptSource(QStringView javaScript, const BrowserInfo& browser)
{
    QString command;
    // Safari runs the script in its front document, and the Chromium family runs it in the active
    // tab of the front window. Firefox and unknown yield empty source, but executeScript rejects
    // those families before it gets here.
    switch (browser.type) {
    case BrowserType::safari:
        command = QStringLiteral("    do JavaScript \"") + escapeForAppleScript(javaScript)
                  + QStringLiteral("\" in front document");
        break;
    case BrowserType::chrome:
    case BrowserType::chromiumBased:
        command = QStringLiteral("    execute front window's active tab javascript \"")
                  + escapeForAppleScript(javaScript) + QStringLiteral("\"");
        break;
    case BrowserType::firefox:
    case BrowserType::unknown:
        return {};
    }
    // The bundle identifier goes in unescaped; executeScript has already checked it with
    // isScriptableBundleIdentifier, so it holds no quote or backslash.
    return QStringLiteral("tell application id \"") + browser.bundleID + QStringLiteral("\"\n") + command
           + QStringLiteral("\nend tell");
}

ScriptResult BrowserScriptRunner::resultOf(const AppleScriptOutcome& outcome, std::int64_t executionTimeMs)
{
    ScriptResult result;
    result.executionTimeMs = executionTimeMs;
    switch (outcome.kind) {
    case AppleScriptOutcome::Kind::error: {
        // A missing error number becomes -1, which matches none of the specific statuses, so it
        // ends in the generic appleScriptError case carrying -1.
        const std::int32_t number = outcome.error.number.value_or(-1);
        if (number == AppleEventStatus::errAENoSuchObject)
            result.error = ScriptRunnerError::of(ScriptRunnerError::Kind::noBrowserWindow);
        else if (number == AppleEventStatus::errAEEventNotPermitted)
            result.error = ScriptRunnerError::of(ScriptRunnerError::Kind::permissionDenied);
        // The host ended the run at the caller's limit (the browser stopped the page's script):
        // the same outcome as the runner's own time-out, which it may beat by a moment.
        else if (number == AppleEventStatus::errAETimeout)
            result.error = ScriptRunnerError::of(ScriptRunnerError::Kind::timeout);
        else
            result.error = ScriptRunnerError::appleScriptError(outcome.error.message.value_or(QStringLiteral("Unknown error")),
                                                               number);
        break;
    }
    case AppleScriptOutcome::Kind::string:
        // Counting characters costs a pass; a text of no more units than the cap cannot exceed it.
        if (outcome.string.size() > kMaximumContentLength)
            result.content = text::GraphemeIndex(outcome.string).prefix(kMaximumContentLength);
        else
            result.content = outcome.string;
        break;
    case AppleScriptOutcome::Kind::other:
    case AppleScriptOutcome::Kind::noResult:
        // Only these kinds count as an empty result. A returned empty string arrives through the
        // string case as content "".
        result.error = ScriptRunnerError::of(ScriptRunnerError::Kind::emptyResult);
        break;
    }
    return result;
}

Task<ScriptResult> BrowserScriptRunner::executeScript(QString javaScript, BrowserInfo browser, double timeoutSeconds)
{
    // Both early failures resolve at once with execution time 0, without posting to the lane or
    // arming a timer.
    if (!supportsJavaScript(browser.type))
        return Task<ScriptResult>::fromValue({std::nullopt, ScriptRunnerError::unsupportedBrowser(browser.type), 0});
    if (!isScriptableBundleIdentifier(browser.bundleID)) {
        return Task<ScriptResult>::fromValue(
            {std::nullopt,
             ScriptRunnerError::appleScriptError(QStringLiteral("Invalid bundle identifier"), -1), 0});
    }

    // The lane job and the timer each hold the Race by shared_ptr, so it lives until the later of
    // the two has run, even after the caller's task has resolved.
    struct Race {
        AtomicOnce gate;
        TaskCompletion<ScriptResult> result;
    };
    auto race = std::make_shared<Race>();
    // The lambdas capture raw pointers rather than this, which relies on the scheduler and the
    // lane's host outliving every run.
    Scheduler* scheduler = &scheduler_;
    const Instant start = scheduler->now();
    const QString source = appleScriptSource(javaScript, browser);
    ScriptHost* host = &lane_.host();
    const Duration limit(timeoutSeconds);
    const bool queued = lane_.tryPost([race, scheduler, start, limit, source, host] {
        // The caller already has its time-out: send nothing, perhaps to another tab by now.
        const Duration left = limit - (scheduler->now() - start);
        if (race->gate.hasFired() || left <= Duration::zero())
            return;
        // The run carries the caller's remaining time, so the lane is free again when the caller
        // gives up, however long the page would have kept the script going.
        const AppleScriptOutcome outcome = host->runAppleScript(source, left);
        ScriptResult result = resultOf(outcome, elapsedMilliseconds(*scheduler, start));
        // Only generic errors get the host's scripting name, which errorDescription puts in front
        // of " error: ".
        if (result.error && result.error->kind == ScriptRunnerError::Kind::appleScriptError)
            result.error->scripting = host->scriptingName();
        // If the timer already fired, this result is dropped, so the caller sees exactly one
        // outcome.
        if (race->gate.tryFire())
            race->result.resolve(std::move(result));
    });
    const auto timedOut = [race, scheduler, start] {
        if (race->gate.tryFire())
            race->result.resolve(
                {std::nullopt, ScriptRunnerError::of(ScriptRunnerError::Kind::timeout), elapsedMilliseconds(*scheduler, start)});
    };
    if (!queued)
        timedOut(); // the lane is full behind a hung browser: this run would only time out there
    else
        scheduler->after(limit, timedOut);
    return race->result.task();
}

} // namespace lq
