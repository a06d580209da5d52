#include "main/composition/SimComposition.h"

#include "backend/BackendEndpoint.h"
#include "main/composition/LaunchOptions.h"
#include "onboarding/InstallerCleanupService.h"
#include "onboarding/OnboardingService.h"
#include "platform/linux/freedesktop/LinuxFiles.h"
#include "platform/linux/freedesktop/LinuxProcesses.h"
#include "platform/linux/freedesktop/LinuxStatusBar.h"
#include "platform/linux/qt/QtFloatingPanels.h"
#include "platform/linux/qt/QtTitledWindows.h"
#include "platform/linux/qt/QtWizardWindows.h"
#include "platform/linux/x11/X11ViewKeys.h"
#include "platform/sim/SimFloatingPanels.h"
#include "platform/sim/SimScreens.h"
#include "platform/sim/SimStatusBar.h"
#include "platform/sim/SimTitledWindows.h"
#include "platform/sim/SimWizardWindows.h"
#include "ui/Events.h"

#include <QCoreApplication>
#include <QDir>

namespace lq {

namespace {

/// Whether the running program lies in a bundle (the packaged program); tests and build trees do not.
bool runsFromBundle()
{
    return QCoreApplication::instance()
        && InstallerCleanupService::bundleRootForExecutable(LinuxFiles(), QCoreApplication::applicationFilePath());
}

/// This program on the simulated desktop. Packaged, it carries its real process id: the copy it
/// starts (installed, restarted) waits for it to end by that id.
SimApplicationSetup ownProcess(bool packaged)
{
    SimApplicationSetup own = SimDesktop::defaultOwnProcess();
    if (packaged) own.pid = std::int32_t(QCoreApplication::applicationPid());
    return own;
}

} // namespace

SimComposition::SimComposition(Scheduler& scheduler, Options options)
    : scheduler_(scheduler), packaged_(runsFromBundle()), desktop_(scheduler, ownProcess(packaged_)), backend_(options.backend), scenario_(options.scenario),
      microphone_(scheduler)
{
    if (!options.scenario.isEmpty()) {
        if (auto failure = desktop_.loadScenario(scenarioResourcePath(options.scenario)))
            error_ = QStringLiteral("cannot load the scenario: ") + failure->text()
                + QStringLiteral(" (built-in scenarios: ") + builtInScenarioNames().join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    // The application reaches the backend through the address in its defaults.
    desktop_.userDefaults().setString(BackendEndpoint::kBaseURLKey, backend_.baseUrl());
    // The packaged program installs itself for real on this desktop too: the user's files and Trash,
    // the installed copy started as a process. Tests and build trees are no bundle and touch nothing.
    if (packaged_) {
        files_ = std::make_unique<LinuxFiles>(scheduler.clock());
        bundleProcesses_ = std::make_unique<LinuxProcesses>();
    } else {
        files_ = std::make_unique<LinuxFiles>(scheduler.clock(), QDir(scratch_.path()).filePath(QStringLiteral("Trash")));
    }

    if (options.windows == Windows::simulated) {
        simPanels_ = std::make_unique<SimFloatingPanels>(&desktop_.screens());
        simStatusBar_ = std::make_unique<SimStatusBar>();
        simWindows_ = std::make_unique<SimTitledWindows>();
        simWizardWindows_ = std::make_unique<SimWizardWindows>(*simPanels_, &scheduler);
    } else {
        qtPanels_ = std::make_unique<QtFloatingPanels>();
        qtStatusBar_ = std::make_unique<LinuxStatusBar>(scheduler, QString());
        qtWindows_ = std::make_unique<QtTitledWindows>(*qtPanels_);
        qtWizardWindows_ = std::make_unique<QtWizardWindows>(*qtPanels_, &scheduler);
    }
}

SimComposition::~SimComposition() = default;

AppEnvironment SimComposition::environment()
{
    AppEnvironment e;
    e.platform = desktop_.platform();
    e.platform.files = files_.get();
    if (bundleProcesses_) e.platform.processes = bundleProcesses_.get();

    e.floatingPanels = simPanels_ ? static_cast<FloatingPanels*>(simPanels_.get()) : qtPanels_.get();
    e.statusBar = simStatusBar_ ? static_cast<StatusBar*>(simStatusBar_.get()) : qtStatusBar_.get();
    e.titledWindows = simWindows_ ? static_cast<TitledWindows*>(simWindows_.get()) : qtWindows_.get();
    e.microphone = &microphone_;
    e.recordingsDirectory = QDir(scratch_.path()).filePath(QStringLiteral("recordings"));
    // Real windows deliver Qt keys; the shortcut recorder wants the platform's key codes.
    if (qtWindows_)
        e.translateKey = x11keys::keyEventForView;
    e.fetchPagesOverHTTP = false; // the simulated pages are not on the web

    e.wizardWindows = simWizardWindows_ ? static_cast<WizardWindows*>(simWizardWindows_.get()) : qtWizardWindows_.get();
    e.diskImages = &diskImages_;
    e.applicationPreferences = &applicationPreferences_;
    // Inside tests and a build tree this is no bundle; the packaged program is one.
    e.bundlePath = [files = files_.get()] {
        return InstallerCleanupService::bundleRootForExecutable(*files, QCoreApplication::applicationFilePath());
    };
    e.launchArguments = {QStringLiteral("--desktop=sim")};
    if (!scenario_.isEmpty()) e.launchArguments << QStringLiteral("--scenario") << scenario_;
    return e;
}

void SimComposition::markOnboardingCompleted()
{
    OnboardingService onboarding(desktop_.userDefaults());
    onboarding.markInstallWizardCompleted(/*recordVersion=*/true);
}

} // namespace lq
