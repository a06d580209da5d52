// lumenquill: the application. On the user's X11 desktop (--desktop=x11, the default) it runs
// every facility of the real desktop; on the simulated desktop (--desktop=sim) it runs a
// scenario's applications with a development backend on loopback, user defaults and keychain in
// memory (so every launch there is a first launch, with the install wizard), and real panels and
// tray icon when there is a display. --demo scripts one explain request end to end there, as a
// returning user, and exits. A second launch hands over to the running one; a successor (a
// restart, the installed copy) first waits for the process it replaces to end.

#include "base/Main.h"
#include "base/Scheduler.h"
#include "base/Task.h"
#include "main/composition/DemoScript.h"
#include "main/composition/Handover.h"
#include "main/composition/LaunchOptions.h"
#include "main/composition/SimComposition.h"
#include "main/composition/X11Composition.h"
#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/freedesktop/LinuxProcesses.h"
#include "platform/linux/freedesktop/LocalSingleInstance.h"
#include "platform/sim/SimSingleInstance.h"
#include "shell/AppDelegate.h"
#include "ui/AppArtwork.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QPixmap>
#include <QEventLoop>
#include <QTextStream>
#include <QTimer>

#include <QSocketNotifier>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <sys/socket.h>
#include <unistd.h>

using namespace lq;

namespace {

/// How long the application may take to end once its X server has gone.
constexpr std::chrono::seconds kServerGoneGrace{5};

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

void complain(const QString& message)
{
    std::fprintf(stderr, "lumenquill: %s\n", qPrintable(message));
}

int gSignalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(gSignalPipe[1], &byte, 1);
}

/// SIGTERM and SIGINT end the main loop like the Quit item, so the delegate stops its shortcut
/// services and the single instance's socket is removed. The handler only writes to a pipe.
void quitOnTerminationSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char byte = 0;
        [[maybe_unused]] const auto read = ::read(gSignalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

QIcon programIcon()
{
    QIcon icon;
    for (const int pixels : {16, 22, 24, 32, 48, 64, 128, 256}) icon.addPixmap(QPixmap::fromImage(ui::AppArtwork::applicationIcon(pixels)));
    return icon;
}

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

/// Claims the single instance once the predecessor named by --successor-of has ended (or after
/// its wait ran out), running the main loop meanwhile.
SingleInstance::Claim claimInstance(Scheduler& scheduler, SingleInstance& instance, const QStringList& arguments,
                                    const LaunchOptions& options)
{
    const LinuxProcesses processes;
    std::optional<SingleInstance::Claim> claim;
    QEventLoop waiting;
    detach([&]() -> Task<> {
        const Task<SingleInstance::Claim> claiming =
            claimAfterPredecessor(scheduler, processes, instance, arguments, options.successorOf);
        claim = co_await claiming;
        waiting.quit();
    });
    if (!claim) waiting.exec();
    return *claim;
}

/// Claims the single instance; false when a running instance took the launch over (this process
/// then only ends).
bool claimedOrHandedOver(Scheduler& scheduler, SingleInstance& instance, const QStringList& arguments,
                         const LaunchOptions& options)
{
    switch (claimInstance(scheduler, instance, arguments, options)) {
    case SingleInstance::Claim::handedOver:
        out() << "Lumenquill is already running: it opens its settings." << Qt::endl;
        return false;
    case SingleInstance::Claim::unavailable:
        complain(QStringLiteral("running without the single-instance check: ") + instance.failureReason());
        return true;
    case SingleInstance::Claim::primary: return true;
    }
    return true;
}

/// --trigger: hands the launch to the running instance and ends; with none running nothing else
/// happens (no instance is started in its place).
int handTriggerOver(int argc, char** argv, const QStringList& arguments)
{
    QCoreApplication application(argc, argv);
    LocalSingleInstance instance(X11Composition::kApplicationId);
    if (instance.handOverToRunning(arguments)) return 0;
    complain(instance.failureReason() + QStringLiteral(": start Lumenquill first, then run this command again"));
    return 2;
}

/// A diagnostic of the desktop benchmarks, on only with LQ_MAIN_THREAD_STALLS set: a 10 ms tick
/// on the main thread whose longest gap beyond 50 ms is written to standard error as
/// "main thread stall: N ms" (the gap minus the tick), so a bench can see the loop's stalls.
void watchMainThreadStalls(QObject& owner)
{
    if (!qEnvironmentVariableIsSet("LQ_MAIN_THREAD_STALLS")) return;
    auto* tick = new QTimer(&owner);
    auto* since = new QElapsedTimer;
    since->start();
    QObject::connect(tick, &QTimer::timeout, &owner, [since] {
        const qint64 gap = since->restart() - 10;
        if (gap > 50) std::fprintf(stderr, "main thread stall: %lld ms\n", static_cast<long long>(gap));
    });
    QObject::connect(&owner, &QObject::destroyed, [since] { delete since; });
    tick->start(10);
}

/// Runs the delegate until the application quits; the demo's status when it ran one.
int runApplication(QApplication& application, SingleInstance& instance, AppEnvironment environment,
                   SimComposition* sim, const LaunchOptions& options)
{
    environment.terminate = [] { QCoreApplication::quit(); };
    AppDelegate delegate(std::move(environment));
    reopenOnHandover(instance, delegate);

    int status = 0;
    watchMainThreadStalls(application);
    Main::post([&] {
        delegate.applicationDidFinishLaunching();
        if (!options.demo || !sim) return;
        detach([&]() -> Task<> {
            DemoSettings settings;
            settings.snapshotDirectory = options.snapshotDirectory;
            const Task<int> script = runDemoScript(*sim, delegate, settings, out());
            status = co_await script;
            QCoreApplication::quit();
        });
    });
    application.exec();
    instance.onHandover = nullptr;
    delegate.applicationWillTerminate();
    QCoreApplication::processEvents();
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const auto parsed = parseLaunchOptions(arguments);
    if (const auto* error = std::get_if<LaunchOptionsError>(&parsed)) {
        complain(error->message + QStringLiteral(" (see --help)"));
        return 2;
    }
    LaunchOptions options = std::get<LaunchOptions>(parsed);
    if (options.help) {
        std::fputs(qPrintable(launchHelpText()), stdout);
        return 0;
    }
    if (options.version) {
        std::fputs(qPrintable(launchVersionText()), stdout);
        return 0;
    }
    if (const auto error = prepareSnapshotDirectory(options)) {
        complain(error->message);
        return 2;
    }

    if (options.trigger) return handTriggerOver(argc, argv, arguments);

    const bool onSim = options.desktop == LaunchOptions::Desktop::sim;
    if (onSim) {
        // Without a display the panels and the tray are drawn offscreen.
        if (!hasDisplay() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    } else {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            complain(QStringLiteral("--desktop=x11 needs an X11 display, and DISPLAY is not set"));
            return 1;
        }
        // Keys, selections and windows of the real desktop are the X server's, whatever the shell says.
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    QApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lumenquill"));
    // Every window of ours (the wizard, settings, notices, alerts) carries the program's icon in
    // the taskbar and the window switcher; the desktop entry's name ties the windows to it.
    QApplication::setWindowIcon(programIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("lumenquill"));
    QApplication::setQuitOnLastWindowClosed(false);
    quitOnTerminationSignals();

    QtScheduler scheduler;
    if (onSim) {
        SimComposition::Options simOptions;
        simOptions.scenario = options.scenario;
        simOptions.windows = SimComposition::Windows::qt;
        if (options.demo) {
            simOptions.backend.pieceSize = kDemoPieceSize;
            simOptions.backend.pieceGapMs = kDemoPieceGapMs;
        }
        SimComposition composition(scheduler, simOptions);
        if (composition.error()) {
            complain(*composition.error());
            return 1;
        }
        // The demo is a returning user's launch: no install wizard, no welcome notice.
        if (options.demo) composition.markOnboardingCompleted();
        // The packaged program installs itself into the user's real files, so it is one instance
        // per user like the real application: a second start hands over before any install step.
        std::unique_ptr<SingleInstance> instance;
        if (composition.isPackaged()) instance = std::make_unique<LocalSingleInstance>(X11Composition::kApplicationId);
        else instance = std::make_unique<SimSingleInstance>(composition.instances());
        if (!claimedOrHandedOver(scheduler, *instance, arguments, options)) return 0;
        if (options.demo)
            out() << "Lumenquill demo on the simulated desktop (scenario " << options.scenario << "), backend at "
                  << composition.backend().baseUrl() << ", snapshots in " << options.snapshotDirectory << Qt::endl;
        return runApplication(application, *instance, composition.environment(), &composition, options);
    }

    // Without its X server the application has nothing left to do: it quits once, through its
    // loop (or Qt's own exit, whichever comes first). Teardown may wait on work that never ends
    // without the server, such as a keyring prompt shown on it: after a grace period the process
    // ends without waiting.
    onX11ServerGone([] {
        Main::post([] { QCoreApplication::quit(); });
        std::thread([] {
            std::this_thread::sleep_for(kServerGoneGrace);
            std::_Exit(1);
        }).detach();
    });
    LocalSingleInstance instance(X11Composition::kApplicationId);
    if (!claimedOrHandedOver(scheduler, instance, arguments, options)) return 0;
    X11Composition composition(scheduler);
    return runApplication(application, instance, composition.environment(), nullptr, options);
}
