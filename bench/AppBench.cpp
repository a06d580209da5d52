// The explain shortcut as the user feels it: from the press of Command+2 on the simulated desktop
// (editor scenario, the development backend answering at once on loopback) to the first frame
// the real panel window paints with the answer's first chunk in it; and, in the same run, a bare
// LumenAPIClient sending the same captured selection, from the call to its first chunk. The ratio
// is what capture, placement, the flow and drawing add to the network's own first chunk.

#include "app/ShortcutAction.h"
#include "backend/BackendEndpoint.h"
#include "backend/DeviceIdentity.h"
#include "backend/LumenAPIClient.h"
#include "backend/SessionService.h"
#include "app/GlobalShortcutService.h"
#include "app/KeychainHelper.h"
#include "app/ShortcutManager.h"
#include "base/Scheduler.h"
#include "main/composition/SimComposition.h"
#include "net/HttpTransport.h"
#include "panel/ExplanationViewModel.h"
#include "panel/OverlayPanelManager.h"
#include "platform/MemoryKeychain.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/linux/qt/QtFloatingPanels.h"
#include "platform/sim/SimKeyboardEvents.h"
#include "shell/AppDelegate.h"
#include "ui/ViewHostWindow.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>

#include <QFile>

#include <chrono>

#include <unistd.h>

namespace lq {
namespace {

using Clock = std::chrono::steady_clock;

template<typename Predicate>
bool pumpUntil(Predicate done, std::chrono::seconds limit = std::chrono::seconds(20))
{
    const auto giveUp = Clock::now() + limit;
    while (!done() && Clock::now() < giveUp) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    return done();
}

/// Notes when the panel window has painted a frame while the card holds text: the window paints
/// while handling the update request (or an expose), so the stamp is taken after it handled it.
class PaintWatcher final : public QObject {
public:
    PaintWatcher(QWindow& window, ExplanationViewModel& model) : window_(window), model_(model)
    {
        window_.installEventFilter(this);
    }
    ~PaintWatcher() override { window_.removeEventFilter(this); }
    std::optional<Clock::time_point> paintedWithChunk;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const bool paints = event->type() == QEvent::UpdateRequest || event->type() == QEvent::Expose;
        if (watched != &window_ || !paints || paintedWithChunk || !hasChunk()) return false;
        window_.removeEventFilter(this);
        QCoreApplication::sendEvent(&window_, event); // the window paints now, without this filter
        paintedWithChunk = Clock::now();
        return true;
    }

private:
    bool hasChunk() const { return model_.state().isContent() && !model_.state().text.isEmpty(); }
    QWindow& window_;
    ExplanationViewModel& model_;
};

/// A backend client as the application wires one, and nothing else.
struct BareClient {
    QtScheduler& scheduler;
    MemoryKeychain keychain;
    KeychainHelper keychainHelper{keychain};
    MemoryUserDefaults defaults;
    DeviceIdentity identity{keychainHelper};
    BackendEndpoint endpoint{defaults};
    HttpTransport transport{scheduler};
    LumenAPIClient client{transport, identity, endpoint, scheduler, [] { return PreferencesSnapshot{}; }};

    BareClient(QtScheduler& s, const QString& baseUrl) : scheduler(s)
    {
        defaults.setString(BackendEndpoint::kBaseURLKey, baseUrl);
    }

    /// Seconds from the call to the first chunk of the answer to `context`.
    std::optional<double> firstChunk(const SelectionContext& context)
    {
        bool first = false, ended = false;
        const auto start = Clock::now();
        std::optional<Clock::time_point> firstAt;
        AnswerStream stream = client.streamExplanation(context, std::nullopt, false, false);
        stream.onEvents(
            [&](const QString&) {
                if (!first) firstAt = Clock::now();
                first = true;
            },
            [&](const std::optional<NetworkError>&) { ended = true; });
        pumpUntil([&] { return ended; });
        if (!firstAt) return std::nullopt;
        return std::chrono::duration<double>(*firstAt - start).count();
    }
};

/// The composition as a returning user's: without it every launch shows the install wizard,
/// which keeps the shortcut from opening a panel.
SimComposition& returningUser(SimComposition& sim)
{
    sim.markOnboardingCompleted();
    return sim;
}

/// One launch of the application on the simulated desktop, ready for the shortcut.
struct LaunchedApp {
    SimComposition sim;
    AppDelegate app;

    LaunchedApp(QtScheduler& scheduler, const SimComposition::Options& options)
        : sim(scheduler, options), app(returningUser(sim).environment())
    {
        app.applicationDidFinishLaunching();
    }
    ~LaunchedApp()
    {
        app.overlayManager()->closeAll(true);
        app.applicationWillTerminate();
        // The capture's background work ends by its deadlines before the desktop goes.
        const auto until = Clock::now() + std::chrono::milliseconds(2600);
        pumpUntil([&] { return Clock::now() >= until; });
    }
    bool ready()
    {
        const bool registered = pumpUntil([&] {
            const auto& explain = app.shortcutManager().explainShortcutService();
            return app.sessionService()->isReady() && explain && explain->isRegistered();
        });
        // The shortcut observation registers the shortcuts once more right after start-up.
        const auto settled = Clock::now() + std::chrono::milliseconds(300);
        pumpUntil([&] { return Clock::now() >= settled; });
        return registered;
    }
};

// Each run is a fresh launch: a first press, with no capture cache or connection of an earlier
// one to help it.
void BM_ExplainShortcutToFirstPaintedChunk(benchmark::State& state)
{
    QtScheduler scheduler;
    SimComposition::Options options;
    options.scenario = QStringLiteral("editor-article.json");
    options.windows = SimComposition::Windows::qt;
    options.backend.pieceGapMs = 0;
    const Shortcut explain = defaultShortcut(ShortcutAction::explainSelection);

    double appTotal = 0, bareTotal = 0;
    int runs = 0;
    for (auto _ : state) {
        LaunchedApp launched(scheduler, options);
        if (launched.sim.error() || !launched.ready()) {
            state.SkipWithError("the application did not become ready");
            break;
        }
        OverlayPanelManager& manager = *launched.app.overlayManager();
        const auto pressed = Clock::now();
        launched.sim.desktop().keyboardEvents().pressKey(explain.keyCode, EventFlags::maskCommand);
        if (!pumpUntil([&] { return manager.hasSessions(); })) {
            state.SkipWithError("no panel appeared");
            break;
        }
        const auto session = manager.session(manager.sessionOrder().back());
        OverlayPanelController& controller = OverlayPanelManager::controllerOf(*session);
        auto* panel = static_cast<QtFloatingPanel*>(controller.panel());
        PaintWatcher watcher(panel->window(), controller.viewModel());
        if (!pumpUntil([&] { return watcher.paintedWithChunk.has_value(); })) {
            state.SkipWithError("the panel never painted the first chunk");
            break;
        }
        const double appSeconds = std::chrono::duration<double>(*watcher.paintedWithChunk - pressed).count();
        pumpUntil([&] { return !controller.viewModel().isStreaming(); });
        const SelectionContext captured = session->selectionContext.value_or(SelectionContext{});

        // The same request from a client of its own, on a connection of its own.
        BareClient bare(scheduler, launched.sim.backend().baseUrl());
        const std::optional<double> bareSeconds = bare.firstChunk(captured);
        if (!bareSeconds) {
            state.SkipWithError("the bare client got no chunk");
            break;
        }
        state.SetIterationTime(appSeconds);
        appTotal += appSeconds;
        bareTotal += *bareSeconds;
        ++runs;
    }
    if (runs == 0) return;
    state.counters["app_first_frame_ms"] = appTotal / runs * 1e3;
    state.counters["bare_first_chunk_ms"] = bareTotal / runs * 1e3;
    state.counters["app/bare"] = appTotal / std::max(bareTotal, 1e-9);
}
BENCHMARK(BM_ExplainShortcutToFirstPaintedChunk)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

/// This process's resident size in megabytes (from /proc; 0 where there is none).
double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2) return 0;
    return fields[1].toDouble() * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Memory over a session of presses: each answer streams into a real panel window, which then
// closes, a second apart. What the panels' pictures and the caches keep must stay bounded: the
// resident size after 200 presses is compared with the size after the first 20, the warm-up
// (target: within 5 MB). Each launch is a returning user's: the install wizard would hold the shortcut up.
void BM_ResidentSizeOverTwoHundredPresses(benchmark::State& state)
{
    QtScheduler scheduler;
    SimComposition::Options options;
    options.scenario = QStringLiteral("editor-article.json");
    options.windows = SimComposition::Windows::qt;
    options.backend.pieceGapMs = 0;
    const Shortcut explain = defaultShortcut(ShortcutAction::explainSelection);
    for (auto _ : state) {
        LaunchedApp launched(scheduler, options);
        if (launched.sim.error() || !launched.ready()) {
            state.SkipWithError("the application did not become ready");
            break;
        }
        OverlayPanelManager& manager = *launched.app.overlayManager();
        double afterWarmUp = 0;
        for (int press = 1; press <= 200; ++press) {
            launched.sim.desktop().keyboardEvents().pressKey(explain.keyCode, EventFlags::maskCommand);
            if (!pumpUntil([&] { return manager.hasSessions(); })) {
                static std::string failure;
                failure = "no panel appeared at press " + std::to_string(press);
                state.SkipWithError(failure.c_str());
                return;
            }
            const auto session = manager.session(manager.sessionOrder().back());
            const ExplanationViewModel& model = OverlayPanelManager::controllerOf(*session).viewModel();
            pumpUntil([&] { return model.state().isContent() && !model.isStreaming(); });
            manager.closeAll(true);
            pumpUntil([&] { return !manager.hasSessions(); });
            // A user's presses come a moment apart (back to back, the third opened no panel here).
            const auto pause = Clock::now() + std::chrono::milliseconds(1000);
            pumpUntil([&] { return Clock::now() >= pause; });
            if (press == 20) afterWarmUp = residentMegabytes();
        }
        const double afterLast = residentMegabytes();
        state.counters["rss_after_20_MB"] = afterWarmUp;
        state.counters["rss_after_200_MB"] = afterLast;
        state.counters["growth_MB"] = afterLast - afterWarmUp;
    }
}
BENCHMARK(BM_ResidentSizeOverTwoHundredPresses)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
} // namespace lq

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
