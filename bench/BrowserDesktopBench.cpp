// The explain shortcut on web pages in browsers started as users start them, timed from outside
// the program: Firefox ESR, then Chromium, each with a fresh profile and no debugging port or
// accessibility flag, an article served on loopback, its sentence selected by dragging the
// pointer, Super+2 typed through XTEST (10 presses each, then 3 with nothing selected, then 3 on
// Firefox stopped with SIGSTOP while the sentence is selected). Printed per browser: the share of
// requests carrying exactly the sentence, the share carrying the page's text with its address,
// key -> request and key -> panel mapped (p50, p95), key -> request with nothing selected and with
// the browser stopped, and Chromium's key -> request against Firefox's as a ratio. Runs inside
// .ci/desktop-session (`./run bench desktop`), never in CI; LQ_DESKTOP_PRESSES=N changes the
// number of presses, LQ_DESKTOP_BROWSERS=firefox (or chromium) runs one browser;
// LQ_DESKTOP_LOG_LEVEL=debug prints the program's log with its stage timings after each series
// (and times the stopped browser's presses that end without a request). LQ_DESKTOP_PRESS_BY=command presses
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

#include <signal.h>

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
    /// Presses on a selected sentence while the browser is stopped (SIGSTOP): key -> the request,
    /// or to the page capture giving up (the card then says the browser did not answer).
    std::vector<double> stoppedToAnswer;
    /// Of those, the requests sent, and those carrying the page's text (read before it stopped).
    int stoppedRequests = 0;
    int stoppedWithPage = 0;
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
    if (!pollUntil([&] { return explainRequests(session).size() > before; }, 20, 2)) return false;
    series.toRequest.push_back(seconds(Clock::now() - key));
    std::vector<unsigned long> panels;
    pollUntil([&] {
        panels = x.windowsOf(session.lumenquillPid(), true);
        return !panels.empty();
    }, 10, 2);
    series.toPanel.push_back(panels.empty() ? 10.0 : seconds(Clock::now() - key));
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

// The answer arrives (when a request went out), then Escape closes the panel.
void closeOnceAnswered(UserSession& session, XWindows& x)
{
    pollUntil([&] {
        for (const auto& request : session.backend().requests())
            if (request.path.startsWith("/api/explain") && request.replyComplete) return true;
        return false;
    }, 20, 10);
    x.typeShortcut("", "Escape");
    pollUntil([&] { return x.windowsOf(session.lumenquillPid(), true).empty(); }, 5, 20);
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
    closeOnceAnswered(session, x);
    return true;
}

constexpr int kNothingSelectedPresses = 3;
constexpr int kStoppedPresses = 3;

// Presses on the selected sentence while the browser is stopped: it answers neither
// accessibility, nor its selection's owner's requests, nor the copy key.
void pressWhileStopped(UserSession& session, XWindows& x, const QProcess& browser, const QRect& sentence, Series& series)
{
    if (!desktoptest::dragSelect(sentence, Article::sentence(), 20)) std::fprintf(stderr, "the drag selected nothing\n");
    if (::kill(pid_t(browser.processId()), SIGSTOP) != 0) return;
    // The capture giving up shows only in the program's log (LQ_DESKTOP_LOG_LEVEL=debug).
    const auto givenUp = [&] { return session.log(QStringLiteral("lumenquill")).count(QStringLiteral("Page capture: nothing")); };
    for (int i = 0; i < kStoppedPresses; ++i) {
        const auto before = explainRequests(session).size();
        const qsizetype givenUpBefore = givenUp();
        const auto key = Clock::now();
        x.typeShortcut("Super_L", "2");
        if (!pollUntil([&] { return explainRequests(session).size() > before || givenUp() > givenUpBefore; }, 20, 2)) {
            std::fprintf(stderr, "press on a stopped browser %d: no request, no end of the page capture\n", i + 1);
            continue;
        }
        series.stoppedToAnswer.push_back(seconds(Clock::now() - key));
        if (explainRequests(session).size() > before) {
            ++series.stoppedRequests;
            series.stoppedWithPage += explainRequests(session).back().value(QStringLiteral("context")).toString().contains(
                Article::lastParagraph());
        } else {
            deskbench::pump(500); // the card's message shows
        }
        closeOnceAnswered(session, x);
    }
    ::kill(pid_t(browser.processId()), SIGCONT);
}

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
    if (browser == Browser::firefox) pressWhileStopped(session, x, process, *sentence, series);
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
    if (!s.stoppedToAnswer.empty())
        std::printf("  browser stopped:        %d of %zu sent (%d with the page text), key -> request or giving up"
                    " p50 %.3f s  max %.3f s\n",
                    s.stoppedRequests, s.stoppedToAnswer.size(), s.stoppedWithPage, percentile(s.stoppedToAnswer, 0.5),
                    percentile(s.stoppedToAnswer, 1.0));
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
    // LQ_DESKTOP_BROWSERS=firefox or =chromium runs only that browser's series.
    const QString only = qEnvironmentVariable("LQ_DESKTOP_BROWSERS");
    std::optional<lq::Series> firefox;
    std::optional<lq::Series> chromium;
    if (only.isEmpty() || only == QStringLiteral("firefox")) firefox = lq::run(lq::Browser::firefox, count);
    if (firefox) lq::report("Firefox ESR", *firefox, count);
    if (only.isEmpty() || only == QStringLiteral("chromium")) chromium = lq::run(lq::Browser::chromium, count);
    if (chromium) lq::report("Chromium", *chromium, count);
    if (firefox && chromium) {
        const double baseline = lq::percentile(firefox->toRequest, 0.5);
        std::printf("Chromium / Firefox key -> request p50: %.2f\n",
                    baseline > 0 ? lq::percentile(chromium->toRequest, 0.5) / baseline : 0.0);
    }
    const bool ran = only.isEmpty() ? firefox && chromium : firefox || chromium;
    return ran ? 0 : 1;
}
