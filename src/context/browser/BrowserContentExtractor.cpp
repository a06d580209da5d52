/*
 * extract drives one capture. It awaits the detector's browser and tab info and picks the page
 * script for the tab's URL, or the generic one without a URL. It then awaits the script runner and
 * either records through recordFailure why no text came, or trims, length-checks and scores the
 * text and marks the browser ready. A permission refusal persists automationDenied and raises the
 * access alert at most once, guarded by the alert flag in the user defaults. BrowserAccessAlert
 * builds the alert texts and runs modal alerts once the capture gate opens, then hands the focus
 * back.
 */
#include "context/browser/BrowserContentExtractor.h"

#include "base/Main.h"
#include "base/Text.h"
#include "context/browser/SiteScript.h"

namespace lq {

PageScript genericPageScript()
{
    const SiteScript& generic = SiteScript::generic();
    return {generic.name, generic.script};
}

PageScript siteScriptForURL(const QString& url)
{
    SiteScript site = SiteScript::forURL(url);
    return {std::move(site.name), std::move(site.script)};
}

void BrowserContentExtractor::recordFailure(const ScriptResult& result, const BrowserInfo& browser)
{
    const QString& name = browser.appName;
    using Kind = ScriptRunnerError::Kind;
    // A result with no error but missing or empty content is still recorded as a script failure.
    if (!result.error) {
        services_.recorder.record(CaptureLimitation::Kind::browserScriptFailed,
                                  QStringLiteral("Page-text script in ") + name
                                      + QStringLiteral(" returned no content: document text came from a weaker source."));
        return;
    }
    switch (result.error->kind) {
    case Kind::timeout:
        // Always "8": the limit the backend knows, whatever this run used.
        services_.recorder.record(CaptureLimitation::Kind::browserScriptFailed,
                                  QStringLiteral("Page-text script in ") + name + QStringLiteral(" timed out after ")
                                      + QStringLiteral("8")
                                      + QStringLiteral("s: document text came from a weaker source."));
        return;
    case Kind::permissionDenied: {
        services_.recorder.record(CaptureLimitation::Kind::automationDenied,
                                  QStringLiteral("Automation permission denied for ") + name
                                      + QStringLiteral(": full page text via JavaScript was unavailable."));
        const QString flag = AutomationConsentService::alertShownKey(browser.bundleID);
        // The flag is set before the alert is posted, so a second denial arriving before the alert
        // shows posts no other; persist below sets it again.
        if (!services_.defaults.boolValue(flag).value_or(false)) {
            services_.defaults.setBool(flag, true);
            // Posted to the main thread and not awaited; the callback is captured by value, so an
            // empty one is checked there.
            Main::post([present = services_.presentAccessAlert, name] {
                if (present)
                    present(name);
            });
        }
        services_.consent.persist(AutomationConsentService::DeepCaptureStatus::automationDenied, browser.bundleID);
        return;
    }
    default:
        services_.recorder.record(CaptureLimitation::Kind::browserScriptFailed,
                                  QStringLiteral("Page-text script in ") + name + QStringLiteral(" failed (")
                                      + result.error->errorDescription()
                                      + QStringLiteral("): document text came from a weaker source."));
        return;
    }
}

Task<std::optional<BrowserExtractionResult>> BrowserContentExtractor::extract(std::int32_t pid)
{
    const Instant start = services_.scheduler.now();
    Task<std::optional<BrowserInfo>> detection = services_.detector.detectWithTabInfo(pid);
    const std::optional<BrowserInfo> browser = co_await detection;
    // Non-browsers, and browsers whose type supportsJavaScript rejects, give none with no
    // limitation recorded.
    if (!browser || !supportsJavaScript(browser->type))
        co_return std::nullopt;

    // The generic script runs when the tab has no URL or no scriptForURL callback is set.
    const PageScript script = browser->url && services_.scriptForURL ? services_.scriptForURL(*browser->url)
                                                                     : genericPageScript();
    Task<ScriptResult> run = services_.scriptRunner.executeScript(script.source, *browser, kScriptTimeout.count());
    const ScriptResult result = co_await run;
    // Durations count seconds (kScriptTimeout is 8.0 for 8 s), so an elapsed 1.25 becomes 1250 ms;
    // the cast truncates any fraction of a millisecond.
    const auto elapsed = static_cast<std::int64_t>((services_.scheduler.now() - start).count() * 1000.0);

    if (!result.content || result.content->isEmpty()) {
        recordFailure(result, *browser);
        co_return std::nullopt;
    }
    QString content = text::trimmed(*result.content);
    // Text under 50 characters after trimming is dropped silently: no limitation is recorded and
    // the deep-capture status stays as it was.
    if (text::characterCount(content) < kMinimumContentLength)
        co_return std::nullopt;
    BrowserExtractionResult extraction;
    extraction.quality = ContentQuality::evaluate(content);
    // Writes only on a change, so repeated successes do not rewrite the status and its time. A
    // stored automationDenied turns to ready here, which also clears the alert flag.
    if (services_.consent.persistedStatus(browser->bundleID) != AutomationConsentService::DeepCaptureStatus::ready)
        services_.consent.persist(AutomationConsentService::DeepCaptureStatus::ready, browser->bundleID);
    extraction.content = std::move(content);
    extraction.url = browser->url;
    extraction.title = browser->title;
    extraction.scriptName = script.name;
    extraction.executionTimeMs = elapsed;
    co_return extraction;
}

QString BrowserAccessAlert::informativeText(const QString& appName)
{
    return QStringLiteral("Lumenquill needs Automation permission to read page content from ") + appName
           + QStringLiteral(".\n\nWhen you use Ask Anything or Explain on a web page, macOS will ask you to allow "
                            "Lumenquill to control ")
           + appName
           + QStringLiteral(". Please click \"OK\" when prompted.\n\nYou can manage this in System Settings \u2192 "
                            "Privacy & Security \u2192 Automation.");
}

void BrowserAccessAlert::show(const QString& appName)
{
    // Without a gate callback the alert is presented at once, on the calling thread.
    if (services_.whenNoCaptureInFlight)
        services_.whenNoCaptureInFlight([this, appName] { present(appName); });
    else
        present(appName);
}

void BrowserAccessAlert::present(const QString& appName)
{
    AlertRequest request;
    request.style = AlertStyle::Informational;
    request.message = QStringLiteral("Browser Access Required");
    request.informativeText = informativeText(appName);
    // Open Settings is answer 1, and passing 1 as keepsFocus leaves the focus on this program
    // while the settings open; any other answer returns the focus to the previous front
    // application.
    request.buttons = {QStringLiteral("Got It"), QStringLiteral("Open Settings")};
    // "Open Settings" leads to the settings, not back to the browser.
    if (runInFront(request, 1) == 1 && services_.openAutomationSettings)
        services_.openAutomationSettings();
}

QString BrowserAccessAlert::restartMessage(const QString& appName)
{
    return QStringLiteral("Restart ") + appName + QStringLiteral(" Once");
}

QString BrowserAccessAlert::restartInformativeText(const QString& appName)
{
    return appName + QStringLiteral(" was started while accessibility was off, so Lumenquill can't read its pages.")
           + QStringLiteral("\n\nQuit ") + appName
           + QStringLiteral(" and start it again. This is needed only once, with no settings or flags.");
}

void BrowserAccessAlert::showRestartNeeded(const QString& appName)
{
    // The alert is built inside the closure so that the gate can run it later; `this` and appName
    // are captured, so the alert object must outlive the wait.
    const auto present = [this, appName] {
        AlertRequest request;
        request.style = AlertStyle::Informational;
        request.message = restartMessage(appName);
        request.informativeText = restartInformativeText(appName);
        request.buttons = {QStringLiteral("Got It")};
        runInFront(request);
    };
    if (services_.whenNoCaptureInFlight)
        services_.whenNoCaptureInFlight(present);
    else
        present();
}

int BrowserAccessAlert::runInFront(const AlertRequest& request, int keepsFocus)
{
    // Read before activating this process, since this process would be in front afterwards.
    const std::optional<RunningApplication> front = services_.workspace.frontmostApplication();
    const std::int32_t own = services_.workspace.currentProcessIdentifier();
    services_.workspace.activate(own);
    const int answer = services_.alerts.runModal(request);
    // The focus is not handed back when the answer equals keepsFocus, when no application was in
    // front, or when this program itself was.
    if (answer != keepsFocus && front && front->processIdentifier != own)
        services_.workspace.activate(front->processIdentifier);
    return answer;
}

} // namespace lq
