#pragma once
// The one place that asks the system whether this program may send Apple Events to a browser,
// and the one place that remembers, per browser, whether reading its pages with JavaScript last
// worked (the deep-capture status, kept in the user defaults).

#include "base/Clock.h"
#include "base/Task.h"
#include "context/browser/AppleScriptLane.h"
#include "platform/UserDefaults.h"

#include <QString>

#include <optional>

namespace lq {

class AutomationConsentService {
public:
    enum class AutomationConsent { granted, denied, undetermined, notRunning, unavailable };
    enum class DeepCaptureStatus { ready, jsFlagOff, automationDenied };

    static QString rawValue(DeepCaptureStatus status);
    static QString statusKey(const QString& bundleID) { return QStringLiteral("deepCaptureStatus_") + bundleID; }
    static QString checkedAtKey(const QString& bundleID) { return QStringLiteral("deepCaptureCheckedAt_") + bundleID; }
    static QString alertShownKey(const QString& bundleID)
    {
        return QStringLiteral("automationDeniedDialogShown_") + bundleID;
    }

    /// All three must outlive the service.
    AutomationConsentService(AppleScriptLane& lane, UserDefaults& defaults, const Clock& clock)
        : lane_(lane), defaults_(defaults), clock_(clock)
    {
    }

    /// Runs the system query on the lane, without a time-out: while the system's prompt is open
    /// every other Apple Event waits. A bundle identifier that cannot be described safely
    /// answers `unavailable` without touching the lane.
    Task<AutomationConsent> determineConsent(QString bundleID, bool askIfNeeded);
    /// The system query itself; blocks (only on the lane).
    AutomationConsent checkAutomationPermission(const QString& bundleID, bool askIfNeeded);

    std::optional<DeepCaptureStatus> persistedStatus(const QString& bundleID) const;
    /// Stores the status and the time; `ready` clears the alert flag, `automationDenied` sets it.
    void persist(DeepCaptureStatus status, const QString& bundleID);

private:
    AppleScriptLane& lane_;
    UserDefaults& defaults_;
    const Clock& clock_;
};

} // namespace lq
