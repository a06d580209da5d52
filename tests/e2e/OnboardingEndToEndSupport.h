#pragma once
// The whole application on the simulated desktop from a fresh first launch, in virtual time, for
// the onboarding end-to-end tests: the permissions a launch starts with, where the program runs
// from (its installed location or a disk image), the development backend; and what a user sees of
// onboarding: the wizard window and its views, alerts, the welcome notice and the status item's
// glow. A relaunch is a new application delegate over the same desktop, defaults and backend.

#include "app/PermissionManager.h"
#include "app/ShortcutAction.h"
#include "app/ShortcutConfiguration.h"
#include "app/StatusBarController.h"
#include "base/ManualScheduler.h"
#include "e2e/NetworkedTime.h"
#include "main/composition/Handover.h"
#include "main/composition/SimComposition.h"
#include "net/HttpTransport.h"
#include "onboarding/NoticeWindows.h"
#include "onboarding/OnboardingService.h"
#include "platform/sim/SimAlerts.h"
#include "platform/sim/SimDiskImages.h"
#include "platform/sim/SimKeyboardEvents.h"
#include "platform/sim/SimPermissions.h"
#include "platform/sim/SimProcesses.h"
#include "platform/sim/SimScreenCapture.h"
#include "platform/sim/SimWizardWindows.h"
#include "platform/sim/SimWorkspace.h"
#include "shell/AppDelegate.h"
#include "support/ElementQueries.h"
#include "support/HomeFiles.h"
#include "ui/Element.h"
#include "ui/ViewHost.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace lq::e2e {

/// The permissions a launch starts with.
struct Grants {
    bool accessibility = true;
    bool inputMonitoring = true;
    bool screenRecording = true;
    AuthorizationStatus microphone = AuthorizationStatus::authorized;
};

class OnboardingEndToEndTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        quit();
        sim.reset();
    }

    // --- Launching ------------------------------------------------------------------------------
    /// Starts the application; the first launch also sets the desktop's permissions. Returns once
    /// the onboarding step (0.3 s after start-up) has run.
    void launch(Grants grants = {})
    {
        compose();
        if (launches++ == 0) {
            SimPermissions& p = permissions();
            p.setGranted(SimPermission::accessibility, grants.accessibility);
            p.setGranted(SimPermission::inputMonitoring, grants.inputMonitoring);
            p.setGranted(SimPermission::screenRecording, grants.screenRecording);
            p.setMicrophoneStatus(grants.microphone);
        }
        launchedAt = scheduler.now();
        AppEnvironment environment = sim->environment();
        environment.terminate = [this] { terminations.push_back(scheduler.now()); };
        environment.platform.files = files.get();
        environment.platform.processes = processes.get();
        if (bundle) environment.bundlePath = [path = *bundle] { return std::optional<QString>(path); };
        app = std::make_unique<AppDelegate>(std::move(environment));
        app->applicationDidFinishLaunching();
        runFor(AppDelegate::kOnboardingDelay.count());
    }
    /// Ends the running application as its Quit would.
    void quit()
    {
        if (!app) return;
        app->applicationWillTerminate();
        runFor(0.1);
        // A request still on the wire (the device's registration) would hold the coroutine that
        // awaits it past the delegate: let every transfer be answered first.
        if (HttpTransport* transport = app->transport()) {
            EXPECT_TRUE(settleTransfers(scheduler, *transport));
        }
        app.reset();
        scheduler.runUntilIdle();
    }
    void relaunch(Grants grants = {})
    {
        quit();
        launch(grants);
    }
    /// The wizard was completed in an earlier run (of another version: the version is not recorded).
    void markWizardCompleted()
    {
        compose();
        OnboardingService(sim->userDefaults()).markInstallWizardCompleted(false);
    }
    /// An image file in Downloads, attached and mounted inside the temporary tree; its mount point.
    QString attachImage()
    {
        compose();
        const QString mount = tree.filePath(QStringLiteral("media/u/Lumenquill"));
        EXPECT_TRUE(QDir().mkpath(mount));
        EXPECT_TRUE(QDir().mkpath(homePath(QStringLiteral("Downloads"))));
        writeFile(imageFile());
        sim->diskImages().attach(AttachedImage{imageFile(), QStringLiteral("/dev/loop7"), {mount}, {QStringLiteral("/dev/loop7")}});
        return mount;
    }
    /// The program runs from a bundle on an attached disk image.
    void runFromDiskImage()
    {
        bundle = attachImage() + QStringLiteral("/Lumenquill");
        ASSERT_TRUE(QDir().mkpath(*bundle + QStringLiteral("/bin")));
        writeFile(*bundle + QStringLiteral("/bin/lumenquill"));
        writeFile(*bundle + QStringLiteral("/bundle.json"));
    }
    static void writeFile(const QString& path)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.write("lumenquill\n");
    }
    QString homePath(const QString& relative) const { return tree.filePath(QStringLiteral("home/") + relative); }
    QString imageFile() const { return homePath(QStringLiteral("Downloads/Lumenquill.img")); }
    QString imageBundle() const { return bundle.value_or(QString()); }

    // --- Time -----------------------------------------------------------------------------------
    /// Lets `seconds` of virtual time pass, each timer at its own time. Work handed to the
    /// network or to workers finishes before time moves on.
    void runFor(double seconds) { scheduler.advance(Duration(seconds)); }
    /// Lets the backend's answers (real sockets, real time) and virtual time run until `done`.
    bool runUntil(const std::function<bool()>& done, double maxVirtualSeconds = 10)
    {
        return runUntilWithNetwork(scheduler, done, Duration(maxVirtualSeconds));
    }
    /// Seconds since the running application started.
    double sinceLaunch() const { return (scheduler.now() - launchedAt).count(); }

    // --- What the user sees ---------------------------------------------------------------------
    SimWizardWindow* wizardWindow() const
    {
        SimWizardWindows* windows = sim ? sim->simulatedWizardWindows() : nullptr;
        if (!windows) return nullptr;
        for (auto it = windows->windows().rbegin(); it != windows->windows().rend(); ++it)
            if ((*it)->isVisible()) return *it;
        return nullptr;
    }
    bool wizardShown() const { return wizardWindow() != nullptr; }
    ui::ViewHost& wizard() const
    {
        SimWizardWindow* window = wizardWindow();
        EXPECT_NE(window, nullptr) << "no wizard window";
        return window->content();
    }
    void settle()
    {
        scheduler.runUntilIdle();
        if (wizardShown()) wizard().update();
        scheduler.runUntilIdle();
    }
    bool has(const QString& identifier) const
    {
        if (!wizardShown()) return false;
        wizard().update();
        return wizard().frameOf(identifier).has_value();
    }
    /// A click on the wizard's view with this identifier (it must be there).
    void click(const QString& identifier)
    {
        settle();
        ASSERT_TRUE(has(identifier)) << "no " << identifier.toStdString() << " in the wizard: "
                                     << wizardTexts().join(QStringLiteral(" | ")).toStdString();
        wizard().click(wizard().centerOf(identifier));
        settle();
    }
    /// Every text the wizard draws, in tree order.
    QStringList wizardTexts() const
    {
        QStringList out;
        if (wizardShown()) collect(*wizard().rootElement(), out);
        return out;
    }
    static void collect(const ui::Element& e, QStringList& out) { collectTexts(e, out); }
    bool glowing() const { return app && app->statusBarController() && app->statusBarController()->isGlowState(); }
    NoticeWindows* notices() const { return app ? dynamic_cast<NoticeWindows*>(app->notices()) : nullptr; }
    bool welcomeNoticeShown() const { return notices() && notices()->panel(NoticeWindows::Kind::welcome); }
    void dismissWelcomeNotice()
    {
        ASSERT_NE(notices(), nullptr);
        notices()->dismissWelcomeNotice();
        settle();
    }
    SimAlerts& alerts() const { return sim->alerts(); }
    QStringList alertMessages() const
    {
        QStringList out;
        for (const AlertRecord& r : alerts().shown()) out << r.request.message;
        return out;
    }
    /// Explain requests the backend received.
    int explainRequests() const
    {
        int n = 0;
        for (const auto& r : sim->backend().requests())
            if (r.path == "/api/explain") ++n;
        return n;
    }
    QStringList openedURLs() const { return sim->desktop().workspace().openedURLs(); }

    // --- State ----------------------------------------------------------------------------------
    SimPermissions& permissions() const { return sim->desktop().permissions(); }
    MemoryUserDefaults& defaults() const { return sim->userDefaults(); }
    const OnboardingService& onboardingKeys() const
    {
        static MemoryUserDefaults none;
        static OnboardingService keys(none);
        return keys;
    }
    std::optional<QString> stored(const QString& key) const { return defaults().stringValue(key); }
    QMap<QString, QString> outcomes() const { return OnboardingService(sim->userDefaults()).practiceOutcomes(); }

    // --- Steps several tests take ---------------------------------------------------------------
    /// From a settled welcome screen to practice.
    void goToPractice()
    {
        click(QStringLiteral("welcome.continue"));
        runFor(0.5);
    }
    /// A press of an action's default shortcut on the simulated keyboard.
    void pressShortcut(ShortcutAction action)
    {
        const Shortcut shortcut = defaultShortcut(action);
        sim->desktop().keyboardEvents().pressKey(shortcut.keyCode, EventFlags::maskCommand); // every default is ⌘ and a digit
        settle();
    }
    /// The explain exercise through the keyboard tap: ⌘2, the try-it answer from the backend.
    void passExplain()
    {
        pressShortcut(ShortcutAction::explainSelection);
        ASSERT_TRUE(runUntil([&] { return outcomes().value(QStringLiteral("explain")) == QStringLiteral("passed"); }, 30))
            << wizardTexts().join(QStringLiteral(" | ")).toStdString();
    }
    /// Leaves the practice screen for the recap ("Skip practice").
    void finishPractice()
    {
        click(has(QStringLiteral("practice.skipPractice")) ? QStringLiteral("practice.skipPractice") : QStringLiteral("practice.finish"));
        runFor(0.5);
    }
    /// The texts inside the wizard's view with this identifier, joined by spaces.
    QString textIn(const QString& identifier) const
    {
        QStringList out;
        if (wizardShown())
            if (const ui::Element* e = find(*wizard().rootElement(), identifier)) collect(*e, out);
        return out.join(QLatin1Char(' '));
    }
    static const ui::Element* find(const ui::Element& e, const QString& identifier) { return findElement(e, identifier); }
    /// The recap's Finish.
    void finishRecap()
    {
        click(QStringLiteral("recap.finish"));
    }
    /// A first launch without Screen Recording, granted while the wizard is up but with live
    /// capture failing in this process (so a restart is needed), run through to the recap's
    /// Finish; the moment Finish was pressed.
    Instant finishWizardNeedingARestart(bool restartLaunches = true)
    {
        Grants start;
        start.screenRecording = false;
        launch(start);
        if (!restartLaunches) processes->launchFailure = kNoSuchProgram;
        sim->desktop().screenCapture().setShareableContentError(ScreenCaptureError{});
        permissions().setGranted(SimPermission::screenRecording, true);
        runFor(4);
        goToPractice();
        finishPractice();
        finishRecap();
        return scheduler.now();
    }

    /// The simulated desktop with the editor scenario and the backend; once per test.
    void compose()
    {
        if (sim) return;
        SimComposition::Options options;
        options.scenario = QStringLiteral("editor-article.json");
        options.backend.pieceGapMs = 0;
        sim = std::make_unique<SimComposition>(scheduler, options);
        ASSERT_FALSE(sim->error().has_value()) << sim->error()->toStdString();
        files = std::make_unique<HomeFiles>(tree.filePath(QStringLiteral("home")), scheduler.clock());
        // The machine's /opt is not ours to write.
        files->unwritable.insert(QStringLiteral("/opt"));
        // Launches start here: the restarts and hand-overs are what the tests follow.
        processes = std::make_unique<SimProcesses>(scheduler);
        processes->startingPrograms();
    }

    ManualScheduler scheduler;
    QTemporaryDir tree;
    std::unique_ptr<SimComposition> sim;
    std::unique_ptr<HomeFiles> files;
    std::unique_ptr<SimProcesses> processes;
    inline static const QString kNoSuchProgram = QStringLiteral("no such program");
    /// The bundle the program runs from; none: a build tree (counts as installed).
    std::optional<QString> bundle;
    int launches = 0;
    std::unique_ptr<AppDelegate> app;
    Instant launchedAt{};
    /// When the application asked to end, in virtual time.
    std::vector<Instant> terminations;
};

} // namespace lq::e2e
