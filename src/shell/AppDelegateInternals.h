#pragma once
// What the application delegate's own files share and nobody else sees: the parts it owns with
// the capture service, the settings window and the install wizard, its log, and the one way its
// callbacks reach the configured shortcuts. Main thread only, like the delegate.

#include "app/ShortcutConfiguration.h"
#include "base/Log.h"
#include "capture/AXTreeEnhancer.h"
#include "capture/CaptureArbiter.h"
#include "context/browser/AppleScriptLane.h"
#include "context/browser/AutomationConsentService.h"
#include "context/browser/BrowserContentExtractor.h"
#include "context/browser/BrowserDetector.h"
#include "context/browser/BrowserScriptRunner.h"
#include "context/CaptureLimitationRecorder.h"
#include "platform/DesktopShortcuts.h"
#include "settings/GeneralPreferencesPage.h"
#include "settings/SettingsServices.h"
#include "wizard/InstallWizardView.h"
#include "wizard/WelcomeStepView.h"
#include "wizard/WizardFinishAdvisor.h"
#include "wizard/WizardPanel.h"

#include "shell/AppDelegate.h"

namespace lq {

struct AppDelegate::CaptureParts {
    CaptureArbiter arbiter;
    std::unique_ptr<CaptureLimitationRecorder> recorder;
    std::unique_ptr<AXTreeEnhancer> enhancer;
    /// Wakes a browser's tree as it comes to the front.
    Subscription frontApplication;
    std::unique_ptr<AppleScriptLane> lane;
    std::unique_ptr<BrowserDetector> detector;
    std::unique_ptr<BrowserScriptRunner> runner;
    std::unique_ptr<AutomationConsentService> consent;
    std::unique_ptr<BrowserAccessAlert> accessAlert;
};

/// What the settings window shows, made at its first opening.
struct AppDelegate::SettingsParts {
    std::unique_ptr<PermissionRowsModel> permissionRows;
    std::unique_ptr<SettingsServices> services;
};

/// The install wizard's window controller and what its screens are made with; the window goes
/// first.
struct AppDelegate::WizardParts {
    std::unique_ptr<RelaunchAdvisorFinish> finish;
    std::unique_ptr<WelcomeServices> welcome;
    std::unique_ptr<InstallWizardServices> services;
    std::unique_ptr<WizardPanel> panel;
};

/// Runs `work` in its turn on `arbiter`, behind every pasteboard operation handed in before it,
/// without waiting for it.
void runInCaptureTurn(CaptureArbiter& arbiter, std::function<void()> work);

/// The delegate's log ("AppDelegate").
const Logger& delegateLog();

/// The shortcut configured for an action, none when the user has none.
ShortcutsInEffect shortcutsInEffect(const ShortcutConfiguration* configuration);

/// The `--trigger` name of an action, which a desktop's own shortcut runs.
inline QString desktopTriggerName(ShortcutAction action)
{
    switch (action) {
    case ShortcutAction::explainSelection: return QStringLiteral("explain");
    case ShortcutAction::transcribeOnly: return QStringLiteral("transcribe");
    case ShortcutAction::askAnything: return QStringLiteral("ask");
    case ShortcutAction::cancelTranscription: return QStringLiteral("cancel");
    }
    return {};
}

/// The action of a `--trigger` name; none for another.
inline std::optional<ShortcutAction> desktopShortcutAction(const QString& name)
{
    for (const ShortcutAction action : kAllShortcutActions)
        if (desktopTriggerName(action) == name) return action;
    return std::nullopt;
}

} // namespace lq
