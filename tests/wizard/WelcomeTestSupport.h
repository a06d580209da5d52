#pragma once
// The wizard with its real welcome screen: a walkthrough model over a permission state the test
// sets (and routes it records), the browser row's model over the simulated desktop's browsers,
// and another application's preferences the test stores.

#include "WizardTestSupport.h"

#include "app/ShortcutConfiguration.h"
#include "context/browser/AppleScriptLane.h"
#include "context/browser/AutomationConsentService.h"
#include "context/browser/BrowserDetector.h"
#include "context/CaptureLimitationRecorder.h"
#include "context/browser/DeepCaptureRowModel.h"
#include "onboarding/PermissionWalkthroughModel.h"
#include "platform/sim/SimApplicationPreferences.h"
#include "platform/sim/SimScriptHost.h"
#include "support/SimElements.h"
#include "wizard/WelcomeStepView.h"

#include <vector>

namespace lq::testing {

class WelcomeFixture : public WizardFixture {
public:
    using Step = PermissionWalkthroughModel::Step;
    using Snapshot = PermissionWalkthroughModel::Snapshot;
    using Kind = DeepCaptureRowModel::State::Kind;
    static inline const QString kChrome = QStringLiteral("com.google.Chrome");

    WelcomeFixture()
    {
        services.welcome = [this](std::function<void()> onContinue) {
            return ui::View(WelcomeStepView{std::move(onContinue), &welcome});
        };
    }

    ~WelcomeFixture()
    {
        // The window's views hold the models, which hold the browser services below: let them go
        // first.
        panel.closeInstallWizard();
        scheduler.runUntilIdle();
    }

    /// Grants (or takes away) permissions; the walkthrough sees it at its next refresh.
    void setGranted(bool accessibility, bool inputMonitoring, bool screenRecording, bool microphone)
    {
        state.accessibility = accessibility;
        state.inputMonitoring = inputMonitoring;
        state.screenRecording = screenRecording;
        state.microphone = microphone;
        if (microphone) state.microphoneAuthorization = AuthorizationStatus::authorized;
    }
    /// The latest walkthrough the welcome screen made.
    PermissionWalkthroughModel& walkthrough() const { return *walkthroughs.back().lock(); }
    DeepCaptureRowModel& browserModel() const { return *browsers.back().lock(); }
    /// One poll of the walkthrough.
    void poll() { wait(1.01); }

    /// A running Chrome whose tabs answer (or not) JavaScript sent over Apple Events.
    SimApplication& addChrome(bool javaScriptAllowed)
    {
        SimBrowserSetup browser = testing::browserWithTab(SimBrowserSetup::Dialect::chrome,
                                                          {QStringLiteral("https://x.example/"), QStringLiteral("X"), {}, {}});
        browser.javaScriptFromAppleEvents = javaScriptAllowed;
        return desktop.addApplication(
            testing::browserApplication(kChrome, BrowserDetector::browserTable().at(kChrome).displayName, browser));
    }
    qsizetype scriptsRun() { return desktop.scriptHost().scriptsRun().size(); }
    void settleBrowser()
    {
        scheduler.runUntil([&] { return browsers.empty() || !browserModel().testInFlight(); }, Duration(60));
        settle();
    }

    Snapshot state;
    std::vector<std::pair<QString, Step>> routed; // ("prompt" | "settings" | "microphone" | "forward", step)
    ShortcutConfiguration shortcuts{defaults};
    SimApplicationPreferences applicationPreferences;
    int automationOpened = 0;
    AppleScriptLane lane{desktop.scriptHost()};
    CaptureLimitationRecorder recorder{scheduler.clock()};
    BrowserDetector detector{desktop.workspace(), lane, scheduler, recorder};
    AutomationConsentService consent{lane, defaults, scheduler.clock()};
    std::vector<std::weak_ptr<PermissionWalkthroughModel>> walkthroughs;
    std::vector<std::weak_ptr<DeepCaptureRowModel>> browsers;
    WelcomeServices welcome{
        .shortcuts = shortcuts,
        .defaults = defaults,
        .makeWalkthrough = [this] {
            PermissionWalkthroughModel::Routes routes{
                [this](Step s) { routed.emplace_back(QStringLiteral("prompt"), s); },
                [this](Step s) { routed.emplace_back(QStringLiteral("settings"), s); },
                [this](std::function<void(bool)> done) {
                    routed.emplace_back(QStringLiteral("microphone"), Step::microphone);
                    done(false);
                },
                [this] { routed.emplace_back(QStringLiteral("forward"), Step::accessibility); }};
            auto model = std::make_shared<PermissionWalkthroughModel>(
                PermissionWalkthroughModel::Services{
                    .defaults = defaults,
                    .scheduler = scheduler,
                    .workspace = desktop.workspace(),
                    .onboarding = onboarding},
                [this] { return state; }, routes);
            walkthroughs.push_back(model);
            return model;
        },
        .permissions = InlinePermissionsServices{
            .makeDeepCapture = [this] {
                auto model = std::make_shared<DeepCaptureRowModel>(detector, consent, lane,
                                                                   desktop.workspace(), scheduler);
                browsers.push_back(model);
                return model;
            },
            .applicationPreferences = &applicationPreferences,
            .openAutomationSettings = [this] { ++automationOpened; }}};
};

} // namespace lq::testing
