// Update checks against the development backend's feed: what a requested check says for each
// feed, and scheduled checks that stay silent unless there is an update.

#include "onboarding/FeedUpdater.h"

#include "backend/BackendTestSupport.h"
#include "base/ManualScheduler.h"
#include "main/devbackend/DevBackendThread.h"
#include "net/HttpTransport.h"
#include "onboarding/SharedUpdateService.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/sim/SimAlerts.h"

#include <QTcpServer>

#include <gtest/gtest.h>

namespace lq {
namespace {

using testing::pumpUntil;

// The build is inserted without quotes, so it reaches the feed as a JSON number.
QByteArray feed(const QString& version, const QString& build, const QString& url = QStringLiteral("https://lumenquill.app/download"))
{
    return QStringLiteral(R"({"version": "%1", "build": %2, "url": "%3"})").arg(version, build, url).toUtf8();
}

class FeedUpdaterTest : public ::testing::Test {
protected:
    FeedUpdaterTest()
    {
        // Points the updater's feed setting at the development backend's update feed.
        defaults.setString(FeedUpdater::kFeedURLKey, backend.baseUrl() + devbackend::DevBackendServer::kUpdateFeedPath);
        // Counts every finished check whatever its outcome, which is what check() waits on.
        updater.onCheckFinished = [this](FeedUpdater::Outcome) { ++checks; };
    }

    /// Runs one requested check to its end.
    void check()
    {
        const int before = checks;
        updater.checkForUpdates();
        // The backend runs on its own thread, so the scheduler is pumped until the count rises.
        ASSERT_TRUE(pumpUntil(scheduler, [&] { return checks > before; }));
    }

    ManualScheduler scheduler;
    devbackend::DevBackendThread backend;
    HttpTransport transport{scheduler};
    SimAlerts alerts;
    MemoryUserDefaults defaults;
    std::vector<QUrl> opened;
    // The running app reports version 1.4.2, build 210. Opened URLs are recorded instead of
    // opened.
    FeedUpdater updater{{scheduler, transport, alerts, defaults,
                         [] { return AppVersion{QStringLiteral("1.4.2"), QStringLiteral("210")}; },
                         [this](const QUrl& url) { opened.push_back(url); }}};
    int checks = 0;
};

TEST_F(FeedUpdaterTest, ARequestedCheckAlwaysAnswers)
{
    struct Case {
        const char* name;
        QByteArray body;
        QString message;
    };
    const Case cases[] = {
        {"newer version", feed("1.10.0", "1"), QStringLiteral("Lumenquill 1.10.0 is available.")},
        {"same version, newer build", feed("1.4.2", "211"), QStringLiteral("Lumenquill 1.4.2 is available.")},
        {"equal", feed("1.4.2", "210"), QStringLiteral("Lumenquill is up to date.")},
        {"trailing zero is equal", feed("1.4.2.0", "210"), QStringLiteral("Lumenquill is up to date.")},
        {"older", feed("1.3.99", "999"), QStringLiteral("Lumenquill is up to date.")},
        {"malformed JSON", "{\"version\": ", QStringLiteral("Couldn't check for updates.")},
        {"version not numeric", feed("1.5-beta", "1"), QStringLiteral("Couldn't check for updates.")},
        {"page over plain http elsewhere", feed("2.0", "1", QStringLiteral("http://example.com/get")),
         QStringLiteral("Couldn't check for updates.")},
        {"2 MB feed", QByteArray(2 * 1024 * 1024, ' ') + feed("9.0", "1"), QStringLiteral("Couldn't check for updates.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case so each check must show exactly one alert.
        alerts.clear();
        backend.server().setUpdateFeed(c.body);
        check();
        ASSERT_EQ(alerts.shown().size(), 1u);
        EXPECT_EQ(alerts.shown()[0].request.message, c.message);
    }
}

// A failed requested check says what went wrong, naming the server or the setting, and what to do.
TEST_F(FeedUpdaterTest, AFailedCheckNamesItsCauseAndTheNextStep)
{
    // Listening and then closing gives a local port where nothing is listening, so a connection is
    // refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString nobodyThere = QStringLiteral("http://127.0.0.1:%1/updates.json").arg(closed.serverPort());
    closed.close();
    struct Case {
        const char* name;
        QString address; // empty: the development backend's feed
        QByteArray body;
        QStringList said;
    };
    // An address set by one case stays for the later ones. The first case, which uses the
    // development backend, therefore comes before any address is set.
    const Case cases[] = {
        {"not a feed", {}, "not json", {"update server 127.0.0.1", "not an update feed", "Try again later."}},
        {"address refused", QStringLiteral("http://example.com/updates.json"), {},
         {"http://example.com/updates.json", "updateFeedURL", "must start with https://", "remove it"}},
        {"nothing listening", nobodyThere, {}, {"update server 127.0.0.1 could not be reached", "then try again."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        alerts.clear();
        if (!c.address.isEmpty()) defaults.setString(FeedUpdater::kFeedURLKey, c.address);
        backend.server().setUpdateFeed(c.body);
        check();
        ASSERT_EQ(alerts.shown().size(), 1u);
        EXPECT_EQ(alerts.shown()[0].request.message, QStringLiteral("Couldn't check for updates."));
        const QString informative = alerts.shown()[0].request.informativeText;
        for (const QString& part : c.said) EXPECT_TRUE(informative.contains(part)) << informative.toStdString();
    }
}

TEST_F(FeedUpdaterTest, DownloadOpensTheFeedsPage)
{
    backend.server().setUpdateFeed(feed("2.0", "1", QStringLiteral("https://lumenquill.app/get?v=2")));
    // The first check is answered with "Later", which opens nothing. The second is answered with
    // "Download…", which opens the feed's own URL.
    alerts.answerNext(QStringLiteral("Later"));
    check();
    EXPECT_TRUE(opened.empty());
    alerts.answerNext(QStringLiteral("Download…"));
    check();
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl(QStringLiteral("https://lumenquill.app/get?v=2"))});
}

TEST_F(FeedUpdaterTest, AFeedOverPlainHttpToAnotherHostIsNeverFetched)
{
    defaults.setString(FeedUpdater::kFeedURLKey, QStringLiteral("http://example.com/updates.json"));
    const auto before = backend.server().requests().size();
    check();
    EXPECT_EQ(updater.lastOutcome(), FeedUpdater::Outcome::failed);
    EXPECT_EQ(alerts.last()->request.message, QStringLiteral("Couldn't check for updates."));
    // The address is refused before any transfer starts, and the backend's request count is
    // unchanged.
    EXPECT_EQ(transport.transfersStarted(), 0u);
    EXPECT_EQ(backend.server().requests().size(), before);
}

TEST_F(FeedUpdaterTest, ScheduledChecksSpeakOnlyWhenThereIsAnUpdate)
{
    backend.server().setUpdateFeed(feed("1.4.2", "210"));
    // The first scheduled check runs at 60 s, with nothing at 59.9 s. Checks then repeat every 24
    // hours.
    SharedUpdateService service(updater); // starts the updater
    scheduler.advance(Duration(59.9));
    EXPECT_EQ(checks, 0);
    scheduler.advance(Duration(0.1));
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return checks == 1; }));
    // An up-to-date scheduled check shows no alert.
    EXPECT_TRUE(alerts.shown().empty());

    backend.server().setUpdateFeed("not json");
    scheduler.advance(Duration(24 * 3600));
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return checks == 2; }));
    // A failed scheduled check shows no alert either.
    EXPECT_TRUE(alerts.shown().empty());

    backend.server().setUpdateFeed(feed("1.5", "1"));
    scheduler.advance(Duration(24 * 3600));
    ASSERT_TRUE(pumpUntil(scheduler, [&] { return checks == 3; }));
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].request.message, QStringLiteral("Lumenquill 1.5 is available."));
}

} // namespace
} // namespace lq
