/*
 * Maps the system's automation-permission status codes onto AutomationConsent, and stores each
 * browser's deep-capture status in the user defaults under keys built from its bundle identifier.
 * The stored data is the status as a string, the time it was set and an alert flag.
 * determineConsent queues the blocking query on the shared lane with post rather than tryPost, so
 * it runs even behind a full queue, and resolves its task from there.
 */
#include "context/browser/AutomationConsentService.h"

#include "base/ComponentLog.h"
#include "base/Log.h"
#include "context/browser/BrowserInfo.h"

namespace lq {

namespace {

constexpr auto consentLog = &componentLog<"AutomationConsent">;

} // namespace

QString AutomationConsentService::rawValue(DeepCaptureStatus status)
{
    // persistedStatus reads these strings back, so renaming one makes stored values unreadable:
    // persistedStatus then answers none.
    switch (status) {
    case DeepCaptureStatus::ready: return QStringLiteral("ready");
    case DeepCaptureStatus::jsFlagOff: return QStringLiteral("jsFlagOff");
    case DeepCaptureStatus::automationDenied: break;
    }
    return QStringLiteral("automationDenied");
}

Task<AutomationConsentService::AutomationConsent> AutomationConsentService::determineConsent(QString bundleID,
                                                                                           bool askIfNeeded)
{
    if (!isScriptableBundleIdentifier(bundleID))
        return Task<AutomationConsent>::fromValue(AutomationConsent::unavailable);
    TaskCompletion<AutomationConsent> answer;
    // The lambda copies bundleID and the completion but captures `this`, so the service must
    // outlive the queued work.
    lane_.post([this, answer, bundleID, askIfNeeded] { answer.resolve(checkAutomationPermission(bundleID, askIfNeeded)); });
    return answer.task();
}

AutomationConsentService::AutomationConsent AutomationConsentService::checkAutomationPermission(const QString& bundleID,
                                                                                                bool askIfNeeded)
{
    const std::int32_t status = lane_.host().determinePermissionToAutomate(bundleID, askIfNeeded);
    switch (status) {
    case AppleEventStatus::noErr: return AutomationConsent::granted;
    case AppleEventStatus::errAEEventNotPermitted: return AutomationConsent::denied;
    case AppleEventStatus::errAEEventWouldRequireUserConsent: return AutomationConsent::undetermined;
    case AppleEventStatus::procNotFound: return AutomationConsent::notRunning;
    // Any other code is logged with the identifier and reported as unavailable.
    default: break;
    }
    consentLog().error(QStringLiteral("AEDeterminePermissionToAutomateTarget unexpected status %1 for %2").arg(status).arg(bundleID));
    return AutomationConsent::unavailable;
}

std::optional<AutomationConsentService::DeepCaptureStatus> AutomationConsentService::persistedStatus(
    const QString& bundleID) const
{
    const std::optional<QString> raw = defaults_.stringValue(statusKey(bundleID));
    if (!raw)
        return std::nullopt;
    // A stored string that matches none of the three raw values gives none, the same as a missing
    // key.
    for (const DeepCaptureStatus status :
         {DeepCaptureStatus::ready, DeepCaptureStatus::jsFlagOff, DeepCaptureStatus::automationDenied}) {
        if (rawValue(status) == *raw)
            return status;
    }
    return std::nullopt;
}

void AutomationConsentService::persist(DeepCaptureStatus status, const QString& bundleID)
{
    defaults_.setString(statusKey(bundleID), rawValue(status));
    defaults_.setDate(checkedAtKey(bundleID), clock_.wallNow());
    // recordFailure in the extractor checks this flag before raising the access alert, so clearing
    // it on ready lets the alert appear again after a later denial.
    if (status == DeepCaptureStatus::ready)
        defaults_.remove(alertShownKey(bundleID));
    else if (status == DeepCaptureStatus::automationDenied)
        defaults_.setBool(alertShownKey(bundleID), true);
    consentLog().debug(QStringLiteral("Deep capture status for %1 \u2192 %2").arg(bundleID, rawValue(status)));
}

} // namespace lq
