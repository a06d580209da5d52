#pragma once
// Whether an application is a browser this system knows, of which family, and, on request, which
// page its front tab shows (read over Apple Events on the AppleScript lane, 4.0 s at most).

#include "base/Scheduler.h"
#include "base/Task.h"
#include "context/browser/AppleScriptLane.h"
#include "context/browser/BrowserInfo.h"
#include "context/CaptureLimitationRecorder.h"
#include "platform/Workspace.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace lq {

class BrowserDetector {
public:
    static constexpr Duration kTabInfoTimeout{4.0};

    struct TableEntry {
        BrowserType type;
        QString displayName;
    };
    /// The 21 browsers, by exact bundle identifier.
    static const std::map<QString, TableEntry>& browserTable();

    /// All must outlive the detector.
    BrowserDetector(const Workspace& workspace, AppleScriptLane& lane, Scheduler& scheduler,
                    CaptureLimitationRecorder& recorder)
        : workspace_(workspace), lane_(lane), scheduler_(scheduler), recorder_(recorder)
    {
    }

    /// The browser with this process id, without URL and title; none when no running application
    /// has the id or its bundle identifier is not in the table.
    std::optional<BrowserInfo> detect(std::int32_t pid) const;
    /// As detect, with the tab's URL and title as far as they could be read within 4.0 s. A read
    /// still waiting on the lane when the time runs out is dropped there before any event is sent.
    Task<std::optional<BrowserInfo>> detectWithTabInfo(std::int32_t pid);
    /// Every running application of the table, in the workspace's order.
    std::vector<BrowserInfo> runningBrowsers() const;
    /// The application the system opens for an https URL.
    std::optional<QString> defaultBrowserBundleID() const;
    /// The string result of one AppleScript; none on any failure and for an empty string. Blocks:
    /// call only on the lane.
    std::optional<QString> runAppleScript(const QString& source, Duration limit) const;

private:
    std::optional<BrowserInfo> identify(const RunningApplication& application) const;

    const Workspace& workspace_;
    AppleScriptLane& lane_;
    Scheduler& scheduler_;
    CaptureLimitationRecorder& recorder_;
};

} // namespace lq
