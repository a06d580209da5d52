/*
 * Tests BrowserDetector on simulated applications. It checks whether a running application counts
 * as a browser, and which type and name it gets. It checks reading the front tab's URL and title
 * through AppleScript on a shared lane, and falling back to no URL or title when the lane stays
 * blocked past 4 s. It also checks listing running browsers and the default browser, including
 * Linux desktop-entry identifiers. add builds one application whose browser, when given, has one
 * window with a single tab on kUrl; withTabInfo waits up to 60 s of virtual time for the tab read.
 */
#include "base/Log.h"
#include "base/ManualScheduler.h"
#include "context/browser/BrowserDetector.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimScriptHost.h"
#include "platform/sim/SimWorkspace.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

using Dialect = SimBrowserSetup::Dialect;

const QString kUrl = QStringLiteral("https://reefs.example.org/");

class BrowserDetectorTest : public ::testing::Test {
protected:
    // latency delays the simulated browser's replies, which the blocked-lane test uses to hold the
    // lane.
    std::int32_t add(const QString& bundle, std::optional<QString> name, std::optional<Dialect> dialect,
                     QString title = QStringLiteral("Reefs"), Duration latency = Duration(0))
    {
        SimApplicationSetup setup;
        setup.bundleIdentifier = bundle;
        setup.name = std::move(name);
        if (dialect) {
            SimBrowserSetup browser;
            browser.dialect = *dialect;
            browser.eventLatency = latency;
            browser.windows = {{{{kUrl, title, {}, {}}}, 0}};
            setup.browser = browser;
        }
        return desktop.addApplication(setup).pid();
    }

    std::optional<BrowserInfo> withTabInfo(std::int32_t pid)
    {
        Task<std::optional<BrowserInfo>> task = detector.detectWithTabInfo(pid);
        EXPECT_TRUE(scheduler.runUntil([&] { return task.isReady(); }, Duration(60)));
        return task.result();
    }

    ManualScheduler scheduler;
    SimDesktop desktop{scheduler};
    AppleScriptLane lane{desktop.scriptHost()};
    CaptureLimitationRecorder recorder{scheduler.clock()};
    BrowserDetector detector{desktop.workspace(), lane, scheduler, recorder};
};

TEST_F(BrowserDetectorTest, IdentifiesAndReadsTheFrontTab)
{
    struct Case {
        const char* name;
        QString bundle;
        std::optional<QString> localizedName;
        std::optional<Dialect> dialect;
        QString title;
        std::optional<BrowserType> type; // none: not a browser
        QString appName;
        std::optional<QString> url;
        std::optional<QString> readTitle;
        // events counts the scripts the host ran during detect and withTabInfo together.
        qsizetype events;
    };
    // Safari and Chrome dialects run two scripts and return URL and title; the Firefox dialect
    // runs one and returns a title but no URL; non-browsers run none. Lowercase com.apple.safari
    // is not matched, and Orion is a browser of unknown type. Without a localized name, a display
    // name is still given.
    const Case cases[] = {
        {"Safari", QStringLiteral("com.apple.Safari"), QStringLiteral("Safari"), Dialect::safari, QStringLiteral("Reefs"),
         BrowserType::safari, QStringLiteral("Safari"), kUrl, QStringLiteral("Reefs"), 2},
        {"display name when the system has none", QStringLiteral("com.apple.SafariTechnologyPreview"), std::nullopt,
         Dialect::safari, QStringLiteral("Reefs"), BrowserType::safari, QStringLiteral("Safari Technology Preview"), kUrl,
         QStringLiteral("Reefs"), 2},
        {"localized name wins", QStringLiteral("com.google.Chrome.beta"), QStringLiteral("Chrome Beta"), Dialect::chrome,
         QStringLiteral("Reefs"), BrowserType::chrome, QStringLiteral("Chrome Beta"), kUrl, QStringLiteral("Reefs"), 2},
        {"empty title is absent", QStringLiteral("com.brave.Browser"), QStringLiteral("Brave"), Dialect::chrome, QString(),
         BrowserType::chromiumBased, QStringLiteral("Brave"), kUrl, std::nullopt, 2},
        {"Orion: window name, no URL", QStringLiteral("com.kagi.kagimacOS"), QStringLiteral("Orion"), Dialect::firefox,
         QStringLiteral("Reefs"), BrowserType::unknown, QStringLiteral("Orion"), std::nullopt, QStringLiteral("Reefs"), 1},
        {"Firefox: window name, no URL", QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox"), Dialect::firefox,
         QStringLiteral("Reefs"), BrowserType::firefox, QStringLiteral("Firefox"), std::nullopt, QStringLiteral("Reefs"), 1},
        {"identifier match is exact", QStringLiteral("com.apple.safari"), QStringLiteral("safari"), Dialect::safari,
         QStringLiteral("Reefs"), std::nullopt, {}, std::nullopt, std::nullopt, 0},
        {"not a browser", QStringLiteral("com.apple.TextEdit"), QStringLiteral("TextEdit"), std::nullopt, {}, std::nullopt,
         {}, std::nullopt, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int32_t pid = add(c.bundle, c.localizedName, c.dialect, c.title);
        const qsizetype before = desktop.scriptHost().scriptsRun().size();
        // In every browser case the plain detect result carries no URL; only withTabInfo reads the
        // tab.
        const std::optional<BrowserInfo> plain = detector.detect(pid);
        const std::optional<BrowserInfo> read = withTabInfo(pid);
        ASSERT_EQ(plain.has_value(), c.type.has_value());
        ASSERT_EQ(read.has_value(), c.type.has_value());
        EXPECT_EQ(desktop.scriptHost().scriptsRun().size() - before, c.events);
        if (!c.type)
            continue;
        EXPECT_EQ(plain->type, *c.type);
        EXPECT_EQ(plain->appName, c.appName);
        EXPECT_EQ(plain->pid, pid);
        EXPECT_EQ(plain->url, std::nullopt);
        EXPECT_EQ(read->url, c.url);
        EXPECT_EQ(read->title, c.readTitle);
    }
    // An unknown pid is not a browser, and no case records a limitation.
    EXPECT_EQ(detector.detect(99999), std::nullopt);
    EXPECT_TRUE(recorder.recent().empty());
}

TEST_F(BrowserDetectorTest, BlockedLaneDegradesAfterFourSecondsAndLeavesOutTheReads)
{
    LogCapture log;
    // Edge replies only after 20 s, holding the lane while the Safari read waits behind it.
    const std::int32_t slow = add(QStringLiteral("com.microsoft.edgemac"), QStringLiteral("Edge"), Dialect::chrome,
                                  QStringLiteral("Slow"), Duration(20));
    const std::int32_t safari = add(QStringLiteral("com.apple.Safari"), QStringLiteral("Safari"), Dialect::safari);
    // Started first so that it occupies the lane.
    Task<std::optional<BrowserInfo>> blocking = detector.detectWithTabInfo(slow);
    const Instant start = scheduler.now();
    const std::optional<BrowserInfo> degraded = withTabInfo(safari);

    ASSERT_TRUE(degraded.has_value());
    // The Safari read gives up at exactly 4 s and returns with URL and title absent.
    EXPECT_NEAR((scheduler.now() - start).count(), 4.0, 1e-9);
    EXPECT_EQ(degraded->url, std::nullopt);
    EXPECT_EQ(degraded->title, std::nullopt);
    // Both reads ran out of time: the blocked browser's own and the one queued behind it, one
    // limitation each.
    QStringList details;
    for (const CaptureLimitation& limitation : recorder.recent()) {
        EXPECT_EQ(limitation.kind, CaptureLimitation::Kind::browserScriptFailed);
        details.append(limitation.detail.value_or(QString()));
    }
    const QString detail = QStringLiteral("Reading the active tab of %1 timed out (Automation lane blocked): page "
                                          "URL/title and JavaScript page text were unavailable.");
    EXPECT_EQ(details, (QStringList{detail.arg(QStringLiteral("Edge")), detail.arg(QStringLiteral("Safari"))}));
    EXPECT_TRUE(log.contains(QStringLiteral("[BrowserDetector] Tab info timed out (lane blocked) \u2014 degrading to nil url/title")));

    // The blocked browser's own read delivers once it returns (it is past its own 4 s too).
    ASSERT_TRUE(scheduler.runUntil([&] { return blocking.isReady(); }, Duration(60)));
    // Runs past everything pending; no script naming Safari's bundle may appear, so the expired
    // read was dropped rather than sent late.
    scheduler.advance(Duration(60));
    for (const QString& source : desktop.scriptHost().scriptsRun())
        EXPECT_FALSE(source.contains(QStringLiteral("com.apple.Safari"))) << "the expired read was sent";
}

TEST_F(BrowserDetectorTest, RunningBrowsersAndDefaultBrowser)
{
    // TextEdit is skipped, and the browsers are listed in the order they were added.
    add(QStringLiteral("com.apple.TextEdit"), QStringLiteral("TextEdit"), std::nullopt);
    add(QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox"), Dialect::firefox);
    add(QStringLiteral("com.google.Chrome"), QStringLiteral("Google Chrome"), Dialect::chrome);
    QStringList bundles;
    for (const BrowserInfo& info : detector.runningBrowsers())
        bundles.append(info.bundleID);
    EXPECT_EQ(bundles, (QStringList{QStringLiteral("org.mozilla.firefox"), QStringLiteral("com.google.Chrome")}));

    // There is no default browser until an https handler is set.
    EXPECT_EQ(detector.defaultBrowserBundleID(), std::nullopt);
    desktop.workspace().setDefaultApplication(QStringLiteral("https"), QStringLiteral("com.google.Chrome"));
    EXPECT_EQ(detector.defaultBrowserBundleID(), QStringLiteral("com.google.Chrome"));
    // The table of known browsers holds 31 entries.
    EXPECT_EQ(BrowserDetector::browserTable().size(), 31u);
}

TEST_F(BrowserDetectorTest, LinuxDesktopEntriesAreTheSameBrowsers)
{
    // Linux-style identifiers: chromium is chromium-based, google-chrome is Chrome and firefox-esr
    // is Firefox, while gedit is not a browser.
    add(QStringLiteral("chromium"), QStringLiteral("Chromium"), Dialect::chrome);
    add(QStringLiteral("google-chrome"), QStringLiteral("Google Chrome"), Dialect::chrome);
    add(QStringLiteral("firefox-esr"), QStringLiteral("Firefox ESR"), Dialect::firefox);
    add(QStringLiteral("gedit"), QStringLiteral("Text Editor"), std::nullopt);
    std::vector<std::pair<QString, BrowserType>> found;
    for (const BrowserInfo& info : detector.runningBrowsers())
        found.emplace_back(info.bundleID, info.type);
    EXPECT_EQ(found, (std::vector<std::pair<QString, BrowserType>>{{QStringLiteral("chromium"), BrowserType::chromiumBased},
                                                                 {QStringLiteral("google-chrome"), BrowserType::chrome},
                                                                 {QStringLiteral("firefox-esr"), BrowserType::firefox}}));
}

} // namespace
} // namespace lq
