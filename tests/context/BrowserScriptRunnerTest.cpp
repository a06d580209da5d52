/*
 * Runs BrowserScriptRunner against a simulated desktop whose browsers give scripted answers, with
 * all timing driven by a manual scheduler so delays and limits are exact. A run goes from
 * executeScript through the AppleScriptLane to the simulated script host, which records each
 * script it runs. Tests compare the returned ScriptResult and count the recorded scripts to tell
 * whether a run reached the browser. They cover how host answers and errors map to results, how
 * page script is escaped into AppleScript, error descriptions, time-outs behind a blocked lane, a
 * run ending exactly at its limit, and the cap on waiting runs.
 */
#include "base/ManualScheduler.h"
#include "context/browser/BrowserScriptRunner.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimScriptHost.h"
#include "support/SimElements.h"
#include "support/BrowserBundles.h"

#include <gtest/gtest.h>

#include <atomic>

namespace lq {
namespace {

using ErrorKind = ScriptRunnerError::Kind;
using Dialect = SimBrowserSetup::Dialect;

using testing::kSafari, testing::kChrome;
// Page text of every tab added through addBrowser, so document.body.innerText on those browsers
// must return exactly this.
const QString kPage = QStringLiteral("# Reefs\n\nCoral reefs cover less than one percent of the ocean floor.");

class BrowserScriptRunnerTest : public ::testing::Test {
protected:
    BrowserScriptRunnerTest()
    {
        // Chrome below gets keyed answers: an empty string, a non-string value, 600000 characters,
        // a TypeError numbered 42, slowPage after 20 s, and atTheLimit after 8 s, which equals the
        // 8 s limit most runs use.
        addBrowser(kSafari, Dialect::safari, {});
        addBrowser(kChrome, Dialect::chrome,
                   {{QStringLiteral("emptyString"), SimScriptAnswer::Kind::string, QString()},
                    {QStringLiteral("noValue"), SimScriptAnswer::Kind::other},
                    {QStringLiteral("huge"), SimScriptAnswer::Kind::string, QString(600000, u'h')},
                    {QStringLiteral("throws"), SimScriptAnswer::Kind::error, {}, 42, QStringLiteral("TypeError")},
                    {QStringLiteral("slowPage"), SimScriptAnswer::Kind::string, QStringLiteral("late"), 0, {}, Duration(20)},
                    {QStringLiteral("atTheLimit"), SimScriptAnswer::Kind::string, QStringLiteral("just"), 0, {}, Duration(8)}});
        // This setup has no window or tab, which the first test expects to surface as
        // noBrowserWindow after one script is sent.
        SimBrowserSetup windowless;
        windowless.dialect = Dialect::safari;
        addApplication(QStringLiteral("com.apple.SafariTechnologyPreview"), windowless);
        addBrowser(QStringLiteral("com.vivaldi.Vivaldi"), Dialect::chrome, {});
        // Vivaldi has a normal tab, but its denied consent must surface as permissionDenied.
        desktop.scriptHost().setAutomationConsent(QStringLiteral("com.vivaldi.Vivaldi"),
                                                  {SimAutomationConsent::State::denied});
    }

    void addApplication(const QString& bundle, const SimBrowserSetup& browser)
    {
        // The display name is the last dot-separated part of the bundle, e.g.
        // "com.vivaldi.Vivaldi" gives "Vivaldi".
        desktop.addApplication(testing::browserApplication(bundle, bundle.section(QLatin1Char('.'), -1), browser));
    }

    void addBrowser(const QString& bundle, Dialect dialect, std::vector<SimScriptAnswer> answers)
    {
        addApplication(bundle, testing::browserWithTab(dialect, {QStringLiteral("https://reefs.example.org/"),
                                                                 QStringLiteral("Reefs"), kPage, std::move(answers)}));
    }

    static BrowserInfo browser(const QString& bundle, BrowserType type)
    {
        // The bundle need not be registered with the desktop; the type decides support, as the
        // firefox-typed Chrome bundle later shows.
        return {type, bundle, bundle.section(QLatin1Char('.'), -1), std::nullopt, std::nullopt, 1};
    }

    ScriptResult await(Task<ScriptResult> task)
    {
        // Allows at most 100 s of simulated time; a run still pending then fails the expectation.
        EXPECT_TRUE(scheduler.runUntil([&] { return task.isReady(); }, Duration(100)));
        return task.result();
    }

    // Tests take the difference around a run to see whether any script reached the host.
    qsizetype eventsSent() { return desktop.scriptHost().scriptsRun().size(); }

    // Declaration order matters: desktop, lane and runner are each built from members declared
    // above them.
    ManualScheduler scheduler;
    SimDesktop desktop{scheduler};
    AppleScriptLane lane{desktop.scriptHost()};
    BrowserScriptRunner runner{lane, scheduler};
};

TEST_F(BrowserScriptRunnerTest, ResultsAndErrorsOfOneRun)
{
    struct Case {
        const char* name;
        BrowserInfo target;
        QString javaScript;
        std::optional<QString> content;
        std::optional<ScriptRunnerError> error;
        qsizetype events;
    };
    const BrowserInfo chrome = browser(kChrome, BrowserType::chrome);
    // Unsupported types and a bundle containing a quote fail before anything is sent; every other
    // row sends one script. The 600000-character answer comes back as 500000 characters, and an
    // empty string counts as content while a non-string value is emptyResult.
    const Case cases[] = {
        {"Firefox", browser(QStringLiteral("org.mozilla.firefox"), BrowserType::firefox), QStringLiteral("document.title"),
         std::nullopt, ScriptRunnerError::unsupportedBrowser(BrowserType::firefox), 0},
        {"Orion", browser(QStringLiteral("com.kagi.kagimacOS"), BrowserType::unknown), QStringLiteral("document.title"),
         std::nullopt, ScriptRunnerError::unsupportedBrowser(BrowserType::unknown), 0},
        {"identifier that would end the literal", browser(QStringLiteral("com.apple.Safari\" to quit --"), BrowserType::safari),
         QStringLiteral("document.title"), std::nullopt,
         ScriptRunnerError::appleScriptError(QStringLiteral("Invalid bundle identifier"), -1), 0},
        {"Safari page text", browser(kSafari, BrowserType::safari), QStringLiteral("document.body.innerText"), kPage,
         std::nullopt, 1},
        {"Chromium family page text", browser(kChrome, BrowserType::chromiumBased), QStringLiteral("document.body.innerText"),
         kPage, std::nullopt, 1},
        {"empty string", chrome, QStringLiteral("emptyString()"), QString(), std::nullopt, 1},
        {"no string value", chrome, QStringLiteral("noValue()"), std::nullopt, ScriptRunnerError::of(ErrorKind::emptyResult), 1},
        {"600000 characters", chrome, QStringLiteral("huge()"), QString(500000, u'h'), std::nullopt, 1},
        {"no window (-1728)", browser(QStringLiteral("com.apple.SafariTechnologyPreview"), BrowserType::safari),
         QStringLiteral("document.body.innerText"), std::nullopt, ScriptRunnerError::of(ErrorKind::noBrowserWindow), 1},
        {"denied (-1743)", browser(QStringLiteral("com.vivaldi.Vivaldi"), BrowserType::chromiumBased),
         QStringLiteral("document.body.innerText"), std::nullopt, ScriptRunnerError::of(ErrorKind::permissionDenied), 1},
        {"other error", chrome, QStringLiteral("throws()"), std::nullopt,
         ScriptRunnerError::appleScriptError(QStringLiteral("TypeError"), 42), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = eventsSent();
        // None of these answers is delayed, so the clock never moves and each run measures 0 ms.
        const ScriptResult result = await(runner.executeScript(c.javaScript, c.target, 8.0));
        EXPECT_EQ(result.content, c.content);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.executionTimeMs, 0);
        EXPECT_EQ(eventsSent() - before, c.events);
    }
}

TEST_F(BrowserScriptRunnerTest, ScriptTextArrivesUnchanged)
{
    // Holds quotes, an escaped backslash, CR LF, a tab and U+2028/U+2029, all of which the
    // expected sources show rewritten.
    const QString js = QStringLiteral("var s = \"a\\\\b\";\r\n\tvar t = 'x\u2028y\u2029z';");
    const QString source = BrowserScriptRunner::appleScriptSource(js, browser(kSafari, BrowserType::safari));
    EXPECT_EQ(source, QStringLiteral("tell application id \"com.apple.Safari\"\n    do JavaScript \"var s = \\\"a\\\\\\\\b\\\";"
                                     "\\r\\n\\tvar t = 'x\\u2028y\\u2029z';\" in front document\nend tell"));
    EXPECT_EQ(BrowserScriptRunner::appleScriptSource(u"1+1", browser(kChrome, BrowserType::chrome)),
              QStringLiteral("tell application id \"com.google.Chrome\"\n"
                             "    execute front window's active tab javascript \"1+1\"\nend tell"));
    // The type selects the form: a firefox type gives an empty source even with Chrome's bundle.
    EXPECT_EQ(BrowserScriptRunner::appleScriptSource(u"1+1", browser(kChrome, BrowserType::firefox)), QString());

    // Quotes, backslashes, CR, LF and tabs reach the page as written; the separators as six characters.
    const QString arrives = QString(js).replace(QChar(0x2028), QStringLiteral("\\u2028")).replace(QChar(0x2029), QStringLiteral("\\u2029"));
    SimBrowserSetup escaping;
    // One window whose tab answers "matched" to the script as the page should receive it, so
    // getting "matched" back shows what arrived.
    escaping.windows = {{{{QStringLiteral("https://x.example/"), QStringLiteral("X"), {},
                           {{arrives, SimScriptAnswer::Kind::string, QStringLiteral("matched")}}}}, 0}};
    addApplication(QStringLiteral("com.example.Escaping"), escaping);
    const ScriptResult result =
        await(runner.executeScript(js, browser(QStringLiteral("com.example.Escaping"), BrowserType::safari), 8.0));
    EXPECT_EQ(result.content, QStringLiteral("matched"));
}

TEST_F(BrowserScriptRunnerTest, ErrorDescriptions)
{
    EXPECT_EQ(ScriptRunnerError::unsupportedBrowser(BrowserType::firefox).errorDescription(),
              "Browser type 'firefox' does not support JavaScript injection");
    // The description shows the message but not the error number.
    EXPECT_EQ(ScriptRunnerError::appleScriptError(QStringLiteral("Boom"), 1).errorDescription(), "AppleScript error: Boom");
    EXPECT_EQ(ScriptRunnerError::of(ErrorKind::timeout).errorDescription(), "Script execution timed out");
    EXPECT_EQ(ScriptRunnerError::of(ErrorKind::emptyResult).errorDescription(), "Script returned empty result");
    EXPECT_EQ(ScriptRunnerError::of(ErrorKind::permissionDenied).errorDescription(), "Automation permission denied for this browser");
    EXPECT_EQ(ScriptRunnerError::of(ErrorKind::noBrowserWindow).errorDescription(), "No browser window available");
    // Errors name what carried the script: the DevTools protocol on Linux.
    ScriptRunnerError overDevTools = ScriptRunnerError::appleScriptError(QStringLiteral("Boom"), 1);
    // Setting scripting replaces the "AppleScript" prefix with the named transport.
    overDevTools.scripting = QStringLiteral("DevTools protocol");
    EXPECT_EQ(overDevTools.errorDescription(), "DevTools protocol error: Boom");
    // A host that ended the run at the caller's limit reports what the runner's own limit would.
    EXPECT_EQ(BrowserScriptRunner::resultOf(AppleScriptOutcome::failure(AppleEventStatus::errAETimeout, QStringLiteral("late")), 3)
                  .error,
              ScriptRunnerError::of(ErrorKind::timeout));
}

// A page script that hangs the lane for 20 s: a run queued behind it times out at its own limit,
// is delivered once, and never reaches the browser (by then perhaps showing another tab).
TEST_F(BrowserScriptRunnerTest, RunBehindABlockedLaneTimesOutAndIsNeverSent)
{
    const BrowserInfo chrome = browser(kChrome, BrowserType::chrome);
    // slowPage answers after 20 s, inside its 30 s limit, so it holds the lane for 20 s.
    Task<ScriptResult> blocking = runner.executeScript(QStringLiteral("slowPage()"), chrome, 30.0);
    const Instant start = scheduler.now();
    Task<ScriptResult> queued = runner.executeScript(QStringLiteral("document.body.innerText"), chrome, 8.0);

    // Awaiting only the queued run moves the clock exactly 8 s, when its own limit fires; the
    // measured wait is that 8000 ms.
    const ScriptResult timedOut = await(queued);
    EXPECT_EQ(timedOut.error, ScriptRunnerError::of(ErrorKind::timeout));
    EXPECT_NEAR(double(timedOut.executionTimeMs), 8000.0, 1.0);
    EXPECT_NEAR((scheduler.now() - start).count(), 8.0, 1e-9);

    EXPECT_EQ(await(blocking).content, QStringLiteral("late"));
    // Advancing past both limits must not deliver a second result.
    scheduler.advance(Duration(30));
    EXPECT_EQ(queued.result(), timedOut) << "delivered once";
    // Only slowPage was ever sent; the timed-out run was dropped before reaching the host.
    const QStringList sent = desktop.scriptHost().scriptsRun();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent.front().contains(QStringLiteral("slowPage")));
}

TEST_F(BrowserScriptRunnerTest, RunEndingExactlyAtItsLimitDeliversOneResult)
{
    // Answer and limit both fall due at 8 s.
    Task<ScriptResult> run = runner.executeScript(QStringLiteral("atTheLimit()"), browser(kChrome, BrowserType::chrome), 8.0);
    const ScriptResult result = await(run);
    // Either may win, but exactly one of content and error is set, and both report 8000 ms.
    EXPECT_NE(result.content.has_value(), result.error.has_value());
    if (result.error)
        EXPECT_EQ(result.error, ScriptRunnerError::of(ErrorKind::timeout));
    else
        EXPECT_EQ(result.content, QStringLiteral("just"));
    EXPECT_EQ(result.executionTimeMs, 8000);
    scheduler.advance(Duration(10));
    EXPECT_EQ(run.result(), result);
}

// Behind a hung browser at most 16 runs wait; one more fails at once as a time-out, while a
// consent check still queues.
TEST_F(BrowserScriptRunnerTest, AtMostSixteenRunsWaitOnTheLane)
{
    const BrowserInfo chrome = browser(kChrome, BrowserType::chrome);
    Task<ScriptResult> blocking = runner.executeScript(QStringLiteral("slowPage()"), chrome, 30.0);
    // Waits until the blocking run has left the queue, so the count below covers only the runs
    // added next.
    ASSERT_TRUE(scheduler.runUntil([&] { return lane.waiting() == 0; }, Duration(1)));
    std::vector<Task<ScriptResult>> waiting;
    // Their 60 s limits outlast the 20 s block, so all of them wait rather than time out.
    for (int i = 0; i < AppleScriptLane::kMaximumWaiting; ++i)
        waiting.push_back(runner.executeScript(QStringLiteral("document.body.innerText"), chrome, 60.0));
    // One over the cap is refused at once: ready immediately, a timeout with 0 ms elapsed, never
    // queued.
    Task<ScriptResult> refused = runner.executeScript(QStringLiteral("document.body.innerText"), chrome, 60.0);
    ASSERT_TRUE(refused.isReady());
    EXPECT_EQ(refused.result().error, ScriptRunnerError::of(ErrorKind::timeout));
    EXPECT_EQ(refused.result().executionTimeMs, 0);

    std::atomic<bool> consentChecked = false;
    // A plain post ignores the cap and queues behind the full set, giving kMaximumWaiting + 1.
    lane.post([&] { consentChecked = true; });
    EXPECT_EQ(lane.waiting(), AppleScriptLane::kMaximumWaiting + 1);
    // The post runs only after slowPage ends at 20 s and the runs ahead of it finish.
    EXPECT_TRUE(scheduler.runUntil([&] { return consentChecked.load(); }, Duration(60)));
    for (Task<ScriptResult>& task : waiting)
        EXPECT_EQ(await(task).content, kPage);
}

} // namespace
} // namespace lq
