#pragma once
// Turns a browser in front into the text of the page it shows: identifies the browser and its
// tab, runs the page script for the tab's URL (8 s), records what went wrong as capture
// limitations, keeps the per-browser deep-capture status, tells the user once when the browser
// refuses this program's Apple Events, and scores the text it got.

#include "base/Scheduler.h"
#include "base/Task.h"
#include "context/browser/AutomationConsentService.h"
#include "context/browser/BrowserDetector.h"
#include "context/browser/BrowserScriptRunner.h"
#include "context/CaptureLimitationRecorder.h"
#include "context/browser/ContentQuality.h"
#include "platform/Alerts.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"

#include <QString>

#include <functional>
#include <optional>

namespace lq {

/// A page script and the name it is reported under.
struct PageScript {
    QString name;
    QString source;
};

/// The script for pages no site script is written for.
PageScript genericPageScript();
/// The site script whose patterns claim `url`, else the generic one.
PageScript siteScriptForURL(const QString& url);

struct BrowserExtractionResult {
    QString content; ///< trimmed, at least 50 characters
    std::optional<QString> url;
    std::optional<QString> title;
    QString scriptName;
    ContentQuality quality;
    std::int64_t executionTimeMs = 0; ///< from the start of extract, tab detection included
};

class BrowserContentExtractor {
public:
    static constexpr Duration kScriptTimeout{8.0};
    static constexpr qsizetype kMinimumContentLength = 50;

    /// What the extraction needs from around it. Every reference must outlive the extractor.
    struct Services {
        BrowserDetector& detector;
        BrowserScriptRunner& scriptRunner;
        AutomationConsentService& consent;
        UserDefaults& defaults;
        CaptureLimitationRecorder& recorder;
        Scheduler& scheduler;
        /// The page script for a tab's URL.
        std::function<PageScript(const QString& url)> scriptForURL = siteScriptForURL;
        /// Shows the access alert for a browser name; called on the main thread, not awaited.
        std::function<void(const QString& appName)> presentAccessAlert;
    };

    explicit BrowserContentExtractor(Services services) : services_(std::move(services)) {}

    /// Never fails: none means the browser gave no usable page text (the reason, if any, is in
    /// the capture limitations).
    Task<std::optional<BrowserExtractionResult>> extract(std::int32_t pid);

private:
    void recordFailure(const ScriptResult& result, const BrowserInfo& browser);

    Services services_;
};

/// The modal "Browser Access Required" alert, and the one that asks for a browser's restart. Each
/// is shown only once no capture is in flight (an alert that takes the focus mid-capture sends the
/// capture's copy or paste astray), and "Got It" hands the focus back to the application that was
/// in front before it.
class BrowserAccessAlert {
public:
    struct Services {
        Alerts& alerts;
        Workspace& workspace;
        /// Calls its argument on the main thread as soon as no capture is in flight.
        std::function<void(std::function<void()>)> whenNoCaptureInFlight;
        /// Opens the Automation pane of the privacy settings.
        std::function<void()> openAutomationSettings;
    };

    explicit BrowserAccessAlert(Services services) : services_(std::move(services)) {}

    static QString informativeText(const QString& appName);

    /// Presents the alert for `appName` once the gate opens.
    void show(const QString& appName);

    static QString restartMessage(const QString& appName);
    static QString restartInformativeText(const QString& appName);
    /// Tells the user, once the gate opens, that the browser `appName` must be started again
    /// before its pages can be read (it started while accessibility was off).
    void showRestartNeeded(const QString& appName);

private:
    void present(const QString& appName);
    /// Runs `request` in front of the other applications and gives the answer; the focus goes
    /// back to the application in front before, unless the answer is `keepsFocus`.
    int runInFront(const AlertRequest& request, int keepsFocus = -1);

    Services services_;
};

} // namespace lq
