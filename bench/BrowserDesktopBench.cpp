// The explain shortcut on web pages in browsers started as users start them, timed from outside
// the program: Firefox ESR, then Chromium, each with a fresh profile and no flag that chooses a
// display or switches accessibility or debugging on, an article served on loopback, its sentence
// selected by dragging the pointer, Super+2 typed (10 presses each, then 3 with nothing selected
// after a click in the page's margin cleared the highlight). The same program runs on X11
// (`bench_desktop_browsers`, .ci/desktop-session: XTEST keys) and on sway
// (`bench_desktop_sway_browsers`, .ci/wayland-session: the session's virtual keyboard and pointer),
// `./run bench desktop` choosing the session by its name. Printed per browser: what it runs as
// (on sway a native Wayland client or on Xwayland, from sway's tree), the share of requests
// carrying exactly the sentence, the share carrying the page's text with its address, the share
// of cards standing beside the sentence within the screen (not over it), key -> request (p50, p95,
// the first press, which finds nothing of the page kept) and key -> panel mapped (p50, p95), the
// presses with nothing selected (sent without a selection, card clear of the sentence, key ->
// request), on X11 with LQ_DESKTOP_LOG_LEVEL set 3 presses on Firefox stopped with SIGSTOP while its
// sentence is selected (key -> request, or to the page capture giving up: the card then says the
// browser did not answer), each miss with what it sent or where the card stood, the capture's stages as the
// requests report them, Chromium's key -> request against Firefox's as a ratio, and the machine's
// load average before and after. Never in CI; LQ_DESKTOP_PRESSES=N changes the number of presses;
// LQ_DESKTOP_BROWSERS=firefox (or chromium) runs one browser; LQ_DESKTOP_LOG_LEVEL=debug prints the
// program's log with its stage timings after each series (and times the stopped browser's presses
// that end without a request).
// LQ_DESKTOP_PRESS_BY=command presses through `lumenquill --trigger explain` instead of the keys:
// no keyboard grab, so the browser's focus stays where it is, and the stages (timed by the program
// from the trigger) show what the grab's focus change costs the reads.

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

#include <signal.h>

namespace lq {
namespace {

using deskbench::percentile;
using desktoptest::Article;
using desktoptest::Browser;
using desktoptest::MarkedText;
using desktoptest::pollUntil;
using desktoptest::UserSession;
using desktoptest::XWindows;
using Clock = std::chrono::steady_clock;

constexpr int kPresses = 10;
constexpr int kNothingSelectedPresses = 3;
constexpr int kStoppedPresses = 3;
// A card farther than this from the sentence is not beside it (the pointer's place or the window's
// middle standing in for the selection's).
constexpr int kBesideGap = 40;

bool onSway() { return !qEnvironmentVariableIsEmpty("SWAYSOCK"); }
bool pressByCommand() { return qEnvironmentVariable("LQ_DESKTOP_PRESS_BY") == QStringLiteral("command"); }

int presses()
{
    bool ok = false;
    const int wanted = qEnvironmentVariableIntValue("LQ_DESKTOP_PRESSES", &ok);
    return ok && wanted > 0 ? wanted : kPresses;
}

struct Series {
    QString runsAs;
    int presses = 0;
    int exact = 0;
    int pageWithUrl = 0;
    int beside = 0;
    std::vector<double> toRequest;
    std::vector<double> toPanel;
    /// Each capture stage's milliseconds as the request reports them, by stage.
    std::map<QString, std::vector<double>> stages;
    /// Presses with nothing selected (the page form): key -> request, how many went out without a
    /// selection (the browser keeps PRIMARY after a click clears its highlight), and how many
    /// cards stood on the screen clear of the sentence.
    std::vector<double> nothingSelectedToRequest;
    int nothingSelectedSent = 0;
    int nothingSelectedClear = 0;
    /// Presses on a selected sentence while the browser is stopped (SIGSTOP): key -> the request,
    /// or to the page capture giving up (the card then says the browser did not answer).
    std::vector<double> stoppedToAnswer;
    /// Of those, the requests sent, and those carrying the page's text (read before it stopped).
    int stoppedRequests = 0;
    int stoppedWithPage = 0;
};

// What sway says the process's window is: "native Wayland" (xdg_shell) or "Xwayland".
QString swayShell(const QJsonValue& node, qint64 pid)
{
    const QJsonObject object = node.toObject();
    if (object.value(QStringLiteral("pid")).toInteger() == pid && object.contains(QStringLiteral("shell")))
        return object.value(QStringLiteral("shell")).toString() == QStringLiteral("xwayland") ? QStringLiteral("Xwayland")
                                                                                             : QStringLiteral("native Wayland");
    for (const char* children : {"nodes", "floating_nodes"})
        for (const QJsonValue& child : object.value(QLatin1String(children)).toArray())
            if (QString found = swayShell(child, pid); !found.isEmpty()) return found;
    return {};
}

QString runsAs(qint64 pid)
{
    if (!onSway()) return QStringLiteral("X11");
    const std::optional<QJsonDocument> tree = SwayIpc(qEnvironmentVariable("SWAYSOCK")).query(swayipc::getTree);
    if (!tree) return QStringLiteral("unknown: sway did not answer");
    const QString found = swayShell(tree->object(), pid);
    return found.isEmpty() ? QStringLiteral("unknown: no window of its process in sway's tree") : found;
}

// Where a request's selection came from, as its context says (application and source).
QString sentFrom(const QJsonObject& body)
{
    return body.value(QStringLiteral("context")).toString().section(QStringLiteral("[TIER1_SELECTION"), 1)
        .section(QLatin1Char(']'), 0, 0).trimmed();
}

/// A press's request and when it and the card came, in seconds from the key.
struct Pressed {
    QJsonObject body;
    double toRequest = 0;
    std::optional<double> toPanel;
};

// Presses the explain shortcut and waits for its request (the card maps with the fast selection,
// before the request: both are watched together); none when no request came.
std::optional<Pressed> pressExplain(UserSession& session, XWindows& x)
{
    const auto before = session.explainRequests().size();
    const auto key = Clock::now();
    if (pressByCommand())
        session.start(QStringLiteral("trigger"), QStringLiteral(LQ_LUMENQUILL), {QStringLiteral("--trigger"), QStringLiteral("explain")});
    else if (onSway())
        desktoptest::typeKeys(QStringLiteral("super+2"));
    else
        x.typeShortcut("Super_L", "2");
    const auto [toRequest, toPanel] = deskbench::firstTimes(
        key, [&] { return session.explainRequests().size() > before; },
        [&] { return !x.windowsOf(session.lumenquillPid(), true).empty(); }, 20);
    if (!toRequest) return std::nullopt;
    return Pressed{session.explainRequests().back(), *toRequest, toPanel};
}

// The answer arrives; the pointer rests on the card and Escape closes the panel.
void closeWhenAnswered(UserSession& session, XWindows& x)
{
    session.backend().waitFor([](const auto& requests) { return requests.last().replyComplete; }, 20000);
    if (!desktoptest::closeCardsWithEscape(x, session.lumenquillPid(), 20)) std::fprintf(stderr, "  the card stayed open\n");
}

// One press on the dragged sentence; false when no request came.
bool press(UserSession& session, XWindows& x, const MarkedText& sentence, const QString& url, Series& series)
{
    if (!desktoptest::dragSelect(sentence, Article::sentence(), 20)) std::fprintf(stderr, "  the drag selected nothing\n");
    const auto pressed = pressExplain(session, x);
    if (!pressed) return false;
    const QJsonObject& body = pressed->body;
    series.toRequest.push_back(pressed->toRequest);
    if (pressed->toPanel) series.toPanel.push_back(*pressed->toPanel);
    ++series.presses;

    const QString context = body.value(QStringLiteral("context")).toString();
    const QJsonObject durations = body.value(QStringLiteral("contextSnapshot")).toObject().value(QStringLiteral("diagnostics"))
                                      .toObject().value(QStringLiteral("tierDurationsMs")).toObject();
    for (auto it = durations.begin(); it != durations.end(); ++it) series.stages[it.key()].push_back(it.value().toDouble());
    if (const QString selection = body.value(QStringLiteral("selection")).toString(); selection == Article::sentence())
        ++series.exact;
    else
        std::fprintf(stderr, "  a press sent %s: \"%s\"\n", qPrintable(sentFrom(body)), qPrintable(selection.left(120)));
    series.pageWithUrl += context.contains(QStringLiteral("url=\"") + url + QLatin1Char('"'))
        && context.section(QStringLiteral("[TIER3_OFFSCREEN]"), 1).contains(Article::lastParagraph());
    if (const QString fault = desktoptest::cardPlacementFault(x, session.lumenquillPid(), sentence.bounds, kBesideGap);
        fault.isEmpty())
        ++series.beside;
    else
        std::fprintf(stderr, "  the card was not beside the sentence: %s\n", qPrintable(fault));
    closeWhenAnswered(session, x);
    return true;
}

// One press with nothing selected: a click in the page's left margin beside the sentence clears the
// highlight, and the request that follows is the page form. False when no request came.
bool pressWithNothingSelected(UserSession& session, XWindows& x, const MarkedText& sentence, Series& series)
{
    desktoptest::clickAt(QPoint(sentence.bounds.left() - 20, sentence.bounds.center().y()));
    // The sentence's own background shows again once its highlight is gone.
    pollUntil([&] { return desktoptest::findMarkedOnScreen(1) == sentence; }, 10, 50);
    const auto pressed = pressExplain(session, x);
    if (!pressed) return false;
    series.nothingSelectedToRequest.push_back(pressed->toRequest);
    if (const QString selection = pressed->body.value(QStringLiteral("selection")).toString(); selection.isEmpty())
        ++series.nothingSelectedSent;
    else
        std::fprintf(stderr, "  nothing selected, a press sent %s: \"%s\"\n", qPrintable(sentFrom(pressed->body)),
                     qPrintable(selection.left(120)));
    // Not beside a selection: only "on the screen, not over the sentence" is asked.
    series.nothingSelectedClear += pressed->toPanel
        && desktoptest::cardPlacementFault(x, session.lumenquillPid(), sentence.bounds).isEmpty();
    closeWhenAnswered(session, x);
    return true;
}

// Presses on the selected sentence while the browser is stopped: it answers neither
// accessibility, nor its selection's owner's requests, nor the copy key.
void pressWhileStopped(UserSession& session, XWindows& x, const QProcess& browser, const MarkedText& sentence,
                       Series& series)
{
    if (!desktoptest::dragSelect(sentence, Article::sentence(), 20)) std::fprintf(stderr, "  the drag selected nothing\n");
    if (::kill(pid_t(browser.processId()), SIGSTOP) != 0) return;
    // The capture giving up shows only in the program's log (LQ_DESKTOP_LOG_LEVEL=debug).
    const auto givenUp = [&] { return session.log(QStringLiteral("lumenquill")).count(QStringLiteral("Page capture: nothing")); };
    for (int i = 0; i < kStoppedPresses; ++i) {
        const auto before = session.explainRequests().size();
        const qsizetype givenUpBefore = givenUp();
        const auto key = Clock::now();
        x.typeShortcut("Super_L", "2");
        if (!pollUntil([&] { return session.explainRequests().size() > before || givenUp() > givenUpBefore; }, 20, 2)) {
            std::fprintf(stderr, "  press on a stopped browser %d: no request, no end of the page capture\n", i + 1);
            continue;
        }
        series.stoppedToAnswer.push_back(std::chrono::duration<double>(Clock::now() - key).count());
        if (session.explainRequests().size() > before) {
            ++series.stoppedRequests;
            series.stoppedWithPage += session.explainRequests().back().value(QStringLiteral("context")).toString().contains(
                Article::lastParagraph());
            closeWhenAnswered(session, x);
        } else if (!desktoptest::closeCardsWithEscape(x, session.lumenquillPid(), 20)) {
            std::fprintf(stderr, "  the card stayed open\n");
        }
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
    for (const QString& failure : {session.startServices(), session.launchLumenquill(QStringLiteral(LQ_LUMENQUILL))}) {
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
    // The stopped browser is timed on X11 only (one desktop shows the fallbacks' costs), and only
    // with the program's log, the one place where a capture that gives up says so.
    if (browser == Browser::firefox && !onSway() && qEnvironmentVariableIsSet("LQ_DESKTOP_LOG_LEVEL"))
        pressWhileStopped(session, x, process, *sentence, series);
    if (qEnvironmentVariableIsSet("LQ_DESKTOP_LOG_LEVEL"))
        std::fprintf(stderr, "%s\n", qPrintable(session.log(QStringLiteral("lumenquill"))));
    return series;
}

void report(const char* name, const Series& s, int asked)
{
    const double n = std::max(1, s.presses);
    std::printf("%s%s, started normally (%s): %d presses of %d answered (%s)\n", onSway() ? "sway, " : "", name,
                qPrintable(s.runsAs), s.presses, asked, pressByCommand() ? "pressed by command, no key grab" : "pressed by the keys");
    std::printf("  exact selection:        %d of %d (%.0f%%)\n", s.exact, s.presses, 100.0 * s.exact / n);
    std::printf("  page text with its URL: %d of %d (%.0f%%)\n", s.pageWithUrl, s.presses, 100.0 * s.pageWithUrl / n);
    std::printf("  card beside, on screen: %d of %d (%.0f%%)\n", s.beside, s.presses, 100.0 * s.beside / n);
    std::printf("  key -> request:         p50 %.3f s  p95 %.3f s  (first press %.3f s)\n", percentile(s.toRequest, 0.5),
                percentile(s.toRequest, 0.95), s.toRequest.empty() ? 0.0 : s.toRequest.front());
    std::printf("  key -> panel mapped:    p50 %.3f s  p95 %.3f s\n", percentile(s.toPanel, 0.5), percentile(s.toPanel, 0.95));
    std::printf("  nothing selected:       %d of %zu sent without a selection, %d cards clear of the sentence, "
                "key -> request p50 %.3f s  max %.3f s\n",
                s.nothingSelectedSent, s.nothingSelectedToRequest.size(), s.nothingSelectedClear,
                percentile(s.nothingSelectedToRequest, 0.5), percentile(s.nothingSelectedToRequest, 1.0));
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

// The machine's load average over the last 1, 5 and 15 minutes: the desktop shares its cores.
QString loadAverage()
{
    QFile average(QStringLiteral("/proc/loadavg"));
    return average.open(QIODevice::ReadOnly) ? QString::fromLatin1(average.readAll()).section(QLatin1Char(' '), 0, 2) : QString();
}

} // namespace
} // namespace lq

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int count = lq::presses();
    std::printf("load average before: %s\n", qPrintable(lq::loadAverage()));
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
    std::printf("load average after:  %s\n", qPrintable(lq::loadAverage()));
    const bool ran = only.isEmpty() ? firefox && chromium : firefox || chromium;
    return ran ? 0 : 1;
}
