// The explain shortcut on a web page on sway, timed from outside the program as a user meets it:
// `lumenquill` on Xwayland (a returning user, the development backend as its service), Firefox
// ESR and then Chromium each started as users start them (a fresh profile, no flag that chooses a
// display or switches accessibility or debugging on), an article served on loopback, its sentence
// selected by dragging the session's virtual pointer over it and Super+2 typed on its virtual
// keyboard (10 presses each, then 3 with nothing selected). Printed per browser: what it runs as
// on sway (a native Wayland client or on Xwayland, from sway's tree), the share of requests
// carrying exactly the sentence, the share carrying the page's text with its address, key ->
// request (p50, p95, the first press) and key -> panel mapped (p50, p95), the share of cards
// standing beside the sentence within the screen (not over it), each miss with what it sent or
// where the card stood, the presses with nothing selected (sent without a selection, card on the
// screen clear of the sentence, key -> request), the capture's stages as the request reports them,
// and the machine's load average before and after.
// Runs inside .ci/wayland-session (`./run bench desktop`), never in CI; LQ_DESKTOP_PRESSES=N
// changes the number of presses; LQ_DESKTOP_LOG_LEVEL=debug prints the program's log after each
// series.

#include "DesktopBenchSupport.h"
#include "desktop/DesktopBrowsers.h"
#include "desktop/DesktopUserSession.h"

#include "platform/linux/wayland/SwayIpc.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <chrono>
#include <cstdio>
#include <map>

namespace lq {
namespace {

using deskbench::percentile;
using desktoptest::Article;
using desktoptest::Browser;
using desktoptest::pollUntil;
using desktoptest::UserSession;
using desktoptest::XWindows;
using Clock = std::chrono::steady_clock;

constexpr int kPresses = 10;
// A card farther than this from the sentence is not beside it (the pointer's place or the window's
// middle standing in for the selection's).
constexpr int kBesideGap = 40;

int presses()
{
    bool ok = false;
    const int wanted = qEnvironmentVariableIntValue("LQ_DESKTOP_PRESSES", &ok);
    return ok && wanted > 0 ? wanted : kPresses;
}

void input(const QString& command)
{
    QProcess tool;
    tool.start(qEnvironmentVariable("LQ_WAYLAND_INPUT_TOOL"), command.split(QLatin1Char(' ')));
    tool.waitForFinished(10000);
}

struct Series {
    QString runsAs;
    int presses = 0;
    int exact = 0;
    int pageWithUrl = 0;
    int beside = 0;
    std::vector<double> toRequest;
    std::vector<double> toPanel;
    std::map<QString, std::vector<double>> stages;
    /// Presses with nothing selected (the page form): key -> request, and how many went out
    /// without a selection (the browser keeps PRIMARY after a click clears its highlight).
    std::vector<double> nothingSelectedToRequest;
    int nothingSelectedSent = 0;
    int nothingSelectedOnWindow = 0;
};

// What sway says the browser's windows are: "native Wayland" (xdg_shell), "Xwayland", or why not known.
QString runsAs(const QJsonValue& node, qint64 pid)
{
    const QJsonObject object = node.toObject();
    if (object.value(QStringLiteral("pid")).toInteger() == pid && object.contains(QStringLiteral("shell")))
        return object.value(QStringLiteral("shell")).toString() == QStringLiteral("xwayland") ? QStringLiteral("Xwayland")
                                                                                             : QStringLiteral("native Wayland");
    for (const char* children : {"nodes", "floating_nodes"})
        for (const QJsonValue& child : object.value(QLatin1String(children)).toArray())
            if (QString found = runsAs(child, pid); !found.isEmpty()) return found;
    return {};
}

QString runsAs(qint64 pid)
{
    const std::optional<QJsonDocument> tree = SwayIpc(qEnvironmentVariable("SWAYSOCK")).query(swayipc::getTree);
    if (!tree) return QStringLiteral("unknown (sway did not answer)");
    const QString found = runsAs(tree->object(), pid);
    return found.isEmpty() ? QStringLiteral("unknown (no window of its process in sway's tree)") : found;
}

// Where a request's selection came from, as its context says (application and source).
QString sentFrom(const QJsonObject& body)
{
    return body.value(QStringLiteral("context")).toString().section(QStringLiteral("[TIER1_SELECTION"), 1)
        .section(QLatin1Char(']'), 0, 0).trimmed();
}

// One press on the dragged sentence; false when no request came.
bool press(UserSession& session, XWindows& x, const desktoptest::MarkedText& sentence, const QString& url, Series& series)
{
    if (!desktoptest::dragSelect(sentence, Article::sentence(), 20)) std::fprintf(stderr, "  the drag selected nothing\n");
    const auto before = session.explainRequests().size();
    const auto key = Clock::now();
    input(QStringLiteral("key super+2"));
    // The card maps with the fast selection, before the request goes out.
    const auto [requestAt, panelAt] = deskbench::firstTimes(
        key, [&] { return session.explainRequests().size() > before; },
        [&] { return !x.windowsOf(session.lumenquillPid(), true).empty(); }, 20);
    if (!requestAt) return false;
    series.toRequest.push_back(*requestAt);
    if (panelAt) series.toPanel.push_back(*panelAt);
    ++series.presses;

    const QJsonObject body = session.explainRequests().back();
    const QString context = body.value(QStringLiteral("context")).toString();
    const QJsonObject durations = body.value(QStringLiteral("contextSnapshot")).toObject().value(QStringLiteral("diagnostics"))
                                      .toObject().value(QStringLiteral("tierDurationsMs")).toObject();
    for (auto it = durations.begin(); it != durations.end(); ++it) series.stages[it.key()].push_back(it.value().toDouble());
    const QString selection = body.value(QStringLiteral("selection")).toString();
    if (selection == Article::sentence()) ++series.exact;
    else
        std::fprintf(stderr, "  a press sent %s: \"%s\"\n", qPrintable(sentFrom(body)), qPrintable(selection.left(120)));
    series.pageWithUrl += context.contains(QStringLiteral("url=\"") + url + QLatin1Char('"'))
        && context.section(QStringLiteral("[TIER3_OFFSCREEN]"), 1).contains(Article::lastParagraph());
    const QString fault = desktoptest::cardPlacementFault(x, session.lumenquillPid(), sentence.bounds, kBesideGap);
    if (fault.isEmpty()) ++series.beside;
    else std::fprintf(stderr, "  the card was not beside the sentence: %s\n", qPrintable(fault));

    // The answer arrives; the pointer rests on the card and Escape closes the panel.
    session.backend().waitFor([](const auto& requests) { return requests.last().replyComplete; }, 20000);
    if (!desktoptest::closeCardsWithEscape(x, session.lumenquillPid(), 20)) std::fprintf(stderr, "  the card stayed open\n");
    return true;
}

constexpr int kNothingSelectedPresses = 3;

// One press with nothing selected: a click in the page's left margin clears the highlight, and the
// request that follows is the page form; its card opens over the browser's window (Xwayland did
// not see the pointer there). False when no request came.
bool pressWithNothingSelected(UserSession& session, XWindows& x, const desktoptest::MarkedText& sentence, Series& series)
{
    input(QStringLiteral("move 20 %1").arg(sentence.bounds.center().y()));
    input(QStringLiteral("click"));
    // The sentence's own background shows again once its highlight is gone.
    pollUntil([&] { return desktoptest::findMarkedOnScreen(1) == sentence; }, 10, 50);
    const auto before = session.explainRequests().size();
    const auto key = Clock::now();
    input(QStringLiteral("key super+2"));
    const auto [requestAt, panelAt] = deskbench::firstTimes(
        key, [&] { return session.explainRequests().size() > before; },
        [&] { return !x.windowsOf(session.lumenquillPid(), true).empty(); }, 20);
    if (!requestAt) return false;
    series.nothingSelectedToRequest.push_back(*requestAt);
    const QJsonObject body = session.explainRequests().back();
    if (const QString selection = body.value(QStringLiteral("selection")).toString(); selection.isEmpty())
        ++series.nothingSelectedSent;
    else
        std::fprintf(stderr, "  nothing selected, a press sent %s: \"%s\"\n", qPrintable(sentFrom(body)), qPrintable(selection.left(120)));
    // Over the window: not beside a selection, so only "on the screen, not over the sentence" is asked.
    series.nothingSelectedOnWindow += panelAt && desktoptest::cardPlacementFault(x, session.lumenquillPid(), sentence.bounds).isEmpty();
    session.backend().waitFor([](const auto& requests) { return requests.last().replyComplete; }, 20000);
    if (!desktoptest::closeCardsWithEscape(x, session.lumenquillPid(), 20)) std::fprintf(stderr, "  the card stayed open\n");
    return true;
}

std::optional<Series> run(Browser browser, int count)
{
    desktoptest::LoopbackPages pages;
    pages.add(QStringLiteral("/article.html"), Article::html());
    const QString url = pages.url(QStringLiteral("/article.html"));
    UserSession session;
    XWindows x;
    for (const QString& failure :
         {session.startServices(), session.launchLumenquill(QStringLiteral(LQ_LUMENQUILL))}) {
        if (failure.isEmpty()) continue;
        std::fprintf(stderr, "%s\n", qPrintable(failure));
        return std::nullopt;
    }
    const QProcess& process = desktoptest::startBrowser(session, browser, url);
    const auto sentence = desktoptest::findMarkedOnScreen(60);
    if (!sentence) {
        std::fprintf(stderr, "%s never showed the page\n", desktoptest::browserName(browser));
        return std::nullopt;
    }
    Series series;
    series.runsAs = runsAs(process.processId());
    // A user reads before selecting: Firefox has built the page's tree by then. Chromium's stays
    // asleep until the program wakes it.
    if (browser == Browser::firefox)
        desktoptest::waitForPageTree(session, process.processId(), url, Article::lastParagraph(), 60);
    for (int i = 0; i < count; ++i)
        if (!press(session, x, *sentence, url, series)) std::fprintf(stderr, "  press %d: no request\n", i + 1);
    for (int i = 0; i < kNothingSelectedPresses; ++i)
        if (!pressWithNothingSelected(session, x, *sentence, series))
            std::fprintf(stderr, "  press with nothing selected %d: no request\n", i + 1);
    if (qEnvironmentVariableIsSet("LQ_DESKTOP_LOG_LEVEL"))
        std::fprintf(stderr, "%s\n", qPrintable(session.log(QStringLiteral("lumenquill"))));
    return series;
}

void report(const char* name, const Series& s, int asked)
{
    const double n = std::max(1, s.presses);
    std::printf("sway, %s started normally (%s): %d presses of %d answered\n", name, qPrintable(s.runsAs), s.presses, asked);
    std::printf("  exact selection:        %d of %d (%.0f%%)\n", s.exact, s.presses, 100.0 * s.exact / n);
    std::printf("  page text with its URL: %d of %d (%.0f%%)\n", s.pageWithUrl, s.presses, 100.0 * s.pageWithUrl / n);
    std::printf("  card beside, on screen: %d of %d (%.0f%%)\n", s.beside, s.presses, 100.0 * s.beside / n);
    // The first press finds no capture of the page kept from before: its screen context (the
    // window's text recognised) and document are read while the request waits.
    std::printf("  key -> request:         p50 %.3f s  p95 %.3f s  (first press %.3f s)\n", percentile(s.toRequest, 0.5),
                percentile(s.toRequest, 0.95), s.toRequest.empty() ? 0.0 : s.toRequest.front());
    std::printf("  key -> panel mapped:    p50 %.3f s  p95 %.3f s\n", percentile(s.toPanel, 0.5), percentile(s.toPanel, 0.95));
    std::printf("  nothing selected:       %d of %zu sent without a selection, %d cards on the screen clear of the "
                "sentence, key -> request p50 %.3f s  max %.3f s\n",
                s.nothingSelectedSent, s.nothingSelectedToRequest.size(), s.nothingSelectedOnWindow,
                percentile(s.nothingSelectedToRequest, 0.5), percentile(s.nothingSelectedToRequest, 1.0));
    for (const auto& [stage, ms] : s.stages)
        std::printf("    %-22s p50 %5.0f ms  p95 %5.0f ms\n", qPrintable(stage), percentile(ms, 0.5), percentile(ms, 0.95));
    std::fflush(stdout);
}

} // namespace
} // namespace lq

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (qEnvironmentVariableIsEmpty("SWAYSOCK")) {
        std::fprintf(stderr, "bench_desktop_sway_browsers: runs inside .ci/wayland-session\n");
        return 1;
    }
    const int count = lq::presses();
    // The machine's load beside the figures: the desktop shares its cores with whatever else runs.
    const auto load = [] {
        QFile average(QStringLiteral("/proc/loadavg"));
        return average.open(QIODevice::ReadOnly) ? QString::fromLatin1(average.readAll()).section(QLatin1Char(' '), 0, 2) : QString();
    };
    std::printf("load average before: %s\n", qPrintable(load()));
    const auto firefox = lq::run(lq::Browser::firefox, count);
    if (firefox) lq::report("Firefox ESR", *firefox, count);
    const auto chromium = lq::run(lq::Browser::chromium, count);
    if (chromium) lq::report("Chromium", *chromium, count);
    if (firefox && chromium) {
        const double baseline = lq::percentile(firefox->toRequest, 0.5);
        std::printf("Chromium / Firefox key -> request p50 on sway: %.2f\n",
                    baseline > 0 ? lq::percentile(chromium->toRequest, 0.5) / baseline : 0.0);
    }
    std::printf("load average after:  %s\n", qPrintable(load()));
    return firefox && chromium ? 0 : 1;
}
