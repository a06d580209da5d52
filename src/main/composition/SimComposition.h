#pragma once
// The application on the simulated desktop: a scenario's applications, windows and permissions,
// user defaults and keychain in memory (the user's Secret Service is never touched, nor are their
// files, except by the packaged program installing itself), and the development backend on a
// loopback port, whose address the defaults carry.
//
// Its windows are either simulated too (tests, in virtual time) or real Qt windows: the answer
// panels, the settings window and the tray icon, whose menu drives the actions (on a display;
// with the offscreen platform they are drawn but not shown).

#include "main/devbackend/DevBackendThread.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/NotificationCenter.h"
#include "platform/Platform.h"
#include "platform/sim/SimActivationPolicy.h"
#include "platform/sim/SimAlerts.h"
#include "platform/sim/SimApplicationPreferences.h"
#include "platform/sim/SimProcesses.h"
#include "platform/sim/SimDiskImages.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimMicrophone.h"
#include "platform/sim/SimSingleInstance.h"
#include "platform/sim/SimUpdater.h"
#include "shell/AppDelegate.h"

#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace lq {

class FloatingPanels;
class LinuxFiles;
class SimFloatingPanels;
class SimStatusBar;
class SimTitledWindows;
class SimWizardWindows;
class StatusBar;
class TitledWindows;
class WizardWindows;

class SimComposition {
public:
    enum class Windows {
        /// The simulated window server, status bar and titled windows (tests).
        simulated,
        /// Real Qt windows and the tray icon (needs a QApplication).
        qt,
    };

    struct Options {
        /// A scenario file or a compiled-in name; empty: none (the test adds applications itself).
        QString scenario;
        Windows windows = Windows::simulated;
        devbackend::DevBackendOptions backend;
    };

    /// Loads the scenario and starts the backend; the reason when the scenario cannot be loaded.
    SimComposition(Scheduler& scheduler, Options options);
    ~SimComposition();
    SimComposition(const SimComposition&) = delete;
    SimComposition& operator=(const SimComposition&) = delete;

    /// Why the composition is unusable (a scenario that did not load); none when it is fine.
    const std::optional<QString>& error() const { return error_; }

    /// What the application delegate is built from, the real onboarding included; terminate is
    /// the caller's to set.
    AppEnvironment environment();

    /// The defaults are in memory, so every launch is a first launch and shows the install
    /// wizard. This makes it a returning user's: the wizard completed and this version's welcome
    /// notice seen.
    void markOnboardingCompleted();

    Scheduler& scheduler() const { return scheduler_; }
    SimDesktop& desktop() { return desktop_; }
    devbackend::DevBackendServer& backend() { return backend_.server(); }
    MemoryUserDefaults& userDefaults() { return desktop_.userDefaults(); }
    SimAlerts& alerts() { return desktop_.alerts(); }
    SimMicrophone& microphone() { return microphone_; }
    SimActivationPolicy& activationPolicy() { return desktop_.activationPolicy(); }
    /// The simulated programs (the packaged program starts real ones instead).
    SimProcesses& processes() { return desktop_.processes(); }
    SimDiskImages& diskImages() { return diskImages_; }
    SimApplicationPreferences& applicationPreferences() { return applicationPreferences_; }
    SimUpdater& updater() { return desktop_.updater(); }
    NotificationCenter& notifications() { return desktop_.notificationCenter(); }
    /// The simulated window server, status bar and titled windows; null with real windows.
    SimFloatingPanels* simulatedPanels() const { return simPanels_.get(); }
    SimTitledWindows* simulatedWindows() const { return simWindows_.get(); }
    /// The install wizard's simulated window server; null with real windows.
    SimWizardWindows* simulatedWizardWindows() const { return simWizardWindows_.get(); }
    /// The user's session as simulated launches see it (the single-instance facility).
    SimInstanceRegistry& instances() { return instances_; }
    /// Runs from a bundle (the packaged program), which installs itself into the user's files.
    bool isPackaged() const { return packaged_; }

private:
    Scheduler& scheduler_;
    std::optional<QString> error_;
    /// The program runs from a bundle: it installs itself for real (see the constructor).
    bool packaged_ = false;
    SimDesktop desktop_;
    devbackend::DevBackendThread backend_;
    SimDiskImages diskImages_;
    SimApplicationPreferences applicationPreferences_;
    QString scenario_;
    SimMicrophone microphone_;
    SimInstanceRegistry instances_;
    QTemporaryDir scratch_; // recordings and the Trash of the simulated run
    std::unique_ptr<LinuxFiles> files_;
    /// Real processes, only for the packaged program (its installer starts the installed copy).
    std::unique_ptr<Processes> bundleProcesses_;
    std::unique_ptr<SimFloatingPanels> simPanels_;
    std::unique_ptr<SimStatusBar> simStatusBar_;
    std::unique_ptr<SimTitledWindows> simWindows_;
    std::unique_ptr<SimWizardWindows> simWizardWindows_;
    std::unique_ptr<FloatingPanels> qtPanels_;
    std::unique_ptr<StatusBar> qtStatusBar_;
    std::unique_ptr<TitledWindows> qtWindows_;
    std::unique_ptr<WizardWindows> qtWizardWindows_;
};

} // namespace lq
