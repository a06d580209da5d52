/*
 * Tests DeepCaptureRowModel against a simulated desktop whose time moves only when a test advances
 * the ManualScheduler, so timeouts and rate limits are checked deterministically. The fixture
 * wires a script host, an AppleScript lane, in-memory defaults, a browser detector and a consent
 * service into one model. Each test adds simulated browsers, calls refresh, runTest or
 * keyWindowRegained, then advances virtual time until the model reports nothing in flight.
 * Assertions read the model's observable state, its target, the consent service's persisted status
 * and how many scripts the host has run in total.
 */
#include "base/ManualScheduler.h"
#include "context/browser/DeepCaptureRowModel.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimScriptHost.h"
#include "support/SimElements.h"
#include "platform/sim/SimWorkspace.h"
#include "support/BrowserBundles.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

using Dialect = SimBrowserSetup::Dialect;
using StateKind = DeepCaptureRowModel::State::Kind;
using Status = AutomationConsentService::DeepCaptureStatus;
using ConsentState = SimAutomationConsent::State;

using testing::kSafari, testing::kChrome;
// Bundle identifier for a browser that the first test shows is reported as unsupported and never
// chosen as a target.
const QString kFirefox = QStringLiteral("org.mozilla.firefox");
// Every simulated browser opens this one tab, so a window with a page exists for probes unless a
// case removes it.
const SimTabSetup kPageTab{QStringLiteral("https://x.example/"), QStringLiteral("X"), {}, {}};

class DeepCaptureRowModelTest : public ::testing::Test {
protected:
    // Builds a browser of the given dialect with kPageTab, lets `adjust` change it before it is
    // registered, and takes the display name from the detector's table; `at` throws for a bundle
    // missing from that table.
    void add(const QString& bundle, Dialect dialect, const std::function<void(SimBrowserSetup&)>& adjust = {})
    {
        SimBrowserSetup browser = testing::browserWithTab(dialect, kPageTab);
        if (adjust)
            adjust(browser);
        desktop.addApplication(
            testing::browserApplication(bundle, BrowserDetector::browserTable().at(bundle).displayName, browser));
    }

    // Builds the BrowserInfo that expected states are compared against, so its fields must equal
    // the ones the model produces for an `idle` or similar state to compare equal.
    BrowserInfo info(const QString& bundle) const
    {
        const auto& entry = BrowserDetector::browserTable().at(bundle);
        return {entry.type, bundle, entry.displayName, std::nullopt, std::nullopt, 0};
    }

    // Runs virtual time until the model has no test in flight, giving up after Duration(60) so a
    // stuck probe ends the wait instead of looping.
    void settle() { scheduler.runUntil([&] { return !model.testInFlight(); }, Duration(60)); }
    // Total scripts the simulated host has run since the fixture was built; tests compare it
    // before and after an action to count the Apple Events sent.
    qsizetype events() { return desktop.scriptHost().scriptsRun().size(); }

    // Member order matters: each member below takes references to members declared above it, and
    // they are constructed in this order.
    ManualScheduler scheduler;
    SimDesktop desktop{scheduler};
    AppleScriptLane lane{desktop.scriptHost()};
    MemoryUserDefaults defaults;
    CaptureLimitationRecorder recorder{scheduler.clock()};
    BrowserDetector detector{desktop.workspace(), lane, scheduler, recorder};
    AutomationConsentService consent{lane, defaults, scheduler.clock()};
    DeepCaptureRowModel model{detector, consent, lane, desktop.workspace(), scheduler};
};

// Covers target choice step by step: no browser, then only an unscriptable one, then a default
// that is not scriptable, then a scriptable default.
TEST_F(DeepCaptureRowModelTest, RefreshChoosesTheBrowser)
{
    model.refresh();
    settle();
    EXPECT_EQ(model.state.get(), DeepCaptureRowModel::State::plain(StateKind::noBrowser));

    add(kFirefox, Dialect::firefox);
    model.refresh();
    settle();
    EXPECT_EQ(model.state.get(), DeepCaptureRowModel::State::named(StateKind::unsupported, QStringLiteral("Firefox")));
    EXPECT_EQ(model.target(), std::nullopt);

    add(kChrome, Dialect::chrome);
    add(kSafari, Dialect::safari);
    // Firefox as the https default cannot be scripted, so the choice falls to Chrome, the
    // scriptable browser added first.
    desktop.workspace().setDefaultApplication(QStringLiteral("https"), kFirefox);
    model.refresh();
    settle();
    EXPECT_EQ(model.target()->bundleID, kChrome) << "the first scriptable one when the default is not";
    EXPECT_EQ(model.state.get(), DeepCaptureRowModel::State::with(StateKind::idle, info(kChrome)));

    desktop.workspace().setDefaultApplication(QStringLiteral("https"), kSafari);
    model.refresh();
    settle();
    EXPECT_EQ(model.target()->bundleID, kSafari);
    EXPECT_EQ(events(), 0) << "hydration sends no Apple Event";
}

// Hydration maps the consent state and the persisted status to a state without running a script or
// showing a prompt; a persisted jsFlagOff, or no consent yet, leaves the row `idle`.
TEST_F(DeepCaptureRowModelTest, HydrationFromConsentAndPersistedStatus)
{
    add(kSafari, Dialect::safari);
    struct Case {
        const char* name;
        ConsentState consentState;
        std::optional<Status> persisted;
        DeepCaptureRowModel::State expected;
    };
    const Case cases[] = {
        {"granted and ready", ConsentState::granted, Status::ready,
         DeepCaptureRowModel::State::named(StateKind::ready, QStringLiteral("Safari"))},
        {"granted, flag off before", ConsentState::granted, Status::jsFlagOff,
         DeepCaptureRowModel::State::with(StateKind::idle, info(kSafari))},
        {"denied", ConsentState::denied, std::nullopt, DeepCaptureRowModel::State::plain(StateKind::denied)},
        {"never asked: no prompt", ConsentState::undetermined, Status::ready,
         DeepCaptureRowModel::State::with(StateKind::idle, info(kSafari))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case resets both the consent answer and the stored status key, so a status
        // persisted by one case cannot leak into the next.
        desktop.scriptHost().setAutomationConsent(kSafari, {c.consentState});
        defaults.remove(AutomationConsentService::statusKey(kSafari));
        if (c.persisted)
            consent.persist(*c.persisted, kSafari);
        model.refresh();
        settle();
        EXPECT_EQ(model.state.get(), c.expected);
    }
    EXPECT_EQ(events(), 0);
    EXPECT_EQ(desktop.scriptHost().consentPromptsShown(), 0);
}

// Each case builds its own stack with a fresh scheduler, lane and defaults, so nothing a previous
// case's probe leaves behind is shared.
TEST_F(DeepCaptureRowModelTest, ProbeVerdicts)
{
    struct Case {
        const char* name;
        std::function<void(SimBrowserSetup&)> browser;
        StateKind expected;
        std::optional<Status> persisted; // none: left as it was (jsFlagOff beforehand)
    };
    // `answer` makes the tab reply to the "1+1" probe with a string, and `failing` makes it raise
    // an error with the given number and message.
    const auto answer = [](QString value) {
        return [value](SimBrowserSetup& b) { b.windows[0].tabs[0].scriptAnswers = {{QStringLiteral("1+1"), SimScriptAnswer::Kind::string, value}}; };
    };
    const auto failing = [](std::int32_t number, QString message) {
        return [number, message](SimBrowserSetup& b) {
            b.windows[0].tabs[0].scriptAnswers = {{QStringLiteral("1+1"), SimScriptAnswer::Kind::error, {}, number, message}};
        };
    };
    // A reply of "2" counts as ready even with surrounding whitespace, while any other value such
    // as "11" means the JavaScript flag is off.
    const Case cases[] = {
        {"2 with blanks and a line break", answer(QStringLiteral(" 2\n")), StateKind::ready, Status::ready},
        {"11", answer(QStringLiteral("11")), StateKind::jsFlagOff, Status::jsFlagOff},
        {"JavaScript from Apple Events off", [](SimBrowserSetup& b) { b.javaScriptFromAppleEvents = false; }, StateKind::jsFlagOff,
         Status::jsFlagOff},
        {"no window", [](SimBrowserSetup& b) { b.windows.clear(); }, StateKind::needsWindow, std::nullopt},
        {"probe times out", [](SimBrowserSetup& b) { b.eventLatency = Duration(5); }, StateKind::transientError, std::nullopt},
        {"browser answers -1712 quickly", [](SimBrowserSetup& b) { b.hung = true; b.hangTimeout = Duration(1); },
         StateKind::transientError, std::nullopt},
        // A connection that closed (-609) or a browser that quit meanwhile (-600) tells nothing of
        // its JavaScript setting: what was known stays.
        {"connection invalid (-609)", failing(-609, QStringLiteral("Connection is invalid.")), StateKind::transientError, std::nullopt},
        {"browser quit (-600)", failing(-600, QStringLiteral("Application isn\u2019t running.")), StateKind::transientError,
         std::nullopt},
        {"another error (-2700)", failing(-2700, QStringLiteral("Chromium got an error")), StateKind::jsFlagOff, Status::jsFlagOff},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualScheduler localScheduler;
        SimDesktop localDesktop{localScheduler};
        AppleScriptLane localLane{localDesktop.scriptHost()};
        MemoryUserDefaults localDefaults;
        CaptureLimitationRecorder localRecorder{localScheduler.clock()};
        BrowserDetector localDetector{localDesktop.workspace(), localLane, localScheduler, localRecorder};
        AutomationConsentService localConsent{localLane, localDefaults, localScheduler.clock()};
        DeepCaptureRowModel row{localDetector, localConsent, localLane, localDesktop.workspace(), localScheduler};
        SimBrowserSetup browser = testing::browserWithTab(Dialect::chrome, kPageTab);
        c.browser(browser);
        localDesktop.addApplication(testing::browserApplication(kChrome, std::nullopt, browser));
        // The status is seeded as jsFlagOff, so the check after the probe reads jsFlagOff for
        // every case that must leave the stored status untouched.
        localConsent.persist(Status::jsFlagOff, kChrome);

        row.runTest(info(kChrome), false);
        localScheduler.runUntil([&] { return !row.testInFlight(); }, Duration(60));
        EXPECT_EQ(row.state.get().kind, c.expected);
        EXPECT_EQ(localConsent.persistedStatus(kChrome), c.persisted.value_or(Status::jsFlagOff));
        localScheduler.advance(Duration(60)); // a probe past its limit still holds the lane
    }
}

// The prompt takes Duration(5) to answer. At 0.5 the row is still probing, and by 0.7 it shows
// awaitingConsent; after the answer it probes again and ends ready, with exactly one prompt shown.
TEST_F(DeepCaptureRowModelTest, ButtonShowsAwaitingConsentWhileThePromptIsOpen)
{
    add(kSafari, Dialect::safari);
    desktop.scriptHost().setAutomationConsent(kSafari, {ConsentState::undetermined, SimAutomationConsent::Answer::allow, Duration(5)});
    std::vector<StateKind> seen;
    // The Subscription must live for the whole test, or the observer would stop recording the
    // state transitions.
    const Subscription watching = model.state.observe([&](const DeepCaptureRowModel::State& s) { seen.push_back(s.kind); });
    model.runTest(info(kSafari), false);
    model.refresh(); // ignored while the test runs
    scheduler.advance(Duration(0.5));
    EXPECT_EQ(model.state.get().kind, StateKind::probing);
    scheduler.advance(Duration(0.2));
    EXPECT_EQ(model.state.get().kind, StateKind::awaitingConsent);
    settle();
    EXPECT_EQ(seen, (std::vector<StateKind>{StateKind::probing, StateKind::awaitingConsent, StateKind::probing, StateKind::ready}));
    EXPECT_EQ(desktop.scriptHost().consentPromptsShown(), 1);
}

// With the flag off, regaining the key window retests at most once within two seconds.
TEST_F(DeepCaptureRowModelTest, KeyWindowRetestsSilentlyAtMostEveryTwoSeconds)
{
    add(kSafari, Dialect::safari, [](SimBrowserSetup& b) { b.javaScriptFromAppleEvents = false; });
    model.runTest(info(kSafari), true);
    settle();
    ASSERT_EQ(model.state.get().kind, StateKind::jsFlagOff);
    const qsizetype before = events();
    model.keyWindowRegained();
    settle();
    scheduler.advance(Duration(1));
    model.keyWindowRegained();
    settle();
    // The first regain ran one script, and the second, about one second later, was skipped.
    EXPECT_EQ(events() - before, 1);
    scheduler.advance(Duration(1.5));
    model.keyWindowRegained();
    settle();
    // The third regain comes about 2.5 seconds after the first, so it runs a second script.
    EXPECT_EQ(events() - before, 2);
}

} // namespace
} // namespace lq
