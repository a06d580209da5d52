#pragma once
// The application delegate on the simulated desktop, in virtual time, with the development
// backend on loopback and recording fakes of what onboarding and the install wizard provide.

#include "backend/BackendTestSupport.h"
#include "backend/SessionService.h"
#include "net/HttpTransport.h"
#include "onboarding/InstallerHandover.h"
#include "support/RecordingNotices.h"
#include "support/SimElements.h"
#include "onboarding/OnboardingFlow.h"
#include "onboarding/TryItDemos.h"
#include "panel/AnswerPanel.h"
#include "panel/OverlayPanelManager.h"
#include "platform/AccessibilityNames.h"
#include "platform/NotificationCenter.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimActivationPolicy.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimFloatingPanels.h"
#include "platform/sim/SimKeyboardEvents.h"
#include "platform/sim/SimMicrophone.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimPermissions.h"
#include "platform/sim/SimScreens.h"
#include "platform/sim/SimStatusBar.h"
#include "platform/sim/SimTitledWindows.h"
#include "platform/sim/SimUpdater.h"
#include "platform/sim/SimWorkspace.h"
#include "shell/AppDelegate.h"

#include <QDir>
#include <QTemporaryDir>

#include <cmath>
#include <numbers>

namespace lq::testing {

class RecordingOnboardingFlow final : public OnboardingFlow {
public:
    void handleFirstLaunch() override { ++firstLaunches; }
    void presentInstallWizard(std::optional<WizardScreen> resume) override { presented.push_back(resume); }
    int firstLaunches = 0;
    std::vector<std::optional<WizardScreen>> presented;
};

class RecordingInstaller final : public InstallerHandover {
public:
    bool isHandingOffToInstalledApp() const override { return handingOff; }
    void moveToApplications() override { ++moves; }
    bool handingOff = false;
    int moves = 0;
};

/// Records each demo call; panels are real sessions of the delegate's manager. A canned stream
/// finishes when the test says so.
class RecordingDemos final : public TryItDemos {
public:
    explicit RecordingDemos(AnswerPanelManager& panels) : panels_(panels) {}

    void runTryItDemo(ExplainFlowCoordinator&, std::function<void()>, std::function<void()>, std::function<void()>) override
    {
        log << QStringLiteral("tryIt");
    }
    std::shared_ptr<OverlaySession> makeDemoPanel(ViewMode mode, std::optional<SelectionContext> selection) override
    {
        log << QStringLiteral("panel:") + storedName(mode) + (selection ? QStringLiteral("+selection") : QString());
        sessions.push_back(panels_.createSession(mode, std::move(selection), std::nullopt, std::nullopt));
        return sessions.back();
    }
    void streamCannedAnswer(const std::shared_ptr<AnswerPanel>& panel, const QString& text, std::function<void()> onFinished) override
    {
        log << QStringLiteral("stream");
        streamedText = text;
        streamedInto = panel;
        finishStream = std::move(onFinished);
    }
    void showExplainSample(OverlaySession& session) override
    {
        log << QStringLiteral("explainSample:") + storedName(session.mode);
    }
    void runVoiceDemo(const std::shared_ptr<AnswerPanel>& panel, const QString& transcript,
                      std::function<void(const QString&)> onTranscript, std::function<void()> onFinished) override
    {
        log << QStringLiteral("voice");
        voiceInto = panel;
        voiceTranscript = transcript;
        if (onTranscript) onTranscript(transcript);
        if (onFinished) onFinished();
    }

    QStringList log;
    std::vector<std::shared_ptr<OverlaySession>> sessions;
    QString streamedText;
    std::shared_ptr<AnswerPanel> streamedInto;
    std::function<void()> finishStream;
    std::shared_ptr<AnswerPanel> voiceInto;
    QString voiceTranscript;

private:
    AnswerPanelManager& panels_;
};

class ShellFixture : public BackendFixture {
protected:
    ShellFixture()
    {
        desktop.permissions().setMicrophoneStatus(AuthorizationStatus::authorized);
        for (SimPermission p : {SimPermission::accessibility, SimPermission::inputMonitoring, SimPermission::screenRecording})
            desktop.permissions().setGranted(p, true);
        microphone.setGenerator([](double t) { return float(0.3 * std::sin(2 * std::numbers::pi * 220 * t)); });
    }

    ~ShellFixture() override
    {
        // The captures' background work ends before the services and the desktop go.
        scheduler.runUntil([] { return false; }, Duration(10));
        closeDelegate();
    }

    /// Ends the delegate once no request of it is on the wire: a transfer still in flight (the
    /// device registration of a launch that never waited for it) would leave its awaiting
    /// coroutine suspended for good.
    void closeDelegate()
    {
        if (!delegate) return;
        const HttpTransport* transport = delegate->transport();
        if (transport) pumpUntil(scheduler, [transport] { return transport->transfersEnded() == transport->transfersStarted(); });
        // A transfer's end resumes its awaiting coroutine through the main queue: run it before
        // the queue goes, or the coroutine stays suspended for good.
        scheduler.runUntilIdle();
        delegate.reset();
        scheduler.runUntilIdle();
    }

    AppEnvironment environment()
    {
        AppEnvironment e;
        e.platform = desktop.platform();
        // The backend's address and the device's identity: the backend fixture's stores.
        e.platform.userDefaults = &defaults;
        e.platform.keychain = &keychain;
        e.floatingPanels = &panels;
        e.statusBar = &statusBar;
        e.titledWindows = &windows;
        e.microphone = &microphone;
        e.recordingsDirectory = QDir(temporary.path()).filePath(QStringLiteral("recordings"));
        e.terminate = [this] { ++terminations; };
        e.onboarding.makeInstaller = [this](AppDelegate&) {
            auto made = std::make_unique<RecordingInstaller>();
            installer = made.get();
            return made;
        };
        e.onboarding.makeNotices = [this](AppDelegate&) {
            auto made = std::make_unique<RecordingNotices>();
            notices = made.get();
            return made;
        };
        e.onboarding.makeTryItDemos = [this](AppDelegate& d) {
            auto made = std::make_unique<RecordingDemos>(*d.overlayManager());
            demos = made.get();
            return made;
        };
        e.onboarding.makeOnboardingFlow = [this](AppDelegate&, StatusBarController&) {
            auto made = std::make_unique<RecordingOnboardingFlow>();
            onboarding = made.get();
            return made;
        };
        return e;
    }

    /// The delegate, launched.
    AppDelegate& launch()
    {
        delegate.emplace(environment());
        delegate->applicationDidFinishLaunching();
        return *delegate;
    }

    /// Launches and waits for the device session to be ready.
    AppDelegate& launchReady()
    {
        AppDelegate& d = launch();
        EXPECT_TRUE(pumpUntil(scheduler, [&] { return d.sessionService()->isReady(); })) << "no device session";
        return d;
    }

    /// Another application, in front.
    SimApplication& addApplication(const QString& bundle = QStringLiteral("com.example.Editor"))
    {
        SimApplicationSetup setup;
        setup.bundleIdentifier = bundle;
        setup.name = bundle.section(QLatin1Char('.'), -1);
        SimApplication& app = desktop.addApplication(setup);
        desktop.workspace().activate(app.pid());
        scheduler.runUntilIdle();
        return app;
    }

    /// An editor in front whose focused text area holds `text` with `selection` selected.
    SimApplication& addEditor(const QString& text, text::Utf16Range selection)
    {
        SimApplicationSetup setup = editorSetup(text, selection);
        setup.name = QStringLiteral("Editor");
        setup.windows.front().name = QStringLiteral("notes.txt");
        SimApplication& app = desktop.addApplication(setup);
        desktop.workspace().activate(app.pid());
        scheduler.runUntilIdle();
        return app;
    }

    std::int32_t ownPID() { return desktop.ownApplication().pid(); }

    OverlayPanelManager& manager() { return *delegate->overlayManager(); }
    /// The sessions' modes and what their panels show as error, oldest first.
    QStringList openPanels()
    {
        QStringList out;
        for (const QString& id : manager().sessionOrder()) {
            const auto session = manager().session(id);
            out << storedName(session->mode);
        }
        return out;
    }

    QTemporaryDir temporary;
    SimDesktop desktop{scheduler};
    SimFloatingPanels panels{&desktop.screens()};
    SimStatusBar statusBar;
    SimTitledWindows windows;
    SimMicrophone microphone{scheduler};
    int terminations = 0;

    RecordingInstaller* installer = nullptr;
    RecordingNotices* notices = nullptr;
    RecordingDemos* demos = nullptr;
    RecordingOnboardingFlow* onboarding = nullptr;
    // Last: it goes first, before everything it uses.
    std::optional<AppDelegate> delegate;
};

} // namespace lq::testing
