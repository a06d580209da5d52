/*
 * Tests the simulated AppleScript host that answers the scripts the browser readers send. The
 * fixture installs several browsers built by addBrowser, each with one window holding the article
 * tab and a second tab, changed per browser into a chrome dialect with canned script answers, one
 * with no windows, one with JavaScript from Apple Events off, a hung one, a slow one and one whose
 * automation consent is denied. Scripts are built with the same escaping the browser runner uses
 * and run on a worker. Tests compare the outcome kind, string or error number, and the simulated
 * time elapsed. Other tests cover round-tripping escaped JavaScript and the automation consent
 * query with its prompt delay.
 */
#include "SimTestSupport.h"

#include "platform/sim/SimScriptHost.h"
#include "support/SimElements.h"

namespace lq {
namespace {

using simtest::SimDesktopTest;
using Kind = AppleScriptOutcome::Kind;
using Dialect = SimBrowserSetup::Dialect;

const QString kUrl = QStringLiteral("https://oceannotes.example.org/reefs");
const QString kTitle = QStringLiteral("How Coral Reefs Recover");
const QString kPage = QStringLiteral("# How Coral Reefs Recover\n\nCoral reefs cover less than one percent of the ocean floor.");
const QString kPageScript = QStringLiteral("(function () { try { return document.body.innerText; } catch (e) { return ''; } })()");

// The escaping the browser runner applies to JavaScript inside an AppleScript string literal.
QString escaped(QString js)
{
    // Backslashes are doubled first; doing it later would double the backslashes added by the
    // quote and control-character escapes.
    js.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    js.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    js.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    js.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    js.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    js.replace(QChar(0x2028), QStringLiteral("\\u2028"));
    js.replace(QChar(0x2029), QStringLiteral("\\u2029"));
    return js;
}

QString safariJavaScript(const QString& bundle, const QString& js)
{
    return QStringLiteral("tell application id \"%1\"\n    do JavaScript \"%2\" in front document\nend tell").arg(bundle, escaped(js));
}

QString chromeJavaScript(const QString& bundle, const QString& js)
{
    return QStringLiteral("tell application id \"%1\"\n    execute front window's active tab javascript \"%2\"\nend tell")
        .arg(bundle, escaped(js));
}

// The ending is appended straight after the closing quote, so it must begin with a space, as in "
// to get URL of front document".
QString tell(const QString& bundle, const QString& ending) { return QStringLiteral("tell application id \"%1\"%2").arg(bundle, ending); }

class SimScriptHostTest : public SimDesktopTest {
protected:
    SimScriptHostTest()
    {
        addBrowser(QStringLiteral("com.apple.Safari"), Dialect::safari, [](SimBrowserSetup&) {});
        // Script answers are matched against the JavaScript the tab runs. Text containing
        // "ytd-transcript" yields a string, and "throwsHere" yields error 42 with its message.
        addBrowser(QStringLiteral("com.google.Chrome"), Dialect::chrome, [](SimBrowserSetup& b) {
            b.windows[0].tabs[0].scriptAnswers = {{QStringLiteral("ytd-transcript"), SimScriptAnswer::Kind::string,
                                                   QStringLiteral("transcript text")},
                                                  {QStringLiteral("throwsHere"), SimScriptAnswer::Kind::error, {}, 42,
                                                   QStringLiteral("TypeError")}};
        });
        addBrowser(QStringLiteral("org.mozilla.firefox"), Dialect::firefox, [](SimBrowserSetup&) {});
        addBrowser(QStringLiteral("com.apple.SafariTechnologyPreview"), Dialect::safari, [](SimBrowserSetup& b) { b.windows.clear(); });
        addBrowser(QStringLiteral("com.brave.Browser"), Dialect::chrome, [](SimBrowserSetup& b) { b.javaScriptFromAppleEvents = false; });
        addBrowser(QStringLiteral("com.microsoft.edgemac"), Dialect::chrome, [](SimBrowserSetup& b) { b.hung = true; });
        addBrowser(QStringLiteral("com.operasoftware.Opera"), Dialect::chrome, [](SimBrowserSetup& b) { b.eventLatency = Duration(0.5); });
        addBrowser(QStringLiteral("com.vivaldi.Vivaldi"), Dialect::chrome, [](SimBrowserSetup&) {});
        // Consent is set after the browser is added, so scripts to this one end in the denied
        // error rather than reaching the page.
        host.setAutomationConsent(QStringLiteral("com.vivaldi.Vivaldi"), {SimAutomationConsent::State::denied});
    }

    template<typename Adjust>
    void addBrowser(const QString& bundle, Dialect dialect, Adjust adjust)
    {
        SimBrowserSetup browser;
        browser.dialect = dialect;
        // One window whose first tab is the article and whose second tab is an unrelated page; the
        // trailing 0 is passed with the tab list.
        browser.windows = {{{{kUrl, kTitle, kPage, {}}, {QStringLiteral("https://example.com/"), QStringLiteral("Other"), {}, {}}}, 0}};
        adjust(browser);
        // The application name is the last dotted part of the bundle id, so "com.google.Chrome" is
        // named "Chrome".
        desktop.addApplication(testing::browserApplication(bundle, bundle.section(QLatin1Char('.'), -1), browser));
    }

    SimScriptHost& host = desktop.scriptHost();
};

TEST_F(SimScriptHostTest, AnswersTheScriptShapesTheBrowserReadersSend)
{
    struct Case {
        const char* name;
        QString source;
        Kind kind;
        QString string;
        std::int32_t errorNumber;
        double seconds;
    };
    const QString safari = QStringLiteral("com.apple.Safari");
    const QString chrome = QStringLiteral("com.google.Chrome");
    // Each error case follows from the fixture's setup of that browser. Firefox has no URL script,
    // and a Safari-dialect script sent to Chrome fails with the same -1708. The browser with no
    // windows gives -1728, JavaScript switched off gives 12, denied consent gives -1743, and the
    // hung browser gives -1712 only after 120 s. A bundle with no running application gives -600,
    // and any other script shape gives -2741. The slow browser answers correctly after its 0.5 s
    // latency.
    const Case cases[] = {
        {"Safari tab URL", tell(safari, " to get URL of front document"), Kind::string, kUrl, 0, 0},
        {"Safari tab title", tell(safari, " to get name of front document"), Kind::string, kTitle, 0, 0},
        {"Chrome tab URL", tell(chrome, " to get URL of active tab of front window"), Kind::string, kUrl, 0, 0},
        {"Chrome tab title", tell(chrome, " to get title of active tab of front window"), Kind::string, kTitle, 0, 0},
        {"Firefox window name", tell("org.mozilla.firefox", " to get name of front window"), Kind::string, kTitle, 0, 0},
        {"Firefox has no URL script", tell("org.mozilla.firefox", " to get URL of front document"), Kind::error, {}, -1708, 0},
        {"Safari page script", safariJavaScript(safari, kPageScript), Kind::string, kPage, 0, 0},
        {"Chrome page script", chromeJavaScript(chrome, kPageScript), Kind::string, kPage, 0, 0},
        {"connection probe", chromeJavaScript(chrome, "1+1"), Kind::string, QStringLiteral("2"), 0, 0},
        {"script without a string result", chromeJavaScript(chrome, "window.scrollTo(0, 0)"), Kind::other, {}, 0, 0},
        {"answer chosen by the script", chromeJavaScript(chrome, "(() => document.querySelector('ytd-transcript'))()"),
         Kind::string, QStringLiteral("transcript text"), 0, 0},
        {"scripted error", chromeJavaScript(chrome, "throwsHere()"), Kind::error, {}, 42, 0},
        {"wrong vocabulary", safariJavaScript(chrome, kPageScript), Kind::error, {}, -1708, 0},
        {"no window", safariJavaScript("com.apple.SafariTechnologyPreview", kPageScript), Kind::error, {}, -1728, 0},
        {"JavaScript from Apple Events off", chromeJavaScript("com.brave.Browser", "1+1"), Kind::error, {}, 12, 0},
        {"automation denied", chromeJavaScript("com.vivaldi.Vivaldi", kPageScript), Kind::error, {}, -1743, 0},
        {"hung browser", chromeJavaScript("com.microsoft.edgemac", kPageScript), Kind::error, {}, -1712, 120},
        {"slow browser", tell("com.operasoftware.Opera", " to get URL of active tab of front window"), Kind::string, kUrl, 0, 0.5},
        {"not running", tell("com.example.Gone", " to get name of front window"), Kind::error, {}, -600, 0},
        {"not a script the sim knows", QStringLiteral("display dialog \"hi\""), Kind::error, {}, -2741, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = onWorker([&] { return host.runAppleScript(c.source); });
        EXPECT_EQ(run.value.kind, c.kind);
        if (c.kind == Kind::string) {
            EXPECT_EQ(run.value.string, c.string);
        }
        if (c.kind == Kind::error) {
            EXPECT_EQ(run.value.error.number, c.errorNumber);
            // Every error outcome must carry a non-empty message, not only a number.
            EXPECT_TRUE(run.value.error.message && !run.value.error.message->isEmpty());
        }
        EXPECT_NEAR(run.elapsed.count(), c.seconds, 1e-9);
    }
}

TEST_F(SimScriptHostTest, EscapedJavaScriptArrivesUnchanged)
{
    // The source mixes an escaped quote, a backslash pair, CR, LF, a tab and U+2028, so every
    // branch of escaped() is exercised.
    const QString js = QStringLiteral("var s = \"a\\\\b\";\r\n\tvar t = 'x\u2028y';");
    // The line separator travels as the six characters \u2028, which JavaScript reads back as
    // the same character inside its string literal; everything else arrives as written.
    const QString arrives = QString(js).replace(QChar(0x2028), QStringLiteral("\\u2028"));
    // The tab's only scripted answer is keyed on the expected arrival text, so "matched" comes
    // back only if the JavaScript arrives exactly as arrives.
    desktop.addApplication(testing::browserApplication(
        QStringLiteral("com.example.Escaping"), std::nullopt,
        testing::browserWithTab(Dialect::safari,
                                {kUrl, kTitle, kPage, {{arrives, SimScriptAnswer::Kind::string, QStringLiteral("matched")}}})));

    auto run = onWorker([&] { return host.runAppleScript(safariJavaScript(QStringLiteral("com.example.Escaping"), js)); });

    EXPECT_EQ(run.value.kind, Kind::string);
    EXPECT_EQ(run.value.string, QStringLiteral("matched"));
    EXPECT_EQ(SimScriptHost::unescapeAppleScriptString(escaped(js)), arrives);
}

TEST_F(SimScriptHostTest, ConsentQueryMayPromptAndBlockUntilTheUserAnswers)
{
    struct Case {
        const char* name;
        QString bundle;
        SimAutomationConsent consent;
        bool ask;
        std::int32_t expected;
        double seconds;
        int prompts;
    };
    using State = SimAutomationConsent::State;
    using Answer = SimAutomationConsent::Answer;
    const Case cases[] = {
        {"granted", QStringLiteral("com.apple.Safari"), {State::granted}, true, AppleEventStatus::noErr, 0, 0},
        {"denied", QStringLiteral("com.apple.Safari"), {State::denied}, true, AppleEventStatus::errAEEventNotPermitted, 0, 0},
        {"never asked, not asking", QStringLiteral("com.apple.Safari"), {State::undetermined}, false,
         AppleEventStatus::errAEEventWouldRequireUserConsent, 0, 0},
        {"asked, the user allows after 2 s", QStringLiteral("com.apple.Safari"), {State::undetermined, Answer::allow, Duration(2)},
         true, AppleEventStatus::noErr, 2, 1},
        {"asked, the user denies after 3 s", QStringLiteral("com.apple.Safari"), {State::undetermined, Answer::deny, Duration(3)},
         true, AppleEventStatus::errAEEventNotPermitted, 3, 1},
        {"not running, even when asking", QStringLiteral("com.example.Gone"), {State::undetermined}, true,
         AppleEventStatus::procNotFound, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh desktop on the shared scheduler, so stored consent and the prompt
        // count start clean while elapsed time is still measured.
        SimDesktop local(scheduler);
        SimApplicationSetup setup;
        setup.bundleIdentifier = QStringLiteral("com.apple.Safari");
        local.addApplication(setup);
        local.scriptHost().setAutomationConsent(c.bundle, c.consent);

        // The two undetermined cases with ask set block for the scripted answer delay, 2 s or 3 s,
        // and count one prompt. Without ask, or for a bundle that is not running, the call returns
        // at once with no prompt.
        auto query = onWorker([&] { return local.scriptHost().determinePermissionToAutomate(c.bundle, c.ask); });

        EXPECT_EQ(query.value, c.expected);
        EXPECT_NEAR(query.elapsed.count(), c.seconds, 1e-9);
        EXPECT_EQ(local.scriptHost().consentPromptsShown(), c.prompts);
        // The answer is remembered: asking again returns at once.
        EXPECT_EQ(onWorker([&] { return local.scriptHost().determinePermissionToAutomate(c.bundle, false); }).elapsed.count(), 0);
    }
}

TEST_F(SimScriptHostTest, AScriptToAnUndecidedBrowserWaitsForTheConsentPrompt)
{
    // Consent is undetermined, and the user's allow comes only after 4 s.
    host.setAutomationConsent(QStringLiteral("com.apple.Safari"),
                              {SimAutomationConsent::State::undetermined, SimAutomationConsent::Answer::allow, Duration(4)});

    // The script waits out the prompt, then runs. That gives the page text after 4 s, stored
    // consent of granted, and one Apple event counted by Safari.
    auto run = onWorker([&] { return host.runAppleScript(safariJavaScript(QStringLiteral("com.apple.Safari"), kPageScript)); });

    EXPECT_EQ(run.value.string, kPage);
    EXPECT_NEAR(run.elapsed.count(), 4, 1e-9);
    EXPECT_EQ(host.automationConsent(QStringLiteral("com.apple.Safari")), SimAutomationConsent::State::granted);
    EXPECT_EQ(desktop.application(QStringLiteral("com.apple.Safari"))->appleEventCount(), 1);
}

} // namespace
} // namespace lq
