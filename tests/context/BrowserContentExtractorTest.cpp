/*
 * Tests BrowserContentExtractor end to end on a simulated Safari: detection, consent, running a
 * page script chosen by URL, trimming and judging the returned text, recording capture
 * limitations, and asking for an access alert. Rig wires the detector, script runner, consent
 * service and extractor to one AppleScript lane and one virtual-time scheduler. Its picker uses a
 * site script for site.example URLs and the generic one otherwise, and its alert callback only
 * records browser names. BrowserAccessAlert is also tested alone: it hands its showing to a
 * deferred callback and afterwards returns focus to the application that was in front.
 */
#include "base/ManualScheduler.h"
#include "context/browser/BrowserContentExtractor.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/sim/SimAlerts.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimScriptHost.h"
#include "support/SimElements.h"
#include "platform/sim/SimWorkspace.h"
#include "support/BrowserBundles.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

using Dialect = SimBrowserSetup::Dialect;
using Status = AutomationConsentService::DeepCaptureStatus;

using testing::kSafari;
const QString kSiteUrl = QStringLiteral("https://site.example/article");

// A simulated desktop with the whole extraction wired to it.
struct Rig {
    // A page script still running on the lane holds its worker until virtual time reaches its
    // end; let it finish before the lane drains.
    ~Rig() { scheduler.advance(Duration(60)); }

    // Adds a running Safari with one tab at url holding pageText; answers give the replies of
    // named scripts run in that tab.
    std::int32_t addSafari(const QString& url, const QString& pageText, std::vector<SimScriptAnswer> answers = {})
    {
        const SimBrowserSetup browser =
            testing::browserWithTab(Dialect::safari, {url, QStringLiteral("Article"), pageText, std::move(answers)});
        return desktop.addApplication(testing::browserApplication(kSafari, QStringLiteral("Safari"), browser)).pid();
    }

    // Waits up to 60 s of virtual time for the result, then runs the remaining scheduled work, so
    // anything the extraction schedules after its result has happened before the checks.
    std::optional<BrowserExtractionResult> extract(std::int32_t pid)
    {
        Task<std::optional<BrowserExtractionResult>> task = extractor.extract(pid);
        EXPECT_TRUE(scheduler.runUntil([&] { return task.isReady(); }, Duration(60)));
        scheduler.runUntilIdle();
        return task.result();
    }

    // A limitation without detail shows as an empty string, keeping one entry per limitation.
    QStringList limitationDetails() const
    {
        QStringList details;
        for (const CaptureLimitation& limitation : recorder.recent())
            details.append(limitation.detail.value_or(QString()));
        return details;
    }

    ManualScheduler scheduler;
    SimDesktop desktop{scheduler};
    AppleScriptLane lane{desktop.scriptHost()};
    MemoryUserDefaults defaults;
    CaptureLimitationRecorder recorder{scheduler.clock()};
    BrowserDetector detector{desktop.workspace(), lane, scheduler, recorder};
    BrowserScriptRunner runner{lane, scheduler};
    AutomationConsentService consent{lane, defaults, scheduler.clock()};
    QStringList alertsShown;
    // Alerts are recorded by browser name instead of shown, so tests can count them.
    BrowserContentExtractor extractor{{detector, runner, consent, defaults, recorder, scheduler,
                                       [](const QString& url) {
                                           return url.contains(QStringLiteral("site.example"))
                                                      ? PageScript{QStringLiteral("site"), QStringLiteral("siteScript(document)")}
                                                      : genericPageScript();
                                       },
                                       [this](const QString& name) { alertsShown.append(name); }}};
};

// Rig as a fixture, for tests that keep one rig throughout.
class BrowserContentExtractorTest : public ::testing::Test, public Rig {};

TEST(BrowserContentExtractor, OutcomesOfOneExtraction)
{
    struct Case {
        const char* name;
        QString url;
        std::vector<SimScriptAnswer> answers;
        std::optional<QString> content;
        QString scriptName;
        QStringList limitations;
    };
    // Fifty characters: the first case shows that 50 counts as content, the second that 49 does
    // not.
    const QString fifty(50, u'p');
    // Page text is always fifty + fifty, and a site-script answer replaces it. A 9 s answer
    // outlives the time-out, whose message says 8 s. The 49-character case returns nothing and
    // records no limitation, unlike empty text.
    const Case cases[] = {
        {"site script, trimmed text of 50", kSiteUrl,
         {{QStringLiteral("siteScript"), SimScriptAnswer::Kind::string, QStringLiteral(" \n") + fifty + QStringLiteral("\n ")}},
         fifty, QStringLiteral("site"), {}},
        {"49 characters are silent", kSiteUrl,
         {{QStringLiteral("siteScript"), SimScriptAnswer::Kind::string, fifty.left(49)}}, std::nullopt, {}, {}},
        {"no URL: the generic script", QString(), {}, fifty + fifty, QStringLiteral("generic"), {}},
        {"empty text", kSiteUrl, {{QStringLiteral("siteScript"), SimScriptAnswer::Kind::string, QString()}}, std::nullopt, {},
         {QStringLiteral("Page-text script in Safari returned no content: document text came from a weaker source.")}},
        {"time-out says 8", kSiteUrl,
         {{QStringLiteral("siteScript"), SimScriptAnswer::Kind::string, fifty, 0, {}, Duration(9)}}, std::nullopt, {},
         {QStringLiteral("Page-text script in Safari timed out after 8s: document text came from a weaker source.")}},
        {"other error", kSiteUrl,
         {{QStringLiteral("siteScript"), SimScriptAnswer::Kind::error, {}, 42, QStringLiteral("TypeError")}}, std::nullopt, {},
         {QStringLiteral("Page-text script in Safari failed (AppleScript error: TypeError): document text came from a weaker "
                         "source.")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rig per case, so consent, defaults and limitations do not carry over; its
        // destructor lets late scripts finish.
        Rig rig;
        const std::int32_t pid = rig.addSafari(c.url, fifty + fifty, c.answers);
        const std::optional<BrowserExtractionResult> result = rig.extract(pid);
        ASSERT_EQ(result.has_value(), c.content.has_value());
        if (result) {
            EXPECT_EQ(result->content, *c.content);
            EXPECT_EQ(result->scriptName, c.scriptName);
            // Quality is whatever ContentQuality judges for the expected text, not a fixed value.
            EXPECT_EQ(result->quality, ContentQuality::evaluate(*c.content));
            // A successful extraction also records the browser's status as ready.
            EXPECT_EQ(rig.consent.persistedStatus(kSafari), Status::ready);
        }
        EXPECT_EQ(rig.limitationDetails(), c.limitations);
    }
}

TEST_F(BrowserContentExtractorTest, RefusalAlertsOnceAndSuccessRearmsTheAlert)
{
    // With Automation denied for Safari, extraction returns nothing.
    desktop.scriptHost().setAutomationConsent(kSafari, {SimAutomationConsent::State::denied});
    const std::int32_t pid = addSafari(kSiteUrl, QString(80, u'p'));
    const QString denied = QStringLiteral("Automation permission denied for Safari: full page text via JavaScript was unavailable.");

    EXPECT_EQ(extract(pid), std::nullopt);
    // The alert appears on the first refusal only, while each refusal records its own limitation.
    EXPECT_EQ(alertsShown, QStringList{QStringLiteral("Safari")});
    EXPECT_EQ(consent.persistedStatus(kSafari), Status::automationDenied);
    EXPECT_EQ(extract(pid), std::nullopt);
    EXPECT_EQ(alertsShown.size(), 1) << "once per browser";
    EXPECT_EQ(limitationDetails(), (QStringList{denied, denied}));

    // Once access is granted, extraction succeeds, the status becomes ready and the alert flag is
    // removed, so a later refusal can alert again.
    desktop.scriptHost().setAutomationConsent(kSafari, {SimAutomationConsent::State::granted});
    EXPECT_TRUE(extract(pid).has_value());
    EXPECT_EQ(consent.persistedStatus(kSafari), Status::ready);
    EXPECT_EQ(defaults.boolValue(AutomationConsentService::alertShownKey(kSafari)), std::nullopt);
}

TEST(BrowserAccessAlert, WaitsForCapturesAndGivesTheFocusBack)
{
    ManualScheduler scheduler;
    SimDesktop desktop{scheduler};
    SimAlerts alerts;
    SimApplicationSetup editor;
    editor.bundleIdentifier = QStringLiteral("com.apple.TextEdit");
    const std::int32_t front = desktop.addApplication(editor).pid();
    desktop.workspace().activate(front);
    // The show callback is stored instead of run, standing in for waiting until captures in flight
    // have ended.
    std::function<void()> pending;
    int settingsOpened = 0;
    BrowserAccessAlert alert({alerts, desktop.workspace(), [&](std::function<void()> show) { pending = std::move(show); },
                              [&] { ++settingsOpened; }});

    alert.show(QStringLiteral("Safari"));
    EXPECT_TRUE(alerts.shown().empty()) << "a capture is in flight";
    ASSERT_TRUE(pending);
    // Running the deferred show is what puts the alert up.
    pending();
    ASSERT_EQ(alerts.shown().size(), 1u);
    const AlertRequest request = alerts.shown()[0].request;
    EXPECT_EQ(request.style, AlertStyle::Informational);
    EXPECT_EQ(request.message, "Browser Access Required");
    EXPECT_EQ(request.informativeText,
              "Lumenquill needs Automation permission to read page content from Safari.\n\nWhen you use Ask Anything or "
              "Explain on a web page, macOS will ask you to allow Lumenquill to control Safari. Please click \"OK\" when "
              "prompted.\n\nYou can manage this in System Settings \u2192 Privacy & Security \u2192 Automation.");
    EXPECT_EQ(request.buttons, (QStringList{QStringLiteral("Got It"), QStringLiteral("Open Settings")}));
    // After the alert, the editor that was in front is active again.
    EXPECT_EQ(desktop.workspace().frontmostApplication()->processIdentifier, front) << "focus handed back";
    EXPECT_EQ(settingsOpened, 0);

    // The answer is queued before the second show, and choosing Open Settings calls the settings
    // callback exactly once.
    alerts.answerNext(QStringLiteral("Open Settings"));
    alert.show(QStringLiteral("Safari"));
    pending();
    EXPECT_EQ(settingsOpened, 1);
}

TEST(BrowserAccessAlert, AskingForARestartWaitsForCapturesSaysWhatToDoAndGivesTheFocusBack)
{
    ManualScheduler scheduler;
    SimDesktop desktop{scheduler};
    SimAlerts alerts;
    SimApplicationSetup browser;
    // A Linux-style identifier rather than a reverse-domain one.
    browser.bundleIdentifier = QStringLiteral("chromium");
    const std::int32_t front = desktop.addApplication(browser).pid();
    desktop.workspace().activate(front);
    std::function<void()> pending;
    BrowserAccessAlert alert({alerts, desktop.workspace(), [&](std::function<void()> show) { pending = std::move(show); },
                              [] {}});

    // The restart request offers a single Got It button, so the empty settings callback is never
    // needed here.
    alert.showRestartNeeded(QStringLiteral("Chromium"));
    EXPECT_TRUE(alerts.shown().empty()) << "a capture is in flight";
    ASSERT_TRUE(pending);
    pending();
    ASSERT_EQ(alerts.shown().size(), 1u);
    const AlertRequest request = alerts.shown()[0].request;
    EXPECT_EQ(request.message, "Restart Chromium Once");
    EXPECT_EQ(request.informativeText,
              "Chromium was started while accessibility was off, so Lumenquill can't read its pages.\n\nQuit Chromium "
              "and start it again. This is needed only once, with no settings or flags.");
    EXPECT_EQ(request.buttons, QStringList{QStringLiteral("Got It")});
    EXPECT_EQ(desktop.workspace().frontmostApplication()->processIdentifier, front) << "focus handed back";
}

} // namespace
} // namespace lq
