// The explain shortcut on a web page in a Wayland session (.ci/wayland-session: headless sway with
// Xwayland), in Firefox ESR started as users start it there: a native Wayland client, whose
// accessibility places are relative to its window and whose page lies twenty levels down its
// tree. An article served on loopback, one of its sentences selected by dragging the pointer,
// Super+2: the request carries exactly that sentence read over accessibility, the page's text with
// its address and the sentence marked in it, and the answer card maps beside the sentence within
// the screen.

#include "DesktopBrowsers.h"
#include "DesktopSupport.h"
#include "DesktopUserSession.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace lq {
namespace {

using desktoptest::Article;
using desktoptest::Browser;
using desktoptest::LoopbackPages;
using desktoptest::pollUntil;
using desktoptest::UserSession;
using desktoptest::XWindows;

class WaylandBrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("SWAYSOCK")) << "runs inside .ci/wayland-session";
        pages.add(QStringLiteral("/article.html"), Article::html());
        url = pages.url(QStringLiteral("/article.html"));
        ASSERT_FALSE(url.isEmpty()) << "the page server listens on loopback";
        const QString failure = session.startServices();
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    }

    static bool input(const QString& command)
    {
        QProcess tool;
        tool.start(qEnvironmentVariable("LQ_WAYLAND_INPUT_TOOL"), command.split(QLatin1Char(' ')));
        return tool.waitForFinished(10000) && tool.exitCode() == 0;
    }

    LoopbackPages pages;
    QString url;
    UserSession session;
    XWindows windows;
};

TEST_F(WaylandBrowserTest, ASentenceDraggedOverInFirefoxIsExplainedWithThePageBesideIt)
{
    const QString failure = session.launchLumenquill(QStringLiteral(LQ_LUMENQUILL));
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    const qint64 firefox = desktoptest::startBrowser(session, Browser::firefox, url).processId();
    const auto sentence = desktoptest::findMarkedOnScreen(60);
    ASSERT_TRUE(sentence) << "Firefox shows the page: " << session.log(QStringLiteral("firefox")).right(2000).toStdString();
    // The user reads before selecting: Firefox has built the page's tree by then.
    ASSERT_TRUE(desktoptest::waitForPageTree(session, firefox, url, Article::lastParagraph(), 30));
    ASSERT_TRUE(desktoptest::dragSelect(*sentence, Article::sentence(), 30))
        << "the drag selected: " << desktoptest::primarySelection().toStdString();

    // Each press gives exactly the sentence and a card beside it within the screen. A press whose
    // reads missed their walls (Firefox answering too slowly on a busy machine: the selection then
    // comes from PRIMARY, or the page stays out) is made again, as a user would; the selection over
    // accessibility, the page, its address and the marked sentence come within three.
    const QString address = QStringLiteral("url=\"") + url + QLatin1Char('"');
    QString context;
    for (int press = 0; press < 3; ++press) {
        const auto before = session.explainRequests().size();
        ASSERT_TRUE(input(QStringLiteral("key super+2")));
        ASSERT_TRUE(pollUntil([&] { return session.explainRequests().size() > before; }, 30))
            << session.log(QStringLiteral("lumenquill")).toStdString();
        const QJsonObject body = session.explainRequests().back();
        context = body.value(QStringLiteral("context")).toString();
        EXPECT_EQ(body.value(QStringLiteral("selection")).toString(), Article::sentence()) << context.toStdString();
        // The card is an Xwayland window right beside the sentence that the native window shows.
        const QString fault = desktoptest::cardPlacementFault(windows, session.lumenquillPid(), sentence->bounds, 40);
        EXPECT_TRUE(fault.isEmpty()) << fault.toStdString() << "\n" << session.log(QStringLiteral("lumenquill")).right(4000).toStdString();
        ASSERT_TRUE(desktoptest::closeCardsWithEscape(windows, session.lumenquillPid(), 20));
        if (context.contains(address) && context.contains(QStringLiteral("source=ax_selection"))) break;
    }
    const std::string shown = context.toStdString();
    EXPECT_TRUE(context.contains(QStringLiteral("source=ax_selection"))) << shown;
    EXPECT_TRUE(context.contains(address)) << shown;
    EXPECT_TRUE(context.contains(QStringLiteral("⟦SELECTION_START⟧") + Article::sentence() + QStringLiteral("⟦SELECTION_END⟧")))
        << shown;
    EXPECT_EQ(context.count(Article::lastParagraph()), 1) << shown;
}

} // namespace
} // namespace lq
