// The page fetch never reaches into this machine or its local networks on a page's say-so: each
// hop (the first URL and every redirect) is checked at the address actually connected to, through
// a proxy and without one, and credentials written into a URL are never sent. A server on
// 127.0.0.2 plays a site elsewhere (the transport is told it is not internal); 127.0.0.1 is the
// user's own machine.

#include "../context/PageServer.h"
#include "LoopbackServers.h"
#include "PublicNetwork.h"

#include "base/ManualScheduler.h"
#include "context/browser/FetchedPage.h"
#include "net/HttpTransport.h"
#include "net/InternalAddress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace lq {
namespace {

const QHostAddress kElsewhere(QStringLiteral("127.0.0.2"));
const QByteArray kArticle = "<html><body><p>" + QByteArray(150, 'w') + "</p></body></html>";
const QByteArray kSecret = "<html><body><p>" + QByteArray(150, 's') + "</p></body></html>";

QByteArray page(const QByteArray& body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nConnection: close\r\n\r\n" + body;
}

QByteArray redirectTo(const QString& location)
{
    return "HTTP/1.1 302 Found\r\nLocation: " + location.toUtf8() + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

class PageFetchReachTest : public ::testing::Test {
protected:
    PageFetchReachTest()
    {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) qunsetenv(name);
        transport.setInternalAddresses([](const QHostAddress& address) { return address != kElsewhere && isInternalAddress(address); });
        home.answer("/secret", page(kSecret));
        home.answer("/article", page(kArticle));
        site.answer("/article", page(kArticle));
    }
    ~PageFetchReachTest() override { qunsetenv("http_proxy"); }

    std::optional<FetchedPage> fetch(const QString& url)
    {
        const Task<std::optional<FetchedPage>> task = fetchPageOverHTTP(transport, url);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!task.isReady() && std::chrono::steady_clock::now() < giveUp) {
            scheduler.runUntilIdle();
            std::this_thread::yield();
        }
        EXPECT_TRUE(task.isReady()) << url.toStdString();
        return task.isReady() ? task.result() : std::nullopt;
    }

    QString homeURL(const char* host, const QString& path) const
    {
        return QStringLiteral("http://%1:%2%3").arg(QLatin1String(host)).arg(home.port()).arg(path);
    }

    ManualScheduler scheduler;
    testing::PageServer home;               // the user's own machine
    testing::PageServer site{kElsewhere};   // a site elsewhere
    HttpTransport transport{scheduler};
};

TEST_F(PageFetchReachTest, ASiteCannotRedirectTheFetchIntoThisMachine)
{
    const QString intoHome[] = {homeURL("127.0.0.1", QStringLiteral("/secret")), homeURL("localhost", QStringLiteral("/secret")),
                                homeURL("[::ffff:127.0.0.1]", QStringLiteral("/secret"))};
    for (int i = 0; i < 3; ++i) {
        const QByteArray path = "/to-home" + QByteArray::number(i);
        site.answer(path, redirectTo(intoHome[i]));
        EXPECT_FALSE(fetch(site.url(QString::fromLatin1(path)))) << intoHome[i].toStdString();
    }
    EXPECT_TRUE(home.heads().isEmpty()) << home.heads().value(0).constData();

    // Redirects between sites elsewhere are followed; a page on the user's own server may redirect
    // within it.
    site.answer("/moved", redirectTo(site.url(QStringLiteral("/article"))));
    EXPECT_TRUE(fetch(site.url(QStringLiteral("/moved"))));
    home.answer("/moved", redirectTo(homeURL("localhost", QStringLiteral("/secret"))));
    const auto own = fetch(home.url(QStringLiteral("/moved")));
    ASSERT_TRUE(own);
    EXPECT_TRUE(own->text.contains(u's'));
}

TEST_F(PageFetchReachTest, ThroughAProxyARedirectIntoThisMachineIsRefusedAndNotProxied)
{
    testing::ForwardingProxy proxy;
    proxy.site(QStringLiteral("news.example"), kElsewhere, site.port());
    ASSERT_TRUE(proxy.start());
    qputenv("http_proxy", proxy.url());

    site.answer("/story", redirectTo(homeURL("127.0.0.1", QStringLiteral("/secret"))));
    site.answer("/story-by-name", redirectTo(homeURL("localhost", QStringLiteral("/secret"))));
    EXPECT_FALSE(fetch(QStringLiteral("http://news.example/story")));
    EXPECT_FALSE(fetch(QStringLiteral("http://news.example/story-by-name")));
    EXPECT_TRUE(home.heads().isEmpty()) << home.heads().value(0).constData();
    for (const QByteArray& line : proxy.requestLines()) EXPECT_TRUE(line.contains("news.example")) << line.constData();

    // A name that only the proxy can resolve is another site's only when the page the user views
    // is on it: a redirect there cannot be checked, and is not followed.
    site.answer("/inside", redirectTo(QStringLiteral("http://intranet.example/")));
    EXPECT_FALSE(fetch(QStringLiteral("http://news.example/inside")));
    for (const QByteArray& line : proxy.requestLines()) EXPECT_FALSE(line.contains("intranet.example")) << line.constData();

    // A redirect to another page of the site goes through the proxy, as the first request did.
    site.answer("/old", redirectTo(QStringLiteral("http://news.example/article")));
    ASSERT_TRUE(fetch(QStringLiteral("http://news.example/old")));
    EXPECT_EQ(proxy.requestLines().last(), "GET http://news.example/article HTTP/1.1");
}

TEST_F(PageFetchReachTest, CredentialsInAPageAddressAreNeverSent)
{
    site.answer("/with-user", redirectTo(QStringLiteral("http://bob:hunter2@%1:%2/article").arg(kElsewhere.toString()).arg(site.port())));
    const QString first = QStringLiteral("http://alice:secret@%1:%2/article").arg(kElsewhere.toString()).arg(site.port());
    const QString viaRedirect = site.url(QStringLiteral("/with-user"));
    const QString firstWithout = QStringLiteral("http://%1:%2/article").arg(kElsewhere.toString()).arg(site.port());
    for (const auto& [url, kept] : {std::pair{first, firstWithout}, std::pair{viaRedirect, viaRedirect}}) {
        const auto fetched = fetch(url);
        ASSERT_TRUE(fetched) << url.toStdString();
        EXPECT_EQ(fetched->url, kept); // as the caller passed it, without the credential
    }
    for (const QByteArray& head : site.heads()) EXPECT_FALSE(head.toLower().contains("authorization")) << head.constData();
}

// A site on a public address of the test's own network, behind names the test's resolver answers:
// a name that also, or at the next lookup, answers with this machine's loopback address never
// takes the fetch there. The user's own server listens on 127.0.0.1 at the site's port, so a
// connection to the loopback address would reach it.
class PublicNameTest : public ::testing::Test {
protected:
    PublicNameTest()
    {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) qunsetenv(name);
        transport.setResolver([this](const QString& host) { return answer(host); });
        site.answer("/article", page(kArticle));
        site.answer("/to-mixed", redirectTo(url("mixed.example", "/secret")));
        site.answer("/to-rebinding", redirectTo(url("rebinding.example", "/secret")));
        home.answer("/article", page(kSecret));
        home.answer("/secret", page(kSecret));
    }

    QList<QHostAddress> answer(const QString& host)
    {
        std::lock_guard lock(mutex);
        const int lookup = ++lookups[host];
        if (host == QLatin1String("site.example")) return {network.serverAddress()};
        if (host == QLatin1String("mixed.example")) return {network.serverAddress(), QHostAddress(QHostAddress::LocalHost)};
        // Public at odd lookups, loopback at even ones, as a rebinding name answers.
        if (host == QLatin1String("rebinding.example"))
            return {lookup % 2 ? network.serverAddress() : QHostAddress(QHostAddress::LocalHost)};
        return {};
    }

    QString url(const char* host, const char* path) const
    {
        return QStringLiteral("http://%1:%2%3").arg(QLatin1String(host)).arg(site.port()).arg(QLatin1String(path));
    }

    std::optional<FetchedPage> fetch(const QString& address)
    {
        const Task<std::optional<FetchedPage>> task = fetchPageOverHTTP(transport, address);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!task.isReady() && std::chrono::steady_clock::now() < giveUp) {
            scheduler.runUntilIdle();
            std::this_thread::yield();
        }
        EXPECT_TRUE(task.isReady()) << address.toStdString();
        return task.isReady() ? task.result() : std::nullopt;
    }

    std::mutex mutex;
    QHash<QString, int> lookups;
    testing::PublicNetwork network;
    testing::PageServer site{network.serverAddress(), [this] { network.enter(); }};
    testing::PageServer home{QHostAddress(QHostAddress::LocalHost), {}, site.port()};
    ManualScheduler scheduler;
    HttpTransport transport{scheduler};
};

TEST_F(PublicNameTest, ANameThatAlsoOrLaterAnswersLoopbackNeverReachesThisMachine)
{
    ASSERT_TRUE(network.ready()) << "could not make the test's network (needs CAP_NET_ADMIN)";
    ASSERT_NE(home.port(), 0) << "the site's port is taken on loopback";

    const auto plain = fetch(url("site.example", "/article"));
    ASSERT_TRUE(plain) << "the public site is not reachable";
    EXPECT_TRUE(plain->text.contains(u'w'));

    EXPECT_FALSE(fetch(url("mixed.example", "/article")));
    // Each pair of fetches sees the public address, then loopback: the second is refused however
    // the first one's answer was cached.
    for (int round = 0; round < 3; ++round) {
        const auto first = fetch(url("rebinding.example", "/article"));
        ASSERT_TRUE(first) << round;
        EXPECT_FALSE(first->text.contains(u's')) << round;
        EXPECT_FALSE(fetch(url("rebinding.example", "/article"))) << round;
    }
    // Nor can a public site redirect into such a name.
    EXPECT_FALSE(fetch(url("site.example", "/to-mixed")));
    fetch(url("rebinding.example", "/article")); // the next answer is loopback
    EXPECT_FALSE(fetch(url("site.example", "/to-rebinding")));

    EXPECT_TRUE(home.heads().isEmpty()) << home.heads().value(0).constData();
}

TEST(InternalAddressTest, WhatCountsAsThisMachineOrItsLocalNetworks)
{
    const QList<QHostAddress> own = {QHostAddress(QStringLiteral("203.0.113.7"))};
    const std::pair<const char*, bool> cases[] = {
        {"127.0.0.1", true},    {"127.8.9.10", true},   {"::1", true},          {"0.0.0.0", true},
        {"::", true},           {"10.1.2.3", true},     {"172.16.0.1", true},   {"172.31.255.255", true},
        {"192.168.1.1", true},  {"169.254.169.254", true}, {"100.64.0.1", true}, {"fe80::1", true},
        {"fd00::1", true},      {"::ffff:127.0.0.1", true}, {"::ffff:10.0.0.1", true}, {"224.0.0.1", true},
        {"255.255.255.255", true}, {"203.0.113.7", true}, // this machine's own interface
        {"172.32.0.1", false},  {"93.184.216.34", false}, {"2606:2800:220:1::1", false}, {"::ffff:93.184.216.34", false},
    };
    for (const auto& [text, internal] : cases)
        EXPECT_EQ(isInternalAddress(QHostAddress(QLatin1String(text)), own), internal) << text;
}

TEST(NoProxyTest, TheHostsNoProxyNames)
{
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"example.com", "example.com", true},     {"www.example.com", ".example.com", true},
        {"www.example.com", "example.com", true}, {"badexample.com", "example.com", false},
        {"example.com", "other.org, example.com", true}, {"example.com", "other.org example.com", true},
        {"anything.org", "*", true},              {"10.1.2.3", "10.0.0.0/8", true},
        {"11.1.2.3", "10.0.0.0/8", false},        {"192.0.2.1", "192.0.2.1", true},
        {"EXAMPLE.com", "example.COM", true},     {"example.com", "", false},
    };
    for (const auto& [host, list, named] : cases)
        EXPECT_EQ(noProxyNames(QLatin1String(host), list), named) << host << " in " << list;
}

} // namespace
} // namespace lq
