/*
 * Tests AutomationConsentService against a simulated script host with Safari running. It checks
 * how the system's automation-consent answer maps to a Consent value and how many prompts appear.
 * It also checks that an open prompt holds the AppleScript lane, and that persist stores the
 * status, the check time and the alert flag in memory-backed user defaults. determine runs the
 * service's task for up to 60 s of virtual time.
 */
#include "base/ManualScheduler.h"
#include "context/browser/AutomationConsentService.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimScriptHost.h"
#include "support/BrowserBundles.h"

#include <gtest/gtest.h>

#include <atomic>

namespace lq {
namespace {

using Consent = AutomationConsentService::AutomationConsent;
using Status = AutomationConsentService::DeepCaptureStatus;
using State = SimAutomationConsent::State;

using testing::kSafari;

class AutomationConsentServiceTest : public ::testing::Test {
protected:
    // Safari is set up as a running browser; Chrome is never added, which the not-running case
    // relies on.
    AutomationConsentServiceTest()
    {
        SimApplicationSetup setup;
        setup.bundleIdentifier = kSafari;
        setup.browser = SimBrowserSetup{};
        desktop.addApplication(setup);
    }

    // Fails the test if the task is not ready within 60 s of virtual time, then reads its result
    // anyway.
    Consent determine(const QString& bundle, bool ask)
    {
        Task<Consent> task = service.determineConsent(bundle, ask);
        EXPECT_TRUE(scheduler.runUntil([&] { return task.isReady(); }, Duration(60)));
        return task.result();
    }

    ManualScheduler scheduler;
    SimDesktop desktop{scheduler};
    AppleScriptLane lane{desktop.scriptHost()};
    MemoryUserDefaults defaults;
    AutomationConsentService service{lane, defaults, scheduler.clock()};
};

TEST_F(AutomationConsentServiceTest, MapsTheSystemAnswer)
{
    struct Case {
        const char* name;
        SimAutomationConsent consent;
        QString bundle;
        bool ask;
        Consent expected;
        int prompts;
    };
    // Consent is always set on Safari, and the bundle passed to determine decides what is asked.
    // In this table only the undetermined case with ask true and an allow answer shows a prompt;
    // denied with ask true shows none. Any status outside the mapped ones, and an identifier with
    // a trailing quote, both give unavailable.
    const Case cases[] = {
        {"granted (0)", {State::granted}, kSafari, false, Consent::granted, 0},
        {"denied (-1743)", {State::denied}, kSafari, true, Consent::denied, 0},
        {"never asked, no prompt (-1744)", {State::undetermined}, kSafari, false, Consent::undetermined, 0},
        {"never asked, prompt answered", {State::undetermined, SimAutomationConsent::Answer::allow}, kSafari, true,
         Consent::granted, 1},
        {"not running (-600), even when asking", {State::undetermined}, QStringLiteral("com.google.Chrome"), true,
         Consent::notRunning, 0},
        {"another status", {State::granted, SimAutomationConsent::Answer::allow, Duration(1), -1701}, kSafari, false,
         Consent::unavailable, 0},
        {"identifier that cannot be described", {State::granted}, QStringLiteral("com.apple.Safari\""), false,
         Consent::unavailable, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Prompts are compared as a difference because the script host keeps its count across
        // cases.
        desktop.scriptHost().setAutomationConsent(kSafari, c.consent);
        const int promptsBefore = desktop.scriptHost().consentPromptsShown();
        EXPECT_EQ(determine(c.bundle, c.ask), c.expected);
        EXPECT_EQ(desktop.scriptHost().consentPromptsShown() - promptsBefore, c.prompts);
    }
}

// A consent prompt holds the lane: the check has no time-out and everything behind it waits.
TEST_F(AutomationConsentServiceTest, OpenPromptHoldsTheLane)
{
    // Undetermined, and the prompt is answered deny after 30 s of virtual time.
    desktop.scriptHost().setAutomationConsent(kSafari, {State::undetermined, SimAutomationConsent::Answer::deny, Duration(30)});
    const Instant start = scheduler.now();
    Task<Consent> consent = service.determineConsent(kSafari, true);
    std::atomic<bool> behindRan = false;
    // Posted after the consent check, so it must wait until the prompt closes.
    lane.post([&] { behindRan = true; });
    ASSERT_TRUE(scheduler.runUntil([&] { return consent.isReady(); }, Duration(60)));
    EXPECT_EQ(consent.result(), Consent::denied);
    // Exactly 30 s, because the check has no shorter time-out of its own.
    EXPECT_NEAR((scheduler.now() - start).count(), 30.0, 1e-9);
    EXPECT_TRUE(scheduler.runUntil([&] { return behindRan.load(); }, Duration(1)));
}

TEST_F(AutomationConsentServiceTest, PersistKeepsStatusDateAndAlertFlag)
{
    const QString flag = AutomationConsentService::alertShownKey(kSafari);
    struct Step {
        Status status;
        std::optional<bool> flagAfter;
    };
    // Each step persists 5 s after the last, so the stored date is checked against a new time
    // every step. The alert flag is set by automationDenied and kept by jsFlagOff. It is removed
    // by ready, after which jsFlagOff leaves it absent.
    const Step steps[] = {
        {Status::automationDenied, true},
        {Status::jsFlagOff, true}, // left as it was
        {Status::ready, std::nullopt},
        {Status::jsFlagOff, std::nullopt},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(AutomationConsentService::rawValue(step.status).toStdString());
        scheduler.advance(Duration(5));
        service.persist(step.status, kSafari);
        EXPECT_EQ(service.persistedStatus(kSafari), step.status);
        // Keys are a fixed prefix followed by the bundle identifier, spelled out here as literal
        // strings.
        EXPECT_EQ(defaults.stringValue(QStringLiteral("deepCaptureStatus_com.apple.Safari")),
                  AutomationConsentService::rawValue(step.status));
        EXPECT_EQ(defaults.dateValue(QStringLiteral("deepCaptureCheckedAt_com.apple.Safari")), scheduler.clock().wallNow());
        EXPECT_EQ(defaults.boolValue(flag), step.flagAfter);
    }
    // A stored string that is not one of the raw values reads back as no status, and so does a
    // bundle never persisted.
    defaults.setString(AutomationConsentService::statusKey(kSafari), QStringLiteral("Ready"));
    EXPECT_EQ(service.persistedStatus(kSafari), std::nullopt);
    EXPECT_EQ(service.persistedStatus(QStringLiteral("com.google.Chrome")), std::nullopt);
}

} // namespace
} // namespace lq
