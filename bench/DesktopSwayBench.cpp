// The explain shortcut on sway, timed from outside the program as a user meets it: `lumenquill`
// on Xwayland (a returning user, the development backend as its service) and presses of Super+2
// typed on the session's virtual keyboard into the GTK demo running as a native Wayland client,
// its text view's first lines selected. Printed: key -> request and key -> panel mapped (p50,
// p95) next to the peer, key -> sway's binding event as a plain IPC subscriber sees it (the
// compositor's own share), and the main thread's longest stall during the presses (its 10 ms
// tick, LQ_MAIN_THREAD_STALLS) next to its longest stall while idle for as long.
// Runs inside .ci/wayland-session (`./run bench desktop`), never in CI; LQ_DESKTOP_PRESSES=N
// shortens the series.

#include "DesktopBenchSupport.h"
#include "desktop/DesktopUserSession.h"

#include "platform/linux/atspi/AtspiAccessibility.h"
#include "platform/linux/wayland/SwayIpc.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QRegularExpression>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>

namespace lq {
namespace {

using deskbench::percentile;
using desktoptest::pollUntil;
using desktoptest::UserSession;
using desktoptest::XWindows;
using Clock = std::chrono::steady_clock;

std::atomic<bool> stopRequested{false};
constexpr int kPresses = 30;

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

class Bench {
public:
    bool start()
    {
        if (const QString failure = session.startServices(); !failure.isEmpty()) return fail(failure);
        if (const QString failure = session.launchLumenquill(QStringLiteral(LQ_LUMENQUILL)); !failure.isEmpty()) return fail(failure);
        return bindings.open(sway.socketPath(), {QStringLiteral("binding")}) || fail(QStringLiteral("no sway binding events"));
    }

    /// The GTK demo on Wayland, its text view clicked into and its first lines selected.
    bool prepareEditor()
    {
        QProcessEnvironment env;
        env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("0"));
        QProcess& gtk = session.start(QStringLiteral("gtk"), QStringLiteral("gtk3-widget-factory"), {}, env);
        session.useAccessibilityBus();
        AtspiAccessibility ax;
        const AXElement app = ax.applicationElement(std::int32_t(gtk.processId()));
        std::optional<AXElement> view;
        pollUntil([&] {
            std::vector<AXElement> queue{app};
            for (std::size_t i = 0; i < queue.size() && i < 3000 && !view; ++i) {
                if (ax.attribute(queue[i], u"AXRole").string() == QStringLiteral("AXTextArea")
                    && ax.attribute(queue[i], u"AXValue").string().value_or(QString()).startsWith(QStringLiteral("Lorem ipsum")))
                    view = queue[i];
                for (auto& child : ax.attribute(queue[i], u"AXChildren").elements().value_or(std::vector<AXElement>{}))
                    queue.push_back(child);
            }
            return view.has_value();
        }, 30, 200);
        if (!view) return fail(QStringLiteral("no text view in the GTK demo"));
        // Tiled alone on the screen at its corner: the view's place in its window is near its place on screen.
        const QPointF at = ax.attribute(*view, u"AXPosition").point().value_or(QPointF());
        const QSizeF size = ax.attribute(*view, u"AXSize").size().value_or(QSizeF());
        input(QStringLiteral("move %1 %2").arg(int(at.x() + size.width() / 2)).arg(int(at.y() + size.height() / 2)));
        input(QStringLiteral("click"));
        input(QStringLiteral("key ctrl+Home shift+Down shift+Down"));
        return pollUntil([&] { return ax.attribute(*view, u"AXSelectedText").string().value_or(QString()).size() > 10; }, 10, 100)
            || fail(QStringLiteral("no selection in the GTK text view"));
    }

    void series(int presses)
    {
        // The baseline: the program's stalls while idle, for as long as the presses will take.
        takeLongestStall();
        deskbench::pump(presses * 1500);
        const double idleStall = takeLongestStall();

        std::vector<double> toBinding, toRequest, toPanel;
        double stall = 0;
        for (int i = 0; i < presses && !stopRequested; ++i) {
            const int before = explainRequests();
            bindingAt.reset();
            const auto key = Clock::now();
            input(QStringLiteral("key super+2"));
            // The loop runs meanwhile: sway's binding event is read as it comes. The card maps with
            // the fast selection, before the request goes out: both are watched together.
            const auto [requestAt, panelAt] = deskbench::firstTimes(
                key, [&] { return explainRequests() > before; },
                [&] { return !x.windowsOf(session.lumenquillPid(), true).empty(); }, 15);
            if (!requestAt) {
                std::printf("  press %d: no request within 15 s\n", i + 1);
                continue;
            }
            toRequest.push_back(*requestAt);
            if (panelAt) toPanel.push_back(*panelAt);
            if (bindingAt) toBinding.push_back(seconds(*bindingAt - key));
            session.backend().waitFor([&](const auto& requests) { return requests.last().replyComplete; }, 15000);
            closePanel();
            stall = std::max(stall, takeLongestStall());
        }
        std::printf("sway, GTK text view (native Wayland): %zu presses\n", toRequest.size());
        std::printf("  key -> request:        p50 %.3f s  p95 %.3f s\n", percentile(toRequest, 0.5), percentile(toRequest, 0.95));
        std::printf("  key -> panel mapped:   p50 %.3f s  p95 %.3f s\n", percentile(toPanel, 0.5), percentile(toPanel, 0.95));
        const double binding = percentile(toBinding, 0.5);
        std::printf("  peer: key -> sway's binding event to a plain subscriber: p50 %.4f s (request / binding: %.0f)\n", binding,
                    binding > 0 ? percentile(toRequest, 0.5) / binding : 0.0);
        std::printf("  main thread's longest stall: %.1f ms during the presses, %.1f ms idle for as long (ratio %.1f)\n",
                    stall * 1000, idleStall * 1000, idleStall > 0 ? stall / idleStall : 0.0);
        std::fflush(stdout);
    }

private:
    void closePanel()
    {
        for (unsigned long panel : x.windowsOf(session.lumenquillPid(), true)) {
            const QRect card = x.inputBounds(panel);
            if (card.isEmpty()) continue;
            const QString info = QString::fromUtf8(runTool("xwininfo", {QStringLiteral("-id"), QString::number(panel)}));
            static const QRegularExpression corner(QStringLiteral("Absolute upper-left X:\\s+(\\d+)\\s+Absolute upper-left Y:\\s+(\\d+)"));
            const auto m = corner.match(info);
            input(QStringLiteral("move %1 %2").arg(m.captured(1).toInt() + card.center().x()).arg(m.captured(2).toInt() + card.center().y()));
            deskbench::pump(300); // the pointer's arrival seen before the key
            break;
        }
        input(QStringLiteral("key Escape"));
        pollUntil([&] { return x.windowsOf(session.lumenquillPid(), true).empty(); }, 5, 20);
    }

    static QByteArray runTool(const char* program, const QStringList& arguments)
    {
        QProcess process;
        process.start(QString::fromLatin1(program), arguments);
        process.waitForFinished(10000);
        return process.readAllStandardOutput();
    }
    void input(const QString& command) { runTool(qgetenv("LQ_WAYLAND_INPUT_TOOL").constData(), command.split(QLatin1Char(' '))); }

    int explainRequests()
    {
        int n = 0;
        for (const auto& request : session.backend().requests())
            if (request.path.startsWith("/api/explain")) ++n;
        return n;
    }

    double takeLongestStall()
    {
        const QString log = session.log(QStringLiteral("lumenquill"));
        double longest = 0;
        static const QRegularExpression stall(QStringLiteral("main thread stall: (\\d+) ms"));
        for (auto it = stall.globalMatch(log, stallLogOffset); it.hasNext();)
            longest = std::max(longest, it.next().captured(1).toDouble() / 1000.0);
        stallLogOffset = log.size();
        return longest;
    }

    bool fail(const QString& why)
    {
        std::fprintf(stderr, "bench_desktop_sway: %s\n", qPrintable(why));
        return false;
    }

    UserSession session;
    XWindows x;
    SwayIpc sway{qEnvironmentVariable("SWAYSOCK")};
    std::optional<Clock::time_point> bindingAt;
    SwayEventStream bindings{[this](std::uint32_t, const QJsonDocument&) {
                                 if (!bindingAt) bindingAt = Clock::now();
                             },
                             {}};
    qsizetype stallLogOffset = 0;
};

} // namespace
} // namespace lq

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (qEnvironmentVariableIsEmpty("SWAYSOCK")) {
        std::fprintf(stderr, "bench_desktop_sway: runs inside .ci/wayland-session\n");
        return 1;
    }
    qputenv("LQ_MAIN_THREAD_STALLS", "1"); // the program logs its main thread's stalls
    for (int signal : {SIGTERM, SIGINT}) std::signal(signal, [](int) { lq::stopRequested = true; });
    lq::Bench bench;
    if (!bench.start() || !bench.prepareEditor()) return 1;
    const int presses = qEnvironmentVariableIntValue("LQ_DESKTOP_PRESSES");
    bench.series(presses > 0 ? presses : lq::kPresses);
    return 0;
}
