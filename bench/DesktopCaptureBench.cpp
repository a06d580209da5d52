// The explain shortcut on the real desktop, timed from outside the program as a user meets it:
// `lumenquill --desktop=x11` (a returning user, the development backend as its service) and
// presses of Super+2 typed through XTEST on a GTK text view with a selection (50), on a Qt editor
// with a selection (FeatherPad, Qt 5; 50) and on a Chromium page with a selection (20); then the
// GTK and Chromium series while another accessible application is stopped (SIGSTOP). Printed per
// series: the fast selection read's hit rate within its 0.8 s wall and its duration (p50, p95),
// key → request and key → panel mapped (p50, p95; also for the presses that found no
// task of an earlier press to reuse), and the main thread's stalls as the program's own 10 ms
// tick logs them (LQ_MAIN_THREAD_STALLS), next to the GTK demo's answer to _NET_WM_PING.
// Runs inside .ci/desktop-session (`./run bench desktop`), never in CI; LQ_DESKTOP_PRESSES=N
// shortens the series, LQ_DESKTOP_FRESH=1 spaces the presses so that each one is fresh, and
// LQ_DESKTOP_SERIES=gtk,qt,chromium,stopped,memory runs only the series named (all by default).
// The memory series: 200 presses on the GTK text view, the program's resident size after press 20
// (the warm-up: caches and pools at their working size) and after press 200.

#include "DesktopBenchSupport.h"
#include "desktop/DesktopUserSession.h"

#include "platform/linux/atspi/AtspiAccessibility.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <map>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include <signal.h>

namespace lq {
namespace {

using deskbench::percentile;
using desktoptest::pollUntil;
using desktoptest::UserSession;
using desktoptest::XWindows;
using Clock = std::chrono::steady_clock;

// Set by SIGTERM/SIGINT: the presses stop and the session's programs are ended in order.
std::atomic<bool> stopRequested{false};

constexpr int kGtkPresses = 50;
constexpr int kQtPresses = 50;
constexpr int kChromiumPresses = 20;
constexpr int kMemoryWarmUpPresses = 20;
constexpr int kMemoryPresses = 200;

/// The resident size of `pid` in megabytes (VmRSS), 0 when it cannot be read.
double residentMegabytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
    return 0;
}

// LQ_DESKTOP_PRESSES=N runs N presses per series instead (a quick look while measuring a change).
int pressesOr(int standard)
{
    bool ok = false;
    const int wanted = qEnvironmentVariableIntValue("LQ_DESKTOP_PRESSES", &ok);
    return ok && wanted > 0 ? wanted : standard;
}
constexpr double kFastReadWallMs = 800;
// Tasks of a press are reused by the presses of the next 10 s.
constexpr double kTaskReuseSeconds = 10.0;
// LQ_DESKTOP_FRESH=1 makes every press a fresh one: each waits until the tasks and caches of the
// press before it (they live 10 s from when they finished) have expired.
constexpr double kFreshPressWait = kTaskReuseSeconds + 1.0;
bool freshPressesOnly() { return qEnvironmentVariableIntValue("LQ_DESKTOP_FRESH") == 1; }

// Whether LQ_DESKTOP_SERIES (a comma-separated list of gtk, qt, chromium, stopped) names `series`.
bool seriesWanted(const char* series)
{
    const QString wanted = qEnvironmentVariable("LQ_DESKTOP_SERIES");
    return wanted.isEmpty() || wanted.split(QLatin1Char(',')).contains(QLatin1String(series));
}

// GTK applications join the accessibility bus with their bridge module.
QProcessEnvironment gtkEnvironment()
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("GTK_MODULES"), QStringLiteral("gail:atk-bridge"));
    env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("0"));
    return env;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Pings a window every 25 ms from a thread of its own and keeps the longest answer (pings that
// found no window to answer them are left out).
class Pinger {
public:
    Pinger()
        : thread_([this] {
              XWindows x;
              while (!stop_) {
                  if (const unsigned long window = window_.load()) {
                      if (const auto answer = x.ping(window, 5.0)) {
                          double longest = longest_.load();
                          while (*answer > longest && !longest_.compare_exchange_weak(longest, *answer)) {}
                      }
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(25));
              }
          })
    {
    }
    ~Pinger()
    {
        stop_ = true;
        thread_.join();
    }
    void aimAt(unsigned long window) { window_ = window; }
    double longest() const { return longest_.load(); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<unsigned long> window_{0};
    std::atomic<double> longest_{0};
    std::thread thread_;
};

struct Press {
    double stall = 0; ///< the main thread's longest answer to a ping during the press
    bool fastRead = false;
    /// The request carried exactly the text the series selected (when the series knows it).
    bool exact = false;
    bool fresh = false;
    double toRequest = 0;
    double toPanel = 0;
    /// The capture's stage durations as the request carries them ("selectionReadMs", ...).
    std::map<QString, double> stagesMs;
};

class Bench {
public:
    bool startServices()
    {
        if (const QString failure = session.startServices(); !failure.isEmpty()) return fail(failure);
        return true;
    }

    bool launch()
    {
        // LQ_LUMENQUILL_PROGRAM measures another build of the program (an earlier one, say).
        const QString program = qEnvironmentVariable("LQ_LUMENQUILL_PROGRAM", QStringLiteral(LQ_LUMENQUILL));
        if (const QString failure = session.launchLumenquill(program); !failure.isEmpty())
            return fail(failure);
        return true;
    }

    /// The GTK demo's text view, clicked into, its first lines selected with the keyboard.
    bool prepareGtk()
    {
        gtk = &session.start(QStringLiteral("gtk"), QStringLiteral("gtk3-widget-factory"), {}, gtkEnvironment());
        if (!pollUntil([&] { return !x.windowsOf(gtk->processId(), true).empty(); }, 30, 100)) return fail(u"no GTK window");
        gtkWindow = x.windowsOf(gtk->processId(), true).front();
        session.useAccessibilityBus();
        AtspiAccessibility ax;
        const AXElement app = ax.applicationElement(std::int32_t(gtk->processId()));
        std::optional<AXElement> view;
        pollUntil([&] {
            view = findTextView(ax, app);
            return view.has_value();
        }, 30, 200);
        if (!view) return fail(u"no text view in the GTK demo");
        const QPointF at = ax.attribute(*view, u"AXPosition").point().value_or(QPointF());
        const QSizeF size = ax.attribute(*view, u"AXSize").size().value_or(QSizeF());
        gtkTextPoint = QPoint(int(at.x() + size.width() / 2), int(at.y() + 20));
        selectInGtk();
        return pollUntil([&] { return ax.attribute(*view, u"AXSelectedText").string().value_or(QString()).size() > 10; }, 10, 100)
            || fail(u"no selection in the GTK text view");
    }

    /// Selects the text view's first lines again (a selection elsewhere, in the browser, ends it).
    void selectInGtk() { selectFirstLines(gtkWindow, gtkTextPoint); }

    /// FeatherPad (Qt 5, its accessibility switched on) with a file open, its first lines selected.
    bool prepareQt()
    {
        QString text;
        for (int i = 0; i < 60; ++i)
            text += QStringLiteral("Line %1 of the notes: rivers run to the sea, yet the sea is not full.\n").arg(i);
        QFile notes(session.path(QStringLiteral("notes.txt")));
        if (!notes.open(QIODevice::WriteOnly)) return fail(u"cannot write the notes");
        notes.write(text.toUtf8());
        notes.close();
        QProcessEnvironment env;
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        qt = &session.start(QStringLiteral("featherpad"), QStringLiteral("featherpad"),
                            {QStringLiteral("--standalone"), notes.fileName()}, env);
        if (!pollUntil([&] { return !x.windowsOf(qt->processId(), true).empty(); }, 30, 100)) return fail(u"no FeatherPad window");
        qtWindow = x.windowsOf(qt->processId(), true).front();
        AtspiAccessibility ax;
        const AXElement app = ax.applicationElement(std::int32_t(qt->processId()));
        std::optional<AXElement> area;
        pollUntil([&] {
            area = findTextArea(ax, app, QStringLiteral("Line 0 of the notes"));
            return area.has_value();
        }, 30, 200);
        if (!area) return fail(u"no text area in FeatherPad");
        const QPointF at = ax.attribute(*area, u"AXPosition").point().value_or(QPointF());
        const QSizeF size = ax.attribute(*area, u"AXSize").size().value_or(QSizeF());
        qtTextPoint = QPoint(int(at.x() + size.width() / 2), int(at.y() + 20));
        selectFirstLines(qtWindow, qtTextPoint);
        return pollUntil([&] { return ax.attribute(*area, u"AXSelectedText").string().value_or(QString()).size() > 10; }, 10, 100)
            || fail(u"no selection in FeatherPad");
    }

    /// Clicks into the text at `point` and selects its first lines with the keyboard.
    void selectFirstLines(unsigned long window, QPoint point)
    {
        activate(window);
        tool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()), QStringLiteral("click"),
              QStringLiteral("1")});
        tool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+Home"), QStringLiteral("shift+Down"),
              QStringLiteral("shift+Down")});
    }

    /// The first paragraph of the Chromium page, the one a triple-click selects.
    static QString chromiumParagraph()
    {
        QString paragraph;
        for (int i = 0; i < 4; ++i) paragraph += QStringLiteral("Rivers run to the sea, yet the sea is not full. ");
        return paragraph.trimmed();
    }

    /// A page in Chromium (started with a debugging port), its first paragraph selected.
    bool prepareChromium()
    {
        QString article = QStringLiteral("<!doctype html><title>Rivers</title><body style='margin:40px'><p style='font-size:32px'>");
        article += chromiumParagraph() + QStringLiteral("</p>");
        for (int i = 0; i < 200; ++i)
            article += QStringLiteral("<p>Paragraph %1 tells of the water's long way home, of banks and bends and stones.</p>").arg(i);
        QFile page(session.path(QStringLiteral("rivers.html")));
        if (!page.open(QIODevice::WriteOnly)) return fail(u"cannot write the page");
        page.write(article.toUtf8());
        page.close();
        chromium = &session.start(QStringLiteral("chromium"), QStringLiteral("chromium"),
                                  {QStringLiteral("--no-sandbox"), QStringLiteral("--no-first-run"),
                                   QStringLiteral("--remote-debugging-port=0"),
                                   QStringLiteral("--user-data-dir=") + session.path(QStringLiteral("chromium-profile")),
                                   QStringLiteral("--window-position=0,0"), QStringLiteral("--window-size=1000,700"),
                                   QUrl::fromLocalFile(page.fileName()).toString()});
        if (!pollUntil([&] { return !tool({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Rivers")}).isEmpty(); },
                       30, 200))
            return fail(u"the page never showed");
        chromiumWindow = x.windowsOf(chromium->processId(), true).front();
        activate(chromiumWindow);
        tool({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(chromiumWindow), QStringLiteral("300"),
              QStringLiteral("260"), QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("3"), QStringLiteral("1")});
        return true;
    }

    /// Another accessible application in front of part of the screen, then stopped.
    bool stopAnotherApplication()
    {
        stopped = &session.start(QStringLiteral("stopped"), QStringLiteral("gtk3-demo"), {}, gtkEnvironment());
        if (!pollUntil([&] { return !x.windowsOf(stopped->processId(), true).empty(); }, 30, 100)) return fail(u"no gtk3-demo window");
        std::this_thread::sleep_for(std::chrono::seconds(2)); // its accessibility registered
        return ::kill(pid_t(stopped->processId()), SIGSTOP) == 0 || fail(u"SIGSTOP failed");
    }
    void continueStopped()
    {
        if (stopped) ::kill(pid_t(stopped->processId()), SIGCONT);
    }

    void series(const char* name, unsigned long target, int presses, const QString& selected = {})
    {
        std::vector<Press> results;
        int failuresInARow = 0;
        for (int i = 0; i < presses && !stopRequested; ++i) {
            if (freshPressesOnly() && lastPressEnd)
                pollUntil([&] { return stopRequested || seconds(Clock::now() - *lastPressEnd) >= kFreshPressWait; },
                          kFreshPressWait + 1, 50);
            auto press = pressOnce(target, selected);
            lastPressEnd = Clock::now();
            if (!press) {
                std::printf("  press %d: %s\n", i + 1, qPrintable(lastFailure));
                // A program that no longer answers is not measured further.
                if (++failuresInARow == 3) break;
                continue;
            }
            failuresInARow = 0;
            press->stall = takeLongestStall();
            results.push_back(*press);
        }
        // The peer: the same ping answered by the GTK demo's main loop over a short while.
        double gtkLongest = 0;
        if (gtk && gtk->state() == QProcess::Running) {
            Pinger peer;
            peer.aimAt(gtkWindow);
            std::this_thread::sleep_for(std::chrono::seconds(2));
            gtkLongest = peer.longest();
        }
        report(name, results, gtkLongest, !selected.isEmpty());
    }

    /// Presses on the GTK text view, the resident size after the warm-up and after the last.
    void memorySeries()
    {
        double warm = 0;
        int done = 0;
        int failuresInARow = 0;
        for (int i = 0; i < kMemoryPresses && !stopRequested; ++i) {
            if (!pressOnce(gtkWindow, {})) {
                std::printf("  press %d: %s\n", i + 1, qPrintable(lastFailure));
                if (++failuresInARow == 3) break;
                continue;
            }
            failuresInARow = 0;
            if (++done == kMemoryWarmUpPresses) warm = residentMegabytes(session.lumenquillPid());
        }
        const double last = residentMegabytes(session.lumenquillPid());
        std::printf("== resident size over %d presses on the GTK text view\n", done);
        std::printf("  after press %d: %.1f MB, after press %d: %.1f MB, growth %.1f MB (goal: within 5 MB)\n",
                    kMemoryWarmUpPresses, warm, done, last, last - warm);
    }

    unsigned long gtkWindow = 0;
    unsigned long qtWindow = 0;
    unsigned long chromiumWindow = 0;
    QPoint gtkTextPoint;
    QPoint qtTextPoint;

private:
    static std::optional<AXElement> findTextView(AtspiAccessibility& ax, const AXElement& app)
    {
        return findTextArea(ax, app, QStringLiteral("Lorem ipsum"));
    }
    static std::optional<AXElement> findTextArea(AtspiAccessibility& ax, const AXElement& app, const QString& start)
    {
        std::vector<AXElement> queue{app};
        for (std::size_t i = 0; i < queue.size() && i < 3000; ++i) {
            const AXElement e = queue[i];
            if (ax.attribute(e, u"AXRole").string() == QStringLiteral("AXTextArea")
                && ax.attribute(e, u"AXValue").string().value_or(QString()).startsWith(start))
                return e;
            for (auto& child : ax.attribute(e, u"AXChildren").elements().value_or(std::vector<AXElement>{})) queue.push_back(child);
        }
        return std::nullopt;
    }

    QString tool(const QStringList& arguments)
    {
        QProcess process;
        process.setProcessEnvironment(session.environment());
        process.start(QStringLiteral("xdotool"), arguments);
        process.waitForFinished(10000);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }
    void activate(unsigned long window)
    {
        tool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window)});
    }
    bool fail(QStringView why)
    {
        lastFailure = why.toString();
        std::fprintf(stderr, "bench_desktop_capture: %s\n", qPrintable(lastFailure));
        return false;
    }

    int explainRequests()
    {
        int n = 0;
        for (const auto& request : session.backend().requests())
            if (request.path.startsWith("/api/explain")) ++n;
        return n;
    }

    // The longest main-thread stall the program logged since the last call (its stall watch).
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

    std::optional<Press> pressOnce(unsigned long target, const QString& selected)
    {
        activate(target);
        const int before = explainRequests();
        const auto key = Clock::now();
        x.typeShortcut("Super_L", "2");
        const bool requested = session.backend().waitFor(
            [&](const QList<devbackend::DevBackendRequest>& requests) {
                return std::count_if(requests.begin(), requests.end(), [](const auto& r) { return r.path.startsWith("/api/explain"); })
                    > before;
            },
            15000);
        if (!requested) {
            fail(u"no request within 15 s");
            return std::nullopt;
        }
        Press press;
        press.toRequest = seconds(Clock::now() - key);
        std::vector<unsigned long> panels;
        pollUntil([&] {
            panels = x.windowsOf(session.lumenquillPid(), true);
            return !panels.empty();
        }, 10, 2);
        press.toPanel = panels.empty() ? 10.0 : seconds(Clock::now() - key);
        press.fresh = !lastFresh || seconds(key - *lastFresh) >= kTaskReuseSeconds;
        if (press.fresh) lastFresh = key;

        // The answer arrives; then the panel has the keyboard and Escape closes it.
        session.backend().waitFor(
            [&](const QList<devbackend::DevBackendRequest>& requests) {
                int seen = 0;
                for (const auto& r : requests)
                    if (r.path.startsWith("/api/explain") && ++seen == before + 1) return r.replyComplete;
                return false;
            },
            15000);
        const QJsonObject stages = stageDurations(before);
        press.fastRead = fastReadHit(before, stages);
        press.exact = !selected.isEmpty() && selectionSent(before).trimmed() == selected;
        for (auto it = stages.begin(); it != stages.end(); ++it) press.stagesMs[it.key()] = it.value().toDouble();
        pollUntil([&] { return std::find(panels.begin(), panels.end(), x.activeWindow()) != panels.end(); }, 3, 10);
        x.typeShortcut("", "Escape");
        pollUntil([&] { return x.windowsOf(session.lumenquillPid(), true).empty(); }, 5, 20);
        return press;
    }

    // The stage durations the request of press `index` carries.
    QJsonObject stageDurations(int index)
    {
        int seen = 0;
        for (const auto& request : session.backend().requests()) {
            if (!request.path.startsWith("/api/explain") || seen++ != index) continue;
            return request.json().value(QStringLiteral("contextSnapshot")).toObject()
                .value(QStringLiteral("diagnostics")).toObject()
                .value(QStringLiteral("tierDurationsMs")).toObject();
        }
        return {};
    }

    // The selection the request of press `index` carries.
    QString selectionSent(int index)
    {
        int seen = 0;
        for (const auto& request : session.backend().requests())
            if (request.path.startsWith("/api/explain") && seen++ == index)
                return request.json().value(QStringLiteral("selection")).toString();
        return {};
    }

    // The selection came through the accessibility read within the 0.8 s wall.
    bool fastReadHit(int index, const QJsonObject& stages)
    {
        int seen = 0;
        for (const auto& request : session.backend().requests()) {
            if (!request.path.startsWith("/api/explain") || seen++ != index) continue;
            const double readMs = stages.value(QStringLiteral("selectionReadMs")).toDouble(1e9);
            return request.json().value(QStringLiteral("context")).toString().contains(QStringLiteral("source=ax_selection"))
                && readMs <= kFastReadWallMs;
        }
        return false;
    }

    static void report(const char* name, const std::vector<Press>& presses, double gtkLongest, bool selectionKnown)
    {
        std::vector<double> request, panel, freshRequest, freshPanel, stalls, fastReads;
        int hits = 0;
        int exact = 0;
        for (const auto& p : presses) {
            hits += p.fastRead;
            exact += p.exact;
            if (const auto read = p.stagesMs.find(QStringLiteral("selectionReadMs")); read != p.stagesMs.end())
                fastReads.push_back(read->second);
            request.push_back(p.toRequest);
            panel.push_back(p.toPanel);
            stalls.push_back(p.stall);
            if (p.fresh) {
                freshRequest.push_back(p.toRequest);
                freshPanel.push_back(p.toPanel);
            }
        }
        const double n = std::max<double>(1, double(presses.size()));
        std::printf("%s: %zu presses\n", name, presses.size());
        std::printf("  fast read within 0.8 s: %d of %zu (%.0f%%); its duration p50 %.0f ms  p95 %.0f ms\n", hits,
                    presses.size(), 100.0 * hits / n, percentile(fastReads, 0.5), percentile(fastReads, 0.95));
        if (selectionKnown)
            std::printf("  exact selection sent: %d of %zu (%.0f%%)\n", exact, presses.size(), 100.0 * exact / n);
        std::printf("  key -> request:      p50 %.3f s  p95 %.3f s   (fresh presses, %zu: p50 %.3f s  p95 %.3f s)\n",
                    percentile(request, 0.5), percentile(request, 0.95), freshRequest.size(), percentile(freshRequest, 0.5),
                    percentile(freshRequest, 0.95));
        std::printf("  key -> panel mapped: p50 %.3f s  p95 %.3f s   (fresh presses: p50 %.3f s  p95 %.3f s)\n",
                    percentile(panel, 0.5), percentile(panel, 0.95), percentile(freshPanel, 0.5), percentile(freshPanel, 0.95));
        std::map<QString, std::vector<double>> freshStages;
        for (const auto& p : presses)
            if (p.fresh)
                for (const auto& [stage, ms] : p.stagesMs) freshStages[stage].push_back(ms);
        if (!freshStages.empty()) {
            std::printf("  fresh presses' stages (p50 / p95 ms):");
            for (const auto& [stage, values] : freshStages)
                std::printf(" %s %.0f / %.0f;", qPrintable(stage), percentile(values, 0.5), percentile(values, 0.95));
            std::printf("\n");
        }
        const double longestStall = stalls.empty() ? 0 : *std::max_element(stalls.begin(), stalls.end());
        std::printf("  main thread's longest stall (its 10 ms tick, gaps over 50 ms): %.1f ms; per press p50 %.1f ms,"
                    " p95 %.1f ms (GTK demo's longest _NET_WM_PING answer: %.1f ms, ratio %.1f)\n",
                    longestStall * 1000, percentile(stalls, 0.5) * 1000, percentile(stalls, 0.95) * 1000, gtkLongest * 1000,
                    gtkLongest > 0 ? longestStall / gtkLongest : 0.0);
        std::fflush(stdout);
    }

    UserSession session;
    XWindows x;
    QProcess* gtk = nullptr;
    QProcess* qt = nullptr;
    QProcess* chromium = nullptr;
    QProcess* stopped = nullptr;
    std::optional<Clock::time_point> lastFresh;
    std::optional<Clock::time_point> lastPressEnd;
    qsizetype stallLogOffset = 0;
    QString lastFailure;
};

} // namespace
} // namespace lq

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    qputenv("LQ_MAIN_THREAD_STALLS", "1"); // the program logs its main thread's stalls
    for (int signal : {SIGTERM, SIGINT}) std::signal(signal, [](int) { lq::stopRequested = true; });
    lq::Bench bench;
    if (!bench.startServices() || !bench.launch()) return 1;
    const bool withGtk = lq::seriesWanted("gtk") || lq::seriesWanted("stopped") || lq::seriesWanted("memory");
    if (withGtk && !bench.prepareGtk()) return 1;
    if (lq::seriesWanted("memory")) bench.memorySeries();
    if (lq::seriesWanted("gtk")) bench.series("GTK text view", bench.gtkWindow, lq::pressesOr(lq::kGtkPresses));
    if (lq::stopRequested) return 0;
    if (lq::seriesWanted("qt") && bench.prepareQt())
        bench.series("Qt editor (FeatherPad, Qt 5)", bench.qtWindow, lq::pressesOr(lq::kQtPresses));
    if (lq::stopRequested) return 0;
    const bool withChromium = (lq::seriesWanted("chromium") || lq::seriesWanted("stopped")) && bench.prepareChromium();
    if (withChromium && lq::seriesWanted("chromium"))
        bench.series("Chromium page", bench.chromiumWindow, lq::pressesOr(lq::kChromiumPresses), lq::Bench::chromiumParagraph());
    if (lq::stopRequested || !lq::seriesWanted("stopped")) return 0;
    if (!bench.stopAnotherApplication()) return 1;
    bench.selectInGtk();
    bench.series("GTK text view, another application stopped", bench.gtkWindow, lq::pressesOr(lq::kGtkPresses));
    if (withChromium)
        bench.series("Chromium page, another application stopped", bench.chromiumWindow, lq::pressesOr(lq::kChromiumPresses),
                     lq::Bench::chromiumParagraph());
    bench.continueStopped();
    return 0;
}
