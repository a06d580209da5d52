/*
 * Recognises a browser by the bundle identifier of a running application, looked up in a fixed
 * table that also gives a browser type and a fallback display name, and reads the active tab's URL
 * and title with AppleScript. detectWithTabInfo races a job queued with tryPost on the shared lane
 * against a scheduled time-out. Whichever fires the shared gate first resolves the task, with the
 * tab info or with the bare browser and a recorded limitation. The queued job checks the gate and
 * the deadline between its reads, so it stops early once the caller has stopped waiting.
 */
#include "context/browser/BrowserDetector.h"

#include "base/ComponentLog.h"
#include "base/Deadline.h"
#include "base/Log.h"

#include <memory>

namespace lq {

namespace {

constexpr auto detectorLog = &componentLog<"BrowserDetector">;

struct TabScripts {
    std::optional<QString> url;
    QString title;
};

// Gives the AppleScript fragments appended to the tell line for each browser type; Firefox and
// unknown types get no URL script and read only the front window's name as the title.
TabScripts tabScripts(BrowserType type)
{
    switch (type) {
    case BrowserType::safari:
        return {QStringLiteral(" to get URL of front document"), QStringLiteral(" to get name of front document")};
    case BrowserType::chrome:
    case BrowserType::chromiumBased:
        return {QStringLiteral(" to get URL of active tab of front window"),
                QStringLiteral(" to get title of active tab of front window")};
    case BrowserType::firefox:
    case BrowserType::unknown:
        break;
    }
    return {std::nullopt, QStringLiteral(" to get name of front window")};
}

} // namespace

const std::map<QString, BrowserDetector::TableEntry>& BrowserDetector::browserTable()
{
    // Built once on the first call and shared afterwards. Keys are exact bundle or desktop-entry
    // identifiers, compared case-sensitively by std::map, so an identifier that differs only in
    // case finds no entry.
    static const std::map<QString, TableEntry> table{
        {QStringLiteral("com.apple.Safari"), {BrowserType::safari, QStringLiteral("Safari")}},
        {QStringLiteral("com.apple.SafariTechnologyPreview"), {BrowserType::safari, QStringLiteral("Safari Technology Preview")}},
        {QStringLiteral("com.google.Chrome"), {BrowserType::chrome, QStringLiteral("Google Chrome")}},
        {QStringLiteral("com.google.Chrome.canary"), {BrowserType::chrome, QStringLiteral("Google Chrome Canary")}},
        {QStringLiteral("com.google.Chrome.beta"), {BrowserType::chrome, QStringLiteral("Google Chrome Beta")}},
        {QStringLiteral("com.google.Chrome.dev"), {BrowserType::chrome, QStringLiteral("Google Chrome Dev")}},
        {QStringLiteral("company.thebrowser.Browser"), {BrowserType::chromiumBased, QStringLiteral("Arc")}},
        {QStringLiteral("com.brave.Browser"), {BrowserType::chromiumBased, QStringLiteral("Brave Browser")}},
        {QStringLiteral("com.brave.Browser.beta"), {BrowserType::chromiumBased, QStringLiteral("Brave Browser Beta")}},
        {QStringLiteral("com.brave.Browser.nightly"), {BrowserType::chromiumBased, QStringLiteral("Brave Browser Nightly")}},
        {QStringLiteral("com.microsoft.edgemac"), {BrowserType::chromiumBased, QStringLiteral("Microsoft Edge")}},
        {QStringLiteral("com.microsoft.edgemac.Beta"), {BrowserType::chromiumBased, QStringLiteral("Microsoft Edge Beta")}},
        {QStringLiteral("com.microsoft.edgemac.Dev"), {BrowserType::chromiumBased, QStringLiteral("Microsoft Edge Dev")}},
        {QStringLiteral("com.microsoft.edgemac.Canary"), {BrowserType::chromiumBased, QStringLiteral("Microsoft Edge Canary")}},
        {QStringLiteral("org.chromium.Chromium"), {BrowserType::chromiumBased, QStringLiteral("Chromium")}},
        {QStringLiteral("com.vivaldi.Vivaldi"), {BrowserType::chromiumBased, QStringLiteral("Vivaldi")}},
        {QStringLiteral("com.operasoftware.Opera"), {BrowserType::chromiumBased, QStringLiteral("Opera")}},
        {QStringLiteral("com.kagi.kagimacOS"), {BrowserType::unknown, QStringLiteral("Orion")}},
        {QStringLiteral("org.mozilla.firefox"), {BrowserType::firefox, QStringLiteral("Firefox")}},
        {QStringLiteral("org.mozilla.firefoxdeveloperedition"), {BrowserType::firefox, QStringLiteral("Firefox Developer Edition")}},
        {QStringLiteral("org.mozilla.nightly"), {BrowserType::firefox, QStringLiteral("Firefox Nightly")}},
        // The desktop-entry ids the same browsers have when installed from Linux packages.
        {QStringLiteral("chromium"), {BrowserType::chromiumBased, QStringLiteral("Chromium")}},
        {QStringLiteral("google-chrome"), {BrowserType::chrome, QStringLiteral("Google Chrome")}},
        {QStringLiteral("google-chrome-beta"), {BrowserType::chrome, QStringLiteral("Google Chrome Beta")}},
        {QStringLiteral("google-chrome-unstable"), {BrowserType::chrome, QStringLiteral("Google Chrome Dev")}},
        {QStringLiteral("brave-browser"), {BrowserType::chromiumBased, QStringLiteral("Brave Browser")}},
        {QStringLiteral("microsoft-edge"), {BrowserType::chromiumBased, QStringLiteral("Microsoft Edge")}},
        {QStringLiteral("vivaldi-stable"), {BrowserType::chromiumBased, QStringLiteral("Vivaldi")}},
        {QStringLiteral("opera"), {BrowserType::chromiumBased, QStringLiteral("Opera")}},
        {QStringLiteral("firefox"), {BrowserType::firefox, QStringLiteral("Firefox")}},
        {QStringLiteral("firefox-esr"), {BrowserType::firefox, QStringLiteral("Firefox")}},
    };
    return table;
}

std::optional<BrowserInfo> BrowserDetector::identify(const RunningApplication& application) const
{
    if (!application.bundleIdentifier)
        return std::nullopt;
    const auto entry = browserTable().find(*application.bundleIdentifier);
    if (entry == browserTable().end())
        return std::nullopt;
    BrowserInfo info;
    info.type = entry->second.type;
    info.bundleID = *application.bundleIdentifier;
    // The running application's own name wins; the table's display name is used only when it has
    // none.
    info.appName = application.localizedName.value_or(entry->second.displayName);
    info.pid = application.processIdentifier;
    return info;
}

std::optional<BrowserInfo> BrowserDetector::detect(std::int32_t pid) const
{
    const std::optional<RunningApplication> application = workspace_.runningApplication(pid);
    return application ? identify(*application) : std::nullopt;
}

std::vector<BrowserInfo> BrowserDetector::runningBrowsers() const
{
    std::vector<BrowserInfo> browsers;
    for (const RunningApplication& application : workspace_.runningApplications()) {
        if (std::optional<BrowserInfo> info = identify(application))
            browsers.push_back(std::move(*info));
    }
    return browsers;
}

std::optional<QString> BrowserDetector::defaultBrowserBundleID() const
{
    // Asks which application would open a fixed https URL, that is, the default web browser; the
    // answer is none when the workspace gives none.
    return workspace_.bundleIdentifierOfApplicationToOpen(QStringLiteral("https://lumenquill.app/"));
}

std::optional<QString> BrowserDetector::runAppleScript(const QString& source, Duration limit) const
{
    // Blocks for up to `limit`, and its only shown caller runs on the lane. Non-string outcomes
    // and empty strings both give none, so an empty URL or title is stored as absent.
    const AppleScriptOutcome outcome = lane_.host().runAppleScript(source, limit);
    if (outcome.kind != AppleScriptOutcome::Kind::string || outcome.string.isEmpty())
        return std::nullopt;
    return outcome.string;
}

Task<std::optional<BrowserInfo>> BrowserDetector::detectWithTabInfo(std::int32_t pid)
{
    const std::optional<BrowserInfo> browser = detect(pid);
    // Non-browsers, and identifiers rejected by isScriptableBundleIdentifier, are answered at
    // once: the latter without URL or title and without queuing anything.
    if (!browser || !isScriptableBundleIdentifier(browser->bundleID))
        return Task<std::optional<BrowserInfo>>::fromValue(browser);

    // The queued job and the time-out each hold a shared_ptr to this, so it lives until the later
    // of the two finishes; the gate makes sure the completion is resolved only once.
    struct Race {
        AtomicOnce gate;
        TaskCompletion<std::optional<BrowserInfo>> result;
    };
    auto race = std::make_shared<Race>();
    // Example: the bundle identifier com.example.web gives tell application id "com.example.web",
    // and the Safari URL script then appends to get URL of front document.
    const QString target = QStringLiteral("tell application id \"") + browser->bundleID + QStringLiteral("\"");
    const TabScripts scripts = tabScripts(browser->type);
    // The job captures raw pointers to this detector and its scheduler, so both must outlive any
    // job still on the lane.
    const BrowserDetector* detector = this;
    const Scheduler* scheduler = &scheduler_;
    // Both reads share one deadline, so the URL and the title together take at most
    // kTabInfoTimeout from here.
    const Instant deadline = scheduler_.now() + kTabInfoTimeout;
    const bool queued = lane_.tryPost([race, detector, scheduler, deadline, target, scripts, info = *browser]() mutable {
        // Each read gets only the time its caller still waits.
        const auto left = [&] { return deadline - scheduler->now(); };
        if (race->gate.hasFired() || left() <= Duration::zero())
            return;
        if (scripts.url)
            info.url = detector->runAppleScript(target + *scripts.url, left());
        // Timed out meanwhile: the title would be read for nobody.
        if (race->gate.hasFired() || left() <= Duration::zero())
            return;
        info.title = detector->runAppleScript(target + scripts.title, left());
        // If the time-out fired during the title read, tryFire fails and the info read here is
        // dropped; the caller has already got the bare browser.
        if (race->gate.tryFire())
            race->result.resolve(std::optional<BrowserInfo>(std::move(info)));
    });
    CaptureLimitationRecorder* recorder = &recorder_;
    // Captures a copy of the browser without tab info, so the degraded answer carries only type,
    // bundle identifier, name and pid.
    const auto degrade = [race, recorder, info = *browser] {
        if (!race->gate.tryFire())
            return;
        detectorLog().error(QStringLiteral("[BrowserDetector] Tab info timed out (lane blocked) \u2014 degrading to nil url/title"));
        recorder->record(CaptureLimitation::Kind::browserScriptFailed,
                         QStringLiteral("Reading the active tab of ") + info.appName
                             + QStringLiteral(" timed out (Automation lane blocked): page URL/title and JavaScript page "
                                              "text were unavailable."));
        race->result.resolve(std::optional<BrowserInfo>(info));
    };
    // With 16 items already waiting, the post is refused and the answer degrades at once: the
    // limitation is recorded on the calling thread and no time-out is scheduled.
    if (!queued)
        degrade();
    else
        scheduler_.after(kTabInfoTimeout, degrade);
    return race->result.task();
}

} // namespace lq
