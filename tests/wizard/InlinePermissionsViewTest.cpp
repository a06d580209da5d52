// The permission rows and the browser row: row states and subtitles from the walkthrough's
// snapshot and phase, the browser row's eleven states, the JavaScript hint, the Safari
// instructions, presses during a test, and the silent retest when the window is key again.

#include "WelcomeTestSupport.h"

#include "platform/DesktopConventions.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

using testing::WelcomeFixture;
using PermissionPhase = PermissionWalkthroughModel::Phase;
using Snapshot = PermissionWalkthroughModel::Snapshot;
using Step = PermissionStep;
using Row = InlinePermissionsView::RowState;
using BrowserState = DeepCaptureRowModel::State;
using Kind = DeepCaptureRowModel::State::Kind;

// Builds a Snapshot from the four grant flags in the order its aggregate takes them, then the
// microphone's authorization status; the status defaults to notDetermined, so most cases pass only
// the flags.
Snapshot snapshot(bool ax, bool im, bool sr, bool mic, AuthorizationStatus micStatus = AuthorizationStatus::notDetermined)
{
    return {ax, im, sr, mic, micStatus};
}

// Each case pairs a step with a phase and a snapshot. A granted flag gives granted even while
// idle. A step that is waited on or offered shows waiting or offered, and a later step stays
// pending. Once settled, an ungranted accessibility row stays pending, while the optional screen
// recording and microphone rows read declined. A restricted microphone status gives restricted
// whether the row is offered or settled, and it overrides offered.
TEST(InlinePermissionsRows, StateFromTheSnapshotAndThePhase)
{
    const Snapshot none = snapshot(false, false, false, false);
    const Snapshot tier1 = snapshot(true, true, false, false);
    const Snapshot restricted = snapshot(true, true, false, false, AuthorizationStatus::restricted);
    struct Case {
        Step step;
        PermissionPhase phase;
        Snapshot snap;
        Row expected;
    };
    const Case cases[] = {
        {Step::accessibility, PermissionPhase::idle(), snapshot(true, false, false, false), Row::granted},
        {Step::accessibility, PermissionPhase::idle(), none, Row::pending},
        {Step::inputMonitoring, PermissionPhase::waiting(Step::inputMonitoring), snapshot(true, false, false, false), Row::waiting},
        {Step::screenRecording, PermissionPhase::waiting(Step::inputMonitoring), none, Row::pending},
        {Step::screenRecording, PermissionPhase::offering(Step::screenRecording, false), tier1, Row::offered},
        {Step::microphone, PermissionPhase::offering(Step::screenRecording, true), tier1, Row::pending},
        {Step::microphone, PermissionPhase::offering(Step::microphone, false), tier1, Row::offered},
        {Step::microphone, PermissionPhase::offering(Step::microphone, false), restricted, Row::restricted},
        {Step::accessibility, PermissionPhase::settled(), none, Row::pending},
        {Step::screenRecording, PermissionPhase::settled(), tier1, Row::declined},
        {Step::microphone, PermissionPhase::settled(), tier1, Row::declined},
        {Step::microphone, PermissionPhase::settled(), restricted, Row::restricted},
        {Step::microphone, PermissionPhase::settled(), snapshot(true, true, false, true, AuthorizationStatus::authorized), Row::granted},
    };
    for (const Case& c : cases) {
        // The trace names the step's title and the case's index, found by pointer difference
        // within the array, so a failure reads like "Microphone case 7".
        SCOPED_TRACE(InlinePermissionsView::title(c.step).toStdString() + " case " + std::to_string(&c - cases));
        EXPECT_EQ(InlinePermissionsView::rowState(c.step, c.phase, c.snap), c.expected);
    }
}

// The microphone row's offered and declined subtitles switch to the Settings instruction when its
// status is denied. The screen recording row keeps its usual optional subtitle under the same
// denied microphone status. Restricted, granted and pending rows show their fixed texts here.
TEST(InlinePermissionsRows, Subtitles)
{
    const Snapshot denied = snapshot(true, true, false, false, AuthorizationStatus::denied);
    const Snapshot undetermined = snapshot(true, true, false, false);
    struct Case {
        Step step;
        Row row;
        Snapshot snap;
        const char* expected;
    };
    const Case cases[] = {
        {Step::inputMonitoring, Row::waiting, undetermined, "Toggle Lumenquill on in the list"},
        {Step::microphone, Row::offered, denied, "Turn on Lumenquill in Settings"},
        {Step::microphone, Row::declined, denied, "Turn on Lumenquill in Settings"},
        {Step::microphone, Row::offered, undetermined, "Voice transcription (optional)"},
        {Step::screenRecording, Row::declined, denied, "Answers about your whole screen (optional)"},
        {Step::microphone, Row::restricted, undetermined, "Managed by your organization"},
        {Step::accessibility, Row::granted, undetermined, "Reads selected text"},
        {Step::inputMonitoring, Row::pending, undetermined, "Global keyboard shortcuts"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InlinePermissionsView::rowSubtitle(c.step, c.row, c.snap), QString::fromUtf8(c.expected));
}

TEST(InlinePermissionsRows, OnLinuxTheSubtitlesNameNoSettingsList)
{
    // Linux conventions apply for as long as this object lives, which here is the whole test.
    const ScopedDesktopConventions onLinux(DesktopConventions::linuxDesktop());
    const Snapshot denied = snapshot(true, true, false, false, AuthorizationStatus::denied);
    EXPECT_EQ(InlinePermissionsView::rowSubtitle(Step::accessibility, Row::waiting, denied), "Waiting for the desktop to allow it");
    // On Linux a denied microphone status gives the same subtitle for the offered and the declined
    // row.
    EXPECT_EQ(InlinePermissionsView::rowSubtitle(Step::microphone, Row::offered, denied), "No microphone found");
    EXPECT_EQ(InlinePermissionsView::rowSubtitle(Step::microphone, Row::declined, denied), "No microphone found");
}

// Linux has neither Input Monitoring nor Screen Recording: the rows keep their places and say what
// each is there; nothing asks a browser for consent, so nothing promises a question.
TEST(InlinePermissionsRows, OnLinuxTheRowsAndTheBrowserLineSpeakLinux)
{
    const ScopedDesktopConventions onLinux(DesktopConventions::linuxDesktop());
    EXPECT_EQ(InlinePermissionsView::title(Step::accessibility), "Accessibility");
    EXPECT_EQ(InlinePermissionsView::title(Step::inputMonitoring), "Keyboard Shortcuts");
    EXPECT_EQ(InlinePermissionsView::title(Step::screenRecording), "Window Pictures");
    EXPECT_EQ(InlinePermissionsView::title(Step::microphone), "Microphone");
    // The no-browser and awaiting-consent lines drop the promise of a question and the macOS name
    // that the default conventions give them (see the table below).
    EXPECT_EQ(InlinePermissionsView::browserStatusText(BrowserState::plain(Kind::noBrowser)),
              "Pages are read through accessibility — nothing to set up.");
    EXPECT_EQ(InlinePermissionsView::browserStatusText(BrowserState::plain(Kind::awaitingConsent)),
              "The browser is asking — click Allow.");
}

// All eleven kinds of the browser row are covered. An empty action string is the table's way of
// expecting browserActionTitle to return empty for that state. Only jsFlagOff and needsWindow show
// the JavaScript hint, and only once the walkthrough has settled.
TEST(InlinePermissionsBrowser, StatusLineActionAndHintForEveryState)
{
    // The status texts below expect this BrowserInfo's display name, "Google Chrome", to appear in
    // them.
    const BrowserInfo chrome{BrowserType::chrome, QStringLiteral("com.google.Chrome"), QStringLiteral("Google Chrome"), {}, {}, 0};
    struct Case {
        BrowserState state;
        const char* status;
        const char* action;
        bool hint;
    };
    // named() builds a state from a browser name, with() from a BrowserInfo, and plain() from the
    // kind alone.
    const Case cases[] = {
        {BrowserState::named(Kind::unsupported, "Firefox"), "Firefox uses standard capture — nothing to set up.", "", false},
        {BrowserState::with(Kind::idle, chrome), "Full pages in Google Chrome (optional)", "Connect", false},
        {BrowserState::named(Kind::ready, "Safari"), "Connected to Safari", "", false},
        {BrowserState::with(Kind::jsFlagOff, chrome), "One browser setting left", "Test again", true},
        {BrowserState::with(Kind::needsWindow, chrome), "Open a tab in Google Chrome, then test again", "Test again", true},
        {BrowserState::named(Kind::browserNotRunning, "Arc"), "Open Arc to connect", "", false},
        {BrowserState::plain(Kind::noBrowser), "We'll ask when you first use it in a browser.", "", false},
        {BrowserState::plain(Kind::probing), "Connecting…", "", false},
        {BrowserState::plain(Kind::awaitingConsent), "macOS is asking — click Allow.", "", false},
        {BrowserState::plain(Kind::denied), "Denied — change anytime in Settings", "Open Settings", false},
        {BrowserState::plain(Kind::transientError), "Couldn't check — test again", "Test again", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(InlinePermissionsView::browserStatusText(c.state), QString::fromUtf8(c.status));
        EXPECT_EQ(InlinePermissionsView::browserActionTitle(c.state), QString::fromUtf8(c.action));
        EXPECT_EQ(InlinePermissionsView::showsJavaScriptHint(PermissionPhase::settled(), c.state), c.hint);
        // While the walkthrough is still offering a step, no state shows the hint, including the
        // two that do once settled.
        EXPECT_FALSE(InlinePermissionsView::showsJavaScriptHint(PermissionPhase::offering(Step::microphone, false), c.state));
    }
}

TEST(InlinePermissionsBrowser, JavaScriptInstructionsPerBrowser)
{
    // The simulated preferences start empty, so Safari counts as having no Develop menu yet.
    SimApplicationPreferences prefs;
    const BrowserInfo safari{BrowserType::safari, QStringLiteral("com.apple.Safari"), QStringLiteral("Safari"), {}, {}, 0};
    const BrowserInfo brave{BrowserType::chromiumBased, QStringLiteral("com.brave.Browser"), QStringLiteral("Brave Browser"), {}, {}, 0};
    // Without the Develop menu, Safari's instructions add the step that turns it on.
    EXPECT_EQ(InlinePermissionsView::javaScriptInstructions(safari, &prefs),
              "In Safari: Settings → Advanced → Show features for web developers, then Develop → Allow JavaScript from Apple Events.");
    prefs.set(QStringLiteral("com.apple.Safari"), QStringLiteral("IncludeDevelopMenu"), QStringLiteral("1"));
    // The string "1" in IncludeDevelopMenu does not count as the Develop menu being enabled.
    EXPECT_FALSE(isSafariDevelopMenuEnabled(&prefs)) << "only a Boolean true counts";
    prefs.set(QStringLiteral("com.apple.Safari"), QStringLiteral("IncludeDevelopMenu"), true);
    // Once IncludeDevelopMenu holds a Boolean true, the instruction starts at the Develop menu.
    EXPECT_EQ(InlinePermissionsView::javaScriptInstructions(safari, &prefs),
              "In Safari: Develop menu → Allow JavaScript from Apple Events.");
    // A Chromium-based browser gets the View → Developer path under its own display name, whatever
    // Safari's preference holds.
    EXPECT_EQ(InlinePermissionsView::javaScriptInstructions(brave, &prefs),
              "In Brave Browser: View → Developer → Allow JavaScript from Apple Events.");
    // A null preferences pointer reads as the Develop menu being off.
    EXPECT_FALSE(isSafariDevelopMenuEnabled(nullptr));
}

class InlinePermissionsViewTest : public ::testing::Test, public WelcomeFixture {
protected:
    // Grants all four permissions before showing, so the walkthrough settles without any row being
    // offered.
    void settled()
    {
        setGranted(true, true, true, true);
        show();
        ASSERT_EQ(walkthrough().phase(), PermissionPhase::settled());
    }
};

// With only accessibility granted, nothing is offered until "welcome.grantAccess" starts the
// walkthrough. The walkthrough then waits on input monitoring.
TEST_F(InlinePermissionsViewTest, RowsDimUntilTheirTurnAndOfferAllowAndPassingOver)
{
    setGranted(true, false, false, false);
    show();
    EXPECT_FALSE(has(QStringLiteral("permission.screenRecording.allow"))) << "no button before the walkthrough starts";
    click(QStringLiteral("welcome.grantAccess"));
    EXPECT_TRUE(has(QStringLiteral("permission.inputMonitoring.progress")));
    EXPECT_EQ(textIn(QStringLiteral("permission.inputMonitoring.subtitle")), "Toggle Lumenquill on in the list");

    setGranted(true, true, false, false);
    // The poll picks up the new grant and moves the walkthrough on to offering screen recording.
    poll();
    ASSERT_TRUE(has(QStringLiteral("permission.screenRecording.allow")));
    click(QStringLiteral("permission.screenRecording.skip"));
    ASSERT_EQ(walkthrough().phase(), PermissionPhase::offering(Step::microphone, false));
    click(QStringLiteral("permission.microphone.allow"));
    // The last entry in routed records the route the Allow press took, and its first element names
    // it.
    EXPECT_EQ(routed.back().first, "microphone");
    click(QStringLiteral("permission.microphone.skip"));
    ASSERT_EQ(walkthrough().phase(), PermissionPhase::settled());
    // Skipped optional rows offer one Allow after settling, with their usual subtitle.
    EXPECT_TRUE(has(QStringLiteral("permission.screenRecording.allow")));
    EXPECT_FALSE(has(QStringLiteral("permission.screenRecording.skip")));
    EXPECT_EQ(textIn(QStringLiteral("permission.screenRecording.subtitle")), "Answers about your whole screen (optional)");
}

// Before the walkthrough settles, the browser row shows only its idle status. After that, Connect
// starts one test, and further Connect or retest presses during that test add none. A jsFlagOff
// result brings up the hint with Chrome's instructions.
TEST_F(InlinePermissionsViewTest, TheBrowserRowActsOnlyOnceSettledAndShowsTheHint)
{
    addChrome(false);
    // Consent not yet given: the first connection's prompt stays up for a virtual second, so the
    // test is surely still running when the row is pressed again.
    desktop.scriptHost().setAutomationConsent(
        kChrome, SimAutomationConsent{SimAutomationConsent::State::undetermined, SimAutomationConsent::Answer::allow, Duration(1)});
    setGranted(false, false, false, false);
    show();
    EXPECT_EQ(textIn(QStringLiteral("browser.status")), "Full pages in Google Chrome (optional)");
    EXPECT_FALSE(has(QStringLiteral("browser.action"))) << "no button until the walkthrough has settled";

    setGranted(true, true, true, true);
    poll();
    ASSERT_EQ(walkthrough().phase(), PermissionPhase::settled());
    ASSERT_TRUE(has(QStringLiteral("browser.action")));
    // Script runs are counted from here, so the count covers only the connection that follows.
    const qsizetype beforeConnect = scriptsRun();
    ASSERT_EQ(browserModel().state().kind, Kind::idle);
    InlinePermissionsView::connectBrowser(browserModel()); // what the row's "Connect" does
    ASSERT_TRUE(browserModel().testInFlight()) << "the consent prompt is still up";
    InlinePermissionsView::connectBrowser(browserModel());
    InlinePermissionsView::retestBrowser(browserModel());
    settleBrowser();
    EXPECT_EQ(desktop.scriptHost().consentPromptsShown(), 1);
    EXPECT_EQ(scriptsRun() - beforeConnect, 1) << "one test, one probe";
    ASSERT_EQ(browserModel().state().kind, Kind::jsFlagOff);
    EXPECT_TRUE(has(QStringLiteral("browser.hint")));
    EXPECT_EQ(textIn(QStringLiteral("browser.hint.text")),
              "In Google Chrome: View → Developer → Allow JavaScript from Apple Events.");

    // Both "Test again" buttons retest, not silently.
    const qsizetype before = scriptsRun();
    click(QStringLiteral("browser.hint.retest"));
    settleBrowser();
    click(QStringLiteral("browser.action"));
    settleBrowser();
    // Between them, the hint's retest and the row's action run two scripts, one per press.
    EXPECT_EQ(scriptsRun() - before, 2);
}

// Each time the window becomes key again, a retest follows, unless one ran less than 2.0 s
// earlier. The first makeKey retests (1 script). One 0.5 s later is skipped. After a further 2 s
// (2.5 s since the first), it retests again (2 scripts).
TEST_F(InlinePermissionsViewTest, RegainingKeyRetestsSilentlyAtMostEveryTwoSeconds)
{
    addChrome(false);
    settled();
    click(QStringLiteral("browser.action"));
    settleBrowser();
    ASSERT_EQ(browserModel().state().kind, Kind::jsFlagOff);

    const qsizetype before = scriptsRun();
    window().resignKey();
    // Settling after resignKey lets the window's loss of key status take effect before it becomes
    // key again.
    settle();
    window().makeKeyAndOrderFront();
    settleBrowser();
    EXPECT_EQ(scriptsRun() - before, 1);
    wait(0.5);
    window().resignKey();
    settle();
    window().makeKeyAndOrderFront();
    settleBrowser();
    EXPECT_EQ(scriptsRun() - before, 1) << "not again within 2.0 s";
    wait(2);
    window().resignKey();
    settle();
    window().makeKeyAndOrderFront();
    settleBrowser();
    EXPECT_EQ(scriptsRun() - before, 2);
}

TEST_F(InlinePermissionsViewTest, DeniedBrowserOpensTheAutomationSettings)
{
    settled();
    // The denied state is set straight on the model's state. The settle lets the row redraw with
    // its "Open Settings" action before the click.
    browserModel().state.set(DeepCaptureRowModel::State::plain(Kind::denied));
    settle();
    click(QStringLiteral("browser.action"));
    EXPECT_EQ(automationOpened, 1);
}

} // namespace
} // namespace lq
