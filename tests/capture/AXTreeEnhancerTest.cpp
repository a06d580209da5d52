#include "CaptureTestSupport.h"
#include "platform/AccessibilityNames.h"

#include "base/BlockingPool.h"
#include "base/TimeAuthority.h"
#include "support/SimElements.h"

namespace lq {
namespace {

using capturetest::CaptureTest;
using Kind = AXTreeEnhancer::AppKind;

TEST(AXTreeEnhancerKindTest, MatchesBundlePrefixesCaseSensitively)
{
    struct Case {
        std::optional<QString> bundle;
        Kind kind;
    };
    const Case cases[] = {
        {QStringLiteral("com.google.Chrome"), Kind::chromium},
        {QStringLiteral("com.google.Chrome.canary"), Kind::chromium},
        {QStringLiteral("com.microsoft.edgemac.Dev"), Kind::chromium},
        {QStringLiteral("com.operasoftware.Opera"), Kind::chromium},
        {QStringLiteral("com.linear"), Kind::electron},
        {QStringLiteral("com.linearity.Curve"), Kind::electron}, // any identifier beginning with it
        {QStringLiteral("com.microsoft.VSCodeInsiders"), Kind::electron},
        {QStringLiteral("md.obsidian"), Kind::electron},
        {QStringLiteral("com.Google.Chrome"), Kind::other},
        {QStringLiteral("com.microsoft.vscode"), Kind::other},
        {QStringLiteral("com.apple.Safari"), Kind::other},
        {QString(), Kind::other},
        {std::nullopt, Kind::other},
        // Linux application identifiers: desktop entries, Flatpak ids, executables.
        {QStringLiteral("chromium"), Kind::chromium},
        {QStringLiteral("google-chrome-beta"), Kind::chromium},
        {QStringLiteral("com.brave.Browser"), Kind::chromium},
        {QStringLiteral("code"), Kind::electron},
        {QStringLiteral("code-insiders"), Kind::electron},
        {QStringLiteral("com.slack.Slack"), Kind::electron},
        {QStringLiteral("electron"), Kind::electron},
        {QStringLiteral("codeblocks"), Kind::other},
        {QStringLiteral("chromiumlike"), Kind::other},
        {QStringLiteral("gedit"), Kind::other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AXTreeEnhancer::appKind(c.bundle), c.kind) << c.bundle.value_or(QStringLiteral("<none>")).toStdString();
}

class AXTreeEnhancerTest : public CaptureTest {
protected:
    SimApplication& addApp(const QString& bundle, QStringList attributes, QStringList initiallyOn = {},
                           Duration latency = Duration(0))
    {
        SimApplicationSetup setup;
        setup.bundleIdentifier = bundle;
        setup.enhancementAttributes = std::move(attributes);
        setup.enhancementAttributesInitiallyOn = std::move(initiallyOn);
        setup.latency = latency;
        return desktop.addApplication(setup);
    }

    simtest::Timed<std::optional<AXTreeEnhancer::EnhancementToken>> enhance(std::int32_t pid)
    {
        return onWorker([this, pid] { return enhancer.enhance(pid); });
    }

    /// Lets a switch-off that is due (a timer, then a worker) finish, moving time at most 1 ms.
    bool switchedOff(std::int32_t pid)
    {
        return scheduler.runUntil([&] { return !enhancer.isEnhanced(pid) && BlockingPoolIdle(); }, Duration(0.001));
    }
    static bool BlockingPoolIdle() { return !TimeAuthority::anyGroupCanProgress(); }
};

TEST_F(AXTreeEnhancerTest, ElectronAppIsSwitchedOnWithAWaitAndOff30SecondsAfterTheLastRead)
{
    SimApplication& app = addApp(QStringLiteral("com.tinyspeck.slackmacgap"), {AXAttribute::manualAccessibility, AXAttribute::enhancedUserInterface});
    const auto first = enhance(app.pid());
    ASSERT_TRUE(first.value);
    EXPECT_EQ(first.value->attributes,
              (std::vector<AXTreeEnhancer::EnhancedAttribute>{{AXAttribute::manualAccessibility, false}, {AXAttribute::enhancedUserInterface, false}}));
    EXPECT_NEAR(first.elapsed.count(), 0.2, 1e-9);
    EXPECT_TRUE(app.isEnhanced());

    // A second read 20 s later costs no wait and pushes the switch-off to 30 s after it.
    scheduler.advance(Duration(20));
    const auto second = enhance(app.pid());
    EXPECT_EQ(second.value, first.value);
    EXPECT_EQ(second.elapsed.count(), 0);
    scheduler.advance(Duration(29.9));
    EXPECT_TRUE(enhancer.isEnhanced(app.pid()));
    scheduler.advance(Duration(0.1));
    EXPECT_TRUE(switchedOff(app.pid()));
    EXPECT_FALSE(app.isEnhanced());
    EXPECT_EQ(app.writeCount(AXAttribute::manualAccessibility), 2); // on, off
    EXPECT_EQ(app.writeCount(AXAttribute::enhancedUserInterface), 2);
    EXPECT_EQ(desktop.accessibility().mainThreadCallCount(), 0);
}

TEST_F(AXTreeEnhancerTest, ChromiumAlreadyOnStaysOnAndCostsNoWait)
{
    SimApplication& app = addApp(QStringLiteral("com.google.Chrome"), {AXAttribute::enhancedUserInterface}, {AXAttribute::enhancedUserInterface});
    const auto result = enhance(app.pid());
    ASSERT_TRUE(result.value);
    EXPECT_EQ(result.value->attributes, (std::vector<AXTreeEnhancer::EnhancedAttribute>{{AXAttribute::enhancedUserInterface, true}}));
    EXPECT_EQ(result.elapsed.count(), 0);

    scheduler.advance(Duration(30));
    EXPECT_TRUE(switchedOff(app.pid()));
    EXPECT_TRUE(app.isEnhanced());
    EXPECT_EQ(app.writeCount(AXAttribute::enhancedUserInterface), 1); // switched on, never off
}

// Brought to the front, a Chromium-family browser is enhanced on a worker before any read, so the
// press that follows finds its tree awake and waits for nothing; other applications are left alone.
TEST_F(AXTreeEnhancerTest, ABrowserComingToTheFrontIsEnhancedAheadOfThePress)
{
    SimApplication& chrome = addApp(QStringLiteral("com.google.Chrome"), {AXAttribute::enhancedUserInterface});
    SimApplication& other = addApp(QStringLiteral("com.example.Editor"), {AXAttribute::enhancedUserInterface});
    enhancer.enhanceAhead(other.pid(), QStringLiteral("com.example.Editor"));
    enhancer.enhanceAhead(chrome.pid(), QStringLiteral("com.google.Chrome"));
    ASSERT_TRUE(scheduler.runUntil([&] { return enhancer.isEnhanced(chrome.pid()); }, Duration(1)));
    EXPECT_TRUE(chrome.isEnhanced());
    EXPECT_FALSE(other.isEnhanced());
    EXPECT_EQ(other.writeCount(AXAttribute::enhancedUserInterface), 0);
    const auto press = enhance(chrome.pid());
    ASSERT_TRUE(press.value);
    EXPECT_EQ(press.elapsed.count(), 0);
    EXPECT_EQ(chrome.writeCount(AXAttribute::enhancedUserInterface), 1);
    EXPECT_EQ(desktop.accessibility().mainThreadCallCount(), 0);
}

TEST_F(AXTreeEnhancerTest, OtherAppsAndRefusedWritesGetNoToken)
{
    SimApplication& safari = addApp(QStringLiteral("com.apple.Safari"), {AXAttribute::enhancedUserInterface});
    EXPECT_FALSE(enhance(safari.pid()).value);
    EXPECT_EQ(safari.accessibilityCallCount(), 0);

    SimApplicationSetup refusing;
    refusing.bundleIdentifier = QStringLiteral("com.brave.Browser");
    refusing.enhancementAttributes = {AXAttribute::enhancedUserInterface};
    refusing.refusesEnhancementWrites = true;
    SimApplication& brave = desktop.addApplication(refusing);
    const auto result = enhance(brave.pid());
    EXPECT_FALSE(result.value);
    EXPECT_EQ(result.elapsed.count(), 0);
    EXPECT_FALSE(enhancer.isEnhanced(brave.pid()));
}

// Four reads of a slow Electron application start together: the first one's prior states hold
// for all of them, every one waits for its 200 ms, and the attributes go off exactly once.
TEST_F(AXTreeEnhancerTest, OverlappingEnhancementsShareTheFirstOne)
{
    SimApplication& app = addApp(QStringLiteral("notion.id"), {AXAttribute::manualAccessibility, AXAttribute::enhancedUserInterface}, {}, Duration(0.05));
    const Instant start = scheduler.now();
    std::vector<Task<std::optional<AXTreeEnhancer::EnhancementToken>>> calls;
    for (int i = 0; i < 4; ++i) calls.push_back(runBlocking([this, &app] { return enhancer.enhance(app.pid()); }));
    ASSERT_TRUE(scheduler.runUntil([&] {
        return std::all_of(calls.begin(), calls.end(), [](const auto& call) { return call.isReady(); });
    }));
    EXPECT_GE((scheduler.now() - start).count(), 0.2 + 4 * 0.05 - 1e-9);
    for (const auto& call : calls) {
        ASSERT_TRUE(call.result());
        EXPECT_EQ(call.result()->attributes,
                  (std::vector<AXTreeEnhancer::EnhancedAttribute>{{AXAttribute::manualAccessibility, false}, {AXAttribute::enhancedUserInterface, false}}));
    }
    EXPECT_EQ(app.writeCount(AXAttribute::manualAccessibility), 1);

    scheduler.advance(Duration(30));
    EXPECT_TRUE(switchedOff(app.pid()));
    // The switch-off's own writes take the application's latency.
    EXPECT_TRUE(scheduler.runUntil([&] { return app.writeCount(AXAttribute::enhancedUserInterface) == 2; }, Duration(0.2)));
    EXPECT_FALSE(app.isEnhanced());
    EXPECT_EQ(app.writeCount(AXAttribute::manualAccessibility), 2);
    EXPECT_EQ(app.writeCount(AXAttribute::enhancedUserInterface), 2);
}

// A read arriving while the first one waits for the tree to build waits with it: it never gets
// the token of a tree that is not there yet.
TEST_F(AXTreeEnhancerTest, ACallDuringTheSettleWaitsForItsEnd)
{
    SimApplication& app = addApp(QStringLiteral("com.tinyspeck.slackmacgap"), {AXAttribute::manualAccessibility, AXAttribute::enhancedUserInterface});
    const Instant start = scheduler.now();
    Task<std::optional<AXTreeEnhancer::EnhancementToken>> first = runBlocking([this, &app] { return enhancer.enhance(app.pid()); });
    scheduler.advance(Duration(0.1));
    ASSERT_FALSE(first.isReady());
    std::optional<Instant> secondDone;
    Task<std::optional<AXTreeEnhancer::EnhancementToken>> second = runBlocking([this, &app, &secondDone] {
        auto token = enhancer.enhance(app.pid());
        secondDone = scheduler.now();
        return token;
    });
    ASSERT_TRUE(scheduler.runUntil([&] { return first.isReady() && second.isReady(); }));
    ASSERT_TRUE(secondDone);
    EXPECT_GE((*secondDone - start).count(), 0.2 - 1e-9);
    EXPECT_EQ(second.result(), first.result());
    EXPECT_EQ(app.writeCount(AXAttribute::manualAccessibility), 1);
}

// A read that arrives while the 30 s switch-off is writing waits for it, then switches the
// attributes on again: its token never stands over attributes that are off.
TEST_F(AXTreeEnhancerTest, ARewriteDuringTheSwitchOffLeavesTheAttributesOn)
{
    SimApplication& app = addApp(QStringLiteral("notion.id"), {AXAttribute::manualAccessibility, AXAttribute::enhancedUserInterface}, {}, Duration(0.05));
    ASSERT_TRUE(enhance(app.pid()).value);
    scheduler.advance(Duration(30));
    // The switch-off is under way on a worker (each write takes the application's 50 ms).
    ASSERT_TRUE(scheduler.runUntil([&] { return !enhancer.isEnhanced(app.pid()); }, Duration(0.01)));
    const auto again = enhance(app.pid());
    ASSERT_TRUE(again.value);
    EXPECT_TRUE(enhancer.isEnhanced(app.pid()));
    ASSERT_TRUE(scheduler.runUntil([&] { return !TimeAuthority::anyGroupCanProgress(); }, Duration(1)));
    EXPECT_TRUE(app.isEnhanced());
    EXPECT_EQ(app.writeCount(AXAttribute::manualAccessibility), 3); // on, off, on
}

class AXUtilitiesTest : public CaptureTest {};

TEST_F(AXUtilitiesTest, WindowInfoReadsTheFocusedMainOrFirstWindow)
{
    SimWindowSetup first;
    first.name = QStringLiteral("first");
    first.title = QStringLiteral("First");
    SimWindowSetup second = first;
    second.name = QStringLiteral("second");
    second.title = QStringLiteral("Second");
    SimApplicationSetup setup;
    setup.windows = {first, second, second};
    setup.windows[2].name = QStringLiteral("third");
    SimApplication& app = desktop.addApplication(setup);
    app.setAttribute(app.element(QStringLiteral("first")), AXAttribute::url,
                     AXValue(AXURL{QStringLiteral("https://example.com/a")}));
    app.setAttribute(app.element(QStringLiteral("second")), AXAttribute::document,
                     AXValue(QStringLiteral("file:///tmp/notes.txt")));
    SimApplication& empty = desktop.addApplication(SimApplicationSetup{});

    const auto read = [&](std::int32_t pid) {
        return onWorker([&, pid] { return utilities.windowInfo(desktop.accessibility().applicationElement(pid)); }).value;
    };
    EXPECT_EQ(read(app.pid()), (AXUtilities::WindowInfo{QStringLiteral("First"), QStringLiteral("https://example.com/a"), std::nullopt}));
    app.setMainWindow(app.element(QStringLiteral("second")));
    EXPECT_EQ(read(app.pid()), (AXUtilities::WindowInfo{QStringLiteral("Second"), QStringLiteral("file:///tmp/notes.txt"), std::nullopt}));
    EXPECT_EQ(read(empty.pid()), AXUtilities::WindowInfo{});
}

// A browser window over AT-SPI is named "<page> - <browser>" and holds no address: its page
// element names the page and holds the address. A window whose page element is missing gives
// the window's own title and no address.
TEST_F(AXUtilitiesTest, WindowInfoTakesTheTitleAndAddressOfTheWindowsPageElement)
{
    SimWindowSetup window;
    window.name = QStringLiteral("window");
    window.title = QStringLiteral("Rivers - Chromium");
    window.focused = true;
    window.children = {lq::testing::element(AXRole::webArea, {{AXAttribute::title, AXValue(QStringLiteral("Rivers"))},
                                                 {AXAttribute::url, AXValue(AXURL{QStringLiteral("http://127.0.0.1/rivers")})}})};
    SimApplicationSetup setup;
    setup.windows = {window};
    SimApplication& app = desktop.addApplication(setup);
    const SimElementId windowId = app.element(QStringLiteral("window"));
    const auto read = [&] {
        return onWorker([&] { return utilities.windowInfo(desktop.accessibility().applicationElement(app.pid())); }).value;
    };
    const auto page = onWorker([&] {
        const auto front = desktop.accessibility().attribute(desktop.accessibility().applicationElement(app.pid()),
                                                             AXAttribute::focusedWindow).element();
        return desktop.accessibility().attribute(*front, AXAttribute::children).elements()->front();
    }).value;

    app.setAttribute(windowId, AXAttribute::webDocument, AXValue(page));
    EXPECT_EQ(read(), (AXUtilities::WindowInfo{QStringLiteral("Rivers"), QStringLiteral("http://127.0.0.1/rivers"), page}));
    // The window knows the attribute but shows no page now: its own title, no address.
    app.setAttribute(windowId, AXAttribute::webDocument, AXValue(QString()));
    EXPECT_EQ(read(), (AXUtilities::WindowInfo{QStringLiteral("Rivers - Chromium"), std::nullopt, std::nullopt}));
}

TEST_F(AXUtilitiesTest, FocusedApplicationElementEnhancesTheTarget)
{
    SimApplicationSetup setup;
    setup.bundleIdentifier = QStringLiteral("com.google.Chrome");
    setup.enhancementAttributes = {AXAttribute::enhancedUserInterface};
    SimApplication& chrome = desktop.addApplication(setup);
    EXPECT_FALSE(onWorker([&] { return utilities.focusedApplicationElement(std::nullopt); }).value);

    desktop.workspace().activate(chrome.pid());
    scheduler.runUntilIdle();
    const auto element = onWorker([&] { return utilities.focusedApplicationElement(std::nullopt); }).value;
    ASSERT_TRUE(element);
    EXPECT_EQ(element->ownerPid(), chrome.pid());
    EXPECT_TRUE(chrome.isEnhanced());
}

} // namespace
} // namespace lq
