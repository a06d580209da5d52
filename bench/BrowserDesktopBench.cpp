// The explain shortcut on web pages in browsers started as users start them, timed from outside
// the program: Firefox ESR, then Chromium, each with a fresh profile and no debugging port or
// accessibility flag, an article served on loopback, its sentence selected by dragging the
// pointer, Super+2 typed through XTEST (10 presses each, then 3 with nothing selected). Printed per
// browser: the share of requests carrying exactly the sentence, the share carrying the page's text
// with its address, key -> request and key -> panel mapped (p50, p95), key -> request with nothing
// selected, and Chromium's key -> request against Firefox's as a ratio. Runs inside .ci/desktop-session (`./run bench desktop`), never in CI;
// LQ_DESKTOP_PRESSES=N changes the number of presses; LQ_DESKTOP_LOG_LEVEL=debug prints the
// program's log with its stage timings after each series. LQ_DESKTOP_PRESS_BY=command presses
// through `lumenquill --trigger explain` instead of the keys: no keyboard grab, so the browser's
// focus stays where it is, and the stages (timed by the program from the trigger) show what the
// grab's focus change costs the reads.

#include "DesktopBenchSupport.h"
#include "desktop/DesktopBrowsers.h"
#include "desktop/DesktopUserSession.h"

#include <QCoreApplication>
#include <QJsonObject>

#include <chrono>
#include <map>
#include <cstdio>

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

bool pressByCommand() { return qEnvironmentVariable("LQ_DESKTOP_PRESS_BY") == QStringLiteral("command"); }

int presses()
{
    bool ok = false;
    const int wanted = qEnvironmentVariableIntValue("LQ_DESKTOP_PRESSES", &ok);
    return ok && wanted > 0 ? wanted : kPresses;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Series {
    int presses = 0;
    int exact = 0;
    int pageWithUrl = 0;
    std::vector<double> toRequest;
    std::vector<double> toPanel;
    /// Each capture stage's milliseconds as the request reports them, by stage.
    std::map<QString, std::vector<double>> stages;
    /// Presses with nothing selected (the page form): key -> request.
    std::vector<double> nothingSelectedToRequest;
    /// Of those, the requests that went out without a selection (a stale one may come back).
    int nothingSelectedSent = 0;
};

QList<QJsonObject> explainRequests(UserSession& session)
{
    QList<QJsonObject> bodies;
    for (const auto& request : session.backend().requests())
        if (request.path.startsWith("/api/explain")) bodies.append(request.json());
    return bodies;
}

// One press on the selected sentence; false when no request came.
bool press(UserSession& session, XWindows& x, const QRect& sentence, const QString& url, Series& series)
{
    if (!desktoptest::dragSelect(sentence, Article::sentence(), 20)) std::fprintf(stderr, "the drag selected nothing\n");
    const auto before = explainRequests(session).size();
    const auto key = Clock::now();
    if (pressByCommand())
        session.start(QStringLiteral("trigger"), QStringLiteral(LQ_LUMENQUILL), {QStringLiteral("--trigger"), QStringLiteral("explain")});
    else
        x.typeShortcut("Super_L", "2");
    // The card maps with the fast selection, before the request goes out: both are watched together.
    std::vector<unsigned long> panels;
    const auto [requestAt, panelAt] = deskbench::firstTimes(
        key, [&] { return explainRequests(session).size() > before; },
        [&] {
            panels = x.windowsOf(session.lumenquillPid(), true);
            return !panels.empty();
        },
        20);
    if (!requestAt) return false;
    series.toRequest.push_back(*requestAt);
    series.toPanel.push_back(panelAt.value_or(20.0));
    ++series.presses;
    const QJsonObject body = explainRequests(session).back();
    const QString context = body.value(QStringLiteral("context")).toString();
    const QJsonObject durations = body.value(QStringLiteral("contextSnapshot")).toObject().value(QStringLiteral("diagnostics"))
                                      .toObject().value(QStringLiteral("tierDurationsMs")).toObject();
    for (auto it = durations.begin(); it != durations.end(); ++it) series.stages[it.key()].push_back(it.value().toDouble());
    const QString selection = body.value(QStringLiteral("selection")).toString();
    if (selection == Article::sentence()) ++series.exact;
    else
        std::fprintf(stderr, "  a press sent %s: \"%s\"\n",
                     qPrintable(context.section(QStringLiteral("[TIER1_SELECTION"), 1).section(QLatin1Char(']'), 0, 0).trimmed()),
                     qPrintable(selection.left(120)));
    series.pageWithUrl += context.contains(QStringLiteral("url=\"") + url + QLatin1Char('"'))
        && context.section(QStringLiteral("[TIER3_OFFSCREEN]"), 1).contains(Article::lastParagraph());

    // The answer arrives; the pointer rests on the card and Escape closes the panel.
    pollUntil([&] {
        for (const auto& request : session.backend().requests())
            if (request.path.startsWith("/api/explain") && request.replyComplete) return true;
        return false;
    }, 20, 10);
    for (unsigned long panel : panels) {
        const QRect card = desktoptest::screenInputBounds(x, panel);
        if (card.isEmpty()) continue;
        deskbench::tool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(card.center().x()),
                         QString::number(card.center().y())});
        break;
    }
    deskbench::pump(500);
    x.typeShortcut("", "Escape");
    pollUntil([&] { return x.windowsOf(session.lumenquillPid(), true).empty(); }, 5, 20);
    return true;
}

// One press with nothing selected: a click in the sentence leaves no selection, and the request
// that follows is the page form. False when no request came.
bool pressWithNothingSelected(UserSession& session, XWindows& x, const QRect& sentence, Series& series)
{
    deskbench::tool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(sentence.center().x()),
                     QString::number(sentence.center().y()), QStringLiteral("click"), QStringLiteral("1")});
    deskbench::pump(300);
    const auto before = explainRequests(session).size();
    const auto key = Clock::now();
    x.typeShortcut("Super_L", "2");
    if (!pollUntil([&] { return explainRequests(session).size() > before; }, 20, 2)) return false;
    series.nothingSelectedToRequest.push_back(seconds(Clock::now() - key));
    series.nothingSelectedSent += explainRequests(session).back().value(QStringLiteral("selection")).toString().isEmpty();
    pollUntil([&] {
        for (const auto& request : session.backend().requests())
            if (request.path.startsWith("/api/explain") && request.replyComplete) return true;
        return false;
    }, 20, 10);
    x.typeShortcut("", "Escape");
    pollUntil([&] { return x.windowsOf(session.lumenquillPid(), true).empty(); }, 5, 20);
    return true;
}

constexpr int kNothingSelectedPresses = 3;

std::optional<Series> run(Browser browser, int count)
{
    desktoptest::LoopbackPages pages;
    pages.add(QStringLiteral("/article.html"), Article::html());
    const QString url = pages.url(QStringLiteral("/article.html"));
    UserSession session;
    XWindows x;
    if (const QString failure = session.startServices(); !failure.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(failure));
        return std::nullopt;
    }
    if (const QString failure = session.launchLumenquill(QStringLiteral(LQ_LUMENQUILL)); !failure.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(failure));
        return std::nullopt;
    }
    const QProcess& process = desktoptest::startBrowser(session, browser, url);
    const auto sentence = desktoptest::findSentenceOnScreen(60);
    if (!sentence) {
        std::fprintf(stderr, "%s never showed the page\n", desktoptest::browserName(browser));
        return std::nullopt;
    }
    if (browser == Browser::firefox)
        desktoptest::waitForPageTree(session, process.processId(), url, Article::lastParagraph(), 60);
    Series series;
    for (int i = 0; i < count; ++i)
        if (!press(session, x, *sentence, url, series)) std::fprintf(stderr, "press %d: no request\n", i + 1);
    for (int i = 0; i < kNothingSelectedPresses; ++i)
        if (!pressWithNothingSelected(session, x, *sentence, series))
            std::fprintf(stderr, "press with nothing selected %d: no request\n", i + 1);
    // With LQ_DESKTOP_LOG_LEVEL set, the program's own log (stage timings at debug) follows.
    if (qEnvironmentVariableIsSet("LQ_DESKTOP_LOG_LEVEL"))
        std::fprintf(stderr, "%s\n", qPrintable(session.log(QStringLiteral("lumenquill"))));
    return series;
}

void report(const char* name, const Series& s, int asked)
{
    const double n = std::max(1, s.presses);
    std::printf("%s, started normally: %d presses of %d answered (%s)\n", name, s.presses, asked,
                pressByCommand() ? "pressed by command, no key grab" : "pressed by the keys");
    std::printf("  exact selection:        %d of %d (%.0f%%)\n", s.exact, s.presses, 100.0 * s.exact / n);
    std::printf("  page text with its URL: %d of %d (%.0f%%)\n", s.pageWithUrl, s.presses, 100.0 * s.pageWithUrl / n);
    std::printf("  key -> request:         p50 %.3f s  p95 %.3f s\n", percentile(s.toRequest, 0.5), percentile(s.toRequest, 0.95));
    std::printf("  key -> panel mapped:    p50 %.3f s  p95 %.3f s\n", percentile(s.toPanel, 0.5), percentile(s.toPanel, 0.95));
    std::printf("  nothing selected:       %d of %zu sent without a selection, key -> request p50 %.3f s  max %.3f s\n",
                s.nothingSelectedSent, s.nothingSelectedToRequest.size(), percentile(s.nothingSelectedToRequest, 0.5),
                percentile(s.nothingSelectedToRequest, 1.0));
    // Where the time goes: each stage of the capture, timed by the program from the key.
    for (const auto& [stage, ms] : s.stages)
        std::printf("    %-22s p50 %5.0f ms  p95 %5.0f ms\n", qPrintable(stage), percentile(ms, 0.5), percentile(ms, 0.95));
    std::fflush(stdout);
}

} // namespace
} // namespace lq

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int count = lq::presses();
    const auto firefox = lq::run(lq::Browser::firefox, count);
    if (firefox) lq::report("Firefox ESR", *firefox, count);
    const auto chromium = lq::run(lq::Browser::chromium, count);
    if (chromium) lq::report("Chromium", *chromium, count);
    if (firefox && chromium) {
        const double baseline = lq::percentile(firefox->toRequest, 0.5);
        std::printf("Chromium / Firefox key -> request p50: %.2f\n",
                    baseline > 0 ? lq::percentile(chromium->toRequest, 0.5) / baseline : 0.0);
    }
    return firefox && chromium ? 0 : 1;
}
