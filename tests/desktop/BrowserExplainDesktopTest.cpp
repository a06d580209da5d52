// The explain shortcut on web pages in browsers started as users start them: Firefox ESR and
// Chromium with a fresh profile, no debugging port and no accessibility flag, an article served
// on loopback, one of its sentences selected by dragging the pointer, then Super+2. The request
// carries exactly that sentence read over accessibility, the page's text once (no browser
// interface, no object characters) with its address and the selection marked in it, and the
// answer card maps beside the sentence on the screen.

#include "DesktopBrowsers.h"
#include "DesktopSupport.h"
#include "DesktopUserSession.h"

#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace lq {
namespace {

using desktoptest::Article;
using desktoptest::Browser;
using desktoptest::LoopbackPages;
using desktoptest::pollUntil;
using desktoptest::UserSession;
using desktoptest::XWindows;

const QChar kObjectCharacter(0xFFFC);

class BrowserExplainDesktopTest : public ::testing::TestWithParam<Browser> {
protected:
    void SetUp() override
    {
        pages.add(QStringLiteral("/article.html"), Article::html());
        url = pages.url(QStringLiteral("/article.html"));
        ASSERT_FALSE(url.isEmpty()) << "the page server listens on loopback";
    }

    void startServices()
    {
        const QString failure = session.startServices();
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    }

    void launch()
    {
        const QString failure = session.launchLumenquill(QStringLiteral(LQ_LUMENQUILL));
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    }

    /// The browser on the article; the sentence's place on the screen once the page shows.
    QRect openArticle(Browser browser)
    {
        browserProcess = &desktoptest::startBrowser(session, browser, url);
        browserPid = browserProcess->processId();
        const auto sentence = desktoptest::findSentenceOnScreen(60);
        EXPECT_TRUE(sentence) << desktoptest::browserName(browser) << " shows the page: "
                              << session.log(QString::fromLatin1(desktoptest::browserName(browser)).toLower())
                                     .right(2000)
                                     .toStdString();
        return sentence.value_or(QRect());
    }

    QList<QJsonObject> explainRequests()
    {
        QList<QJsonObject> bodies;
        for (const auto& request : session.backend().requests())
            if (request.path.startsWith("/api/explain")) bodies.append(request.json());
        return bodies;
    }

    /// Selects the sentence by dragging over it, presses Super+2 and gives the request.
    std::optional<QJsonObject> explainSentence(const QRect& sentence)
    {
        EXPECT_TRUE(desktoptest::dragSelect(sentence, Article::sentence(), 30))
            << "the drag selected: " << desktoptest::primarySelection().toStdString();
        const auto before = explainRequests().size();
        desktoptest::xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("super+2")});
        if (!pollUntil([&] { return explainRequests().size() > before; }, 30)) return std::nullopt;
        return explainRequests().back();
    }

    /// What the request must hold: the sentence read over accessibility, the page once with its
    /// address and the sentence marked, nothing of the browser's own interface.
    /// `overAccessibility`: the selection itself came over accessibility (a Firefox that has just
    /// joined the bus may answer its first reads too late for that, and the selection then comes
    /// from the primary selection).
    void expectThePage(const QJsonObject& body, bool overAccessibility = true)
    {
        const QString context = body.value(QStringLiteral("context")).toString();
        const std::string shown = context.toStdString();
        EXPECT_EQ(body.value(QStringLiteral("selection")).toString(), Article::sentence()) << shown;
        if (overAccessibility) {
            EXPECT_TRUE(context.contains(QStringLiteral("source=ax_selection"))) << shown;
        }
        EXPECT_FALSE(context.contains(kObjectCharacter)) << shown;
        EXPECT_TRUE(context.contains(QStringLiteral("url=\"") + url + QLatin1Char('"'))) << shown;
        // The document is named by the page's own title, not by the browser's window.
        const QString header = context.section(QStringLiteral("[DOCUMENT"), 1).section(QLatin1Char('\n'), 0, 0);
        EXPECT_TRUE(header.contains(QStringLiteral(" title=\"") + Article::title() + QLatin1Char('"'))) << shown;
        EXPECT_TRUE(context.contains(QStringLiteral("⟦SELECTION_START⟧") + Article::sentence() + QStringLiteral("⟦SELECTION_END⟧")))
            << shown;
        // The page's text once: each paragraph once, the link's words in their sentence, nothing
        // of the browser's own interface (its address bar, its menus).
        const QString document = context.section(QStringLiteral("[TIER3_OFFSCREEN]"), 1)
                                     .section(QLatin1Char('\n'), 2)
                                     .section(QStringLiteral("[CAPTURE_NOTES]"), 0, 0);
        EXPECT_EQ(document.count(Article::lastParagraph()), 1) << shown;
        EXPECT_EQ(document.count(QStringLiteral("Rivers run to the sea")), 1) << shown;
        EXPECT_TRUE(document.contains(QStringLiteral("passes ") + Article::linkText() + QStringLiteral(" and a row"))) << shown;
        EXPECT_FALSE(document.contains(QStringLiteral("127.0.0.1"))) << shown;
        EXPECT_FALSE(document.contains(QStringLiteral("Reload"))) << shown;
        // The page arrived: no note sends the user to restart the browser with a debugging port.
        EXPECT_FALSE(context.contains(QStringLiteral("debugging port"), Qt::CaseInsensitive)) << shown;
        EXPECT_FALSE(context.contains(QStringLiteral("--remote-debugging-port"))) << shown;
    }

    /// A click on the page beside the selected sentence clears its highlight (the browser keeps
    /// owning the primary selection with the sentence); Super+2 then sends no selection.
    void expectNothingSelectedAfterAClick(const QRect& sentence)
    {
        ASSERT_TRUE(desktoptest::closeCardsWithEscape(windows, session.lumenquillPid(), 15)) << "Escape closed the card";
        // The page's left margin, on the sentence's line: nothing there to follow or select.
        const QPoint beside(std::max(20, sentence.left() - 6), sentence.center().y());
        desktoptest::xdotool({QStringLiteral("mousemove"), QString::number(beside.x()), QString::number(beside.y()),
                              QStringLiteral("click"), QStringLiteral("1")});
        // The sentence's own background shows again once its highlight is gone.
        ASSERT_TRUE(pollUntil([&] { return desktoptest::findSentenceOnScreen(1) == sentence; }, 20))
            << "the click cleared the highlight";
        ASSERT_EQ(desktoptest::primarySelection().simplified(), Article::sentence())
            << "the browser still owns the primary selection with the sentence";
        const auto before = explainRequests().size();
        desktoptest::xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("super+2")});
        // Nothing selected: the page is read instead, and its request carries no selection.
        ASSERT_TRUE(pollUntil([&] { return explainRequests().size() > before; }, 30))
            << session.log(QStringLiteral("lumenquill")).toStdString();
        const QJsonObject body = explainRequests().back();
        EXPECT_EQ(body.value(QStringLiteral("selection")).toString(), QString())
            << body.value(QStringLiteral("context")).toString().left(3000).toStdString();
    }

    /// The card's window maps beside the sentence, not over it, and on the screen.
    void expectTheCardBeside(const QRect& sentence)
    {
        const QString fault = desktoptest::cardPlacementFault(windows, session.lumenquillPid(), sentence);
        EXPECT_TRUE(fault.isEmpty()) << fault.toStdString();
    }

    bool panelShown()
    {
        return pollUntil([&] { return !windows.windowsOf(session.lumenquillPid(), true).empty(); }, 20);
    }

    /// Ends the browser, as its user would close its window.
    void closeBrowser()
    {
        if (!browserProcess) return;
        browserProcess->terminate();
        pollUntil([&] { return browserProcess->state() == QProcess::NotRunning; }, 30);
        browserProcess = nullptr;
        browserPid = 0;
    }

    LoopbackPages pages;
    QString url;
    UserSession session;
    XWindows windows;
    qint64 browserPid = 0;
    QProcess* browserProcess = nullptr;
};

TEST_P(BrowserExplainDesktopTest, ASentenceSelectedWithThePointerGoesOutExactlyWithThePageAndItsAddress)
{
    startServices();
    launch();
    const QRect sentence = openArticle(GetParam());
    ASSERT_FALSE(sentence.isEmpty());
    // Firefox and Epiphany build their trees as the page loads: the press comes once the page is
    // in it. Chromium is left as it started, its tree asleep until the program wakes it.
    if (GetParam() != Browser::chromium) {
        ASSERT_TRUE(desktoptest::waitForPageTree(session, browserPid, url, Article::lastParagraph(), 60));
    }
    const auto body = explainSentence(sentence);
    ASSERT_TRUE(body) << session.log(QStringLiteral("lumenquill")).toStdString();
    expectThePage(*body);
    expectTheCardBeside(sentence);
}

TEST_F(BrowserExplainDesktopTest, FirefoxStartedWhileAccessibilityWasOffAnswersOnceTheProgramSwitchesItOn)
{
    startServices();
    desktoptest::switchAccessibility(session, false);
    const QRect sentence = openArticle(Browser::firefox);
    ASSERT_FALSE(sentence.isEmpty());
    // The returning user granted Accessibility: the program switches it back on at start, and
    // Firefox joins the accessibility bus with its page.
    launch();
    ASSERT_TRUE(desktoptest::waitForPageTree(session, browserPid, url, Article::lastParagraph(), 60))
        << session.log(QStringLiteral("lumenquill")).toStdString();
    EXPECT_TRUE(pollUntil([&] {
        return session.log(QStringLiteral("lumenquill")).contains(QStringLiteral("Accessibility was off for this session: switched it on."));
    }, 20)) << session.log(QStringLiteral("lumenquill")).toStdString();
    const auto body = explainSentence(sentence);
    ASSERT_TRUE(body) << session.log(QStringLiteral("lumenquill")).toStdString();
    expectThePage(*body, false);
}

// Chromium keeps owning the primary selection after a click clears its highlight: the sentence
// selected before is not sent once the click came after it.
TEST_F(BrowserExplainDesktopTest, ChromiumSendsNoSelectionAfterAClickClearedIt)
{
    startServices();
    launch();
    const QRect sentence = openArticle(Browser::chromium);
    ASSERT_FALSE(sentence.isEmpty());
    const auto body = explainSentence(sentence);
    ASSERT_TRUE(body) << session.log(QStringLiteral("lumenquill")).toStdString();
    EXPECT_EQ(body->value(QStringLiteral("selection")).toString(), Article::sentence());
    ASSERT_TRUE(panelShown());
    expectNothingSelectedAfterAClick(sentence);
}

// A Chromium started while accessibility was off stays off the accessibility bus after the
// program switches it on: the sentence comes from the primary selection, and the user is told
// once that the browser needs one restart.
// WebKitGTK marks no element of its page focused, even after a click into it: the page in the
// front window stands for the focus, with a selection and without one.
TEST_F(BrowserExplainDesktopTest, EpiphanySendsTheSelectionWithThePageThenNoSelectionAfterAClickClearedIt)
{
    startServices();
    // Its log says whether a copy key went out.
    qputenv("LQ_DESKTOP_LOG_LEVEL", "debug");
    launch();
    qunsetenv("LQ_DESKTOP_LOG_LEVEL");
    const QRect sentence = openArticle(Browser::epiphany);
    ASSERT_FALSE(sentence.isEmpty());
    ASSERT_TRUE(desktoptest::waitForPageTree(session, browserPid, url, Article::lastParagraph(), 60));
    const auto body = explainSentence(sentence);
    ASSERT_TRUE(body) << session.log(QStringLiteral("lumenquill")).toStdString();
    expectThePage(*body);
    expectNothingSelectedAfterAClick(sentence);
    // No copy key went into the page for it: the press took the page's word.
    EXPECT_FALSE(session.log(QStringLiteral("lumenquill")).contains(QRegularExpression(QStringLiteral("Copy key: .* after the key"))))
        << session.log(QStringLiteral("lumenquill")).right(4000).toStdString();
}

TEST_F(BrowserExplainDesktopTest, ChromiumStartedWhileAccessibilityWasOffIsNamedForOneRestartOnce)
{
    startServices();
    desktoptest::switchAccessibility(session, false);
    const QRect sentence = openArticle(Browser::chromium);
    ASSERT_FALSE(sentence.isEmpty());
    launch();
    const QString advised = QStringLiteral("started while accessibility was off: it needs one restart.");
    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE(press);
        const auto body = explainSentence(sentence);
        ASSERT_TRUE(body) << session.log(QStringLiteral("lumenquill")).toStdString();
        EXPECT_EQ(body->value(QStringLiteral("selection")).toString(), Article::sentence());
        if (press == 0) {
            // The browser by the name its desktop entry gives it.
            const auto restartMessage = [](const QString& text) {
                return text.startsWith(QStringLiteral("Restart Chromium")) && text.endsWith(QStringLiteral(" Once"));
            };
            ASSERT_TRUE(desktoptest::waitForShownText(session, session.lumenquillPid(), restartMessage, 30))
                << session.log(QStringLiteral("lumenquill")).toStdString();
            // "Got It" hands the keyboard back to the browser.
            desktoptest::xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("Return")});
        }
        ASSERT_TRUE(panelShown());
        desktoptest::xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("Escape")});
        pollUntil([&] { return windows.windowsOf(session.lumenquillPid(), true).empty(); }, 10);
    }
    EXPECT_EQ(session.log(QStringLiteral("lumenquill")).count(advised), 1) << session.log(QStringLiteral("lumenquill")).toStdString();
}

// Pages that push the reads to their limits: one still loading (its answer never ends), one of
// 20,000 links with a frame inside a frame, one whose text is half as long again as the request
// may be. The press answers within its deadline with exactly the sentence and no object
// character, the page's text as far as the walk's limits allow, cut to the request's 200,000
// characters around the sentence, which stays marked.
TEST_F(BrowserExplainDesktopTest, APageStillLoadingOfTwentyThousandLinksOrOverTheCapAnswersWithinTheDeadline)
{
    struct Case {
        const char* name;
        QString path;
    };
    pages.add(QStringLiteral("/outer.html"), "<!doctype html><p>The outer frame.</p><iframe src='/inner.html'></iframe>");
    pages.add(QStringLiteral("/inner.html"), "<!doctype html><p>The inner frame.</p>");
    pages.add(QStringLiteral("/links.html"), Article::manyLinks(20'000, QStringLiteral("/outer.html")));
    QByteArray loading = Article::html();
    loading.truncate(loading.indexOf("Paragraph 3 "));
    pages.addUnfinished(QStringLiteral("/loading.html"), loading);
    pages.add(QStringLiteral("/long.html"), Article::longerThan(300'000));
    const Case cases[] = {{"still loading", QStringLiteral("/loading.html")},
                          {"20,000 links", QStringLiteral("/links.html")},
                          {"over the cap", QStringLiteral("/long.html")}};
    startServices();
    launch();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        url = pages.url(c.path);
        ASSERT_FALSE(openArticle(Browser::firefox).isEmpty());
        ASSERT_TRUE(desktoptest::waitForPageTree(session, browserPid, url, Article::sentence(), 60));
        // A long page may still be laying out when the sentence first shows: it is found again
        // once the page is in the tree.
        const auto sentence = desktoptest::findSentenceOnScreen(60);
        ASSERT_TRUE(sentence);
        const auto body = explainSentence(*sentence);
        ASSERT_TRUE(body) << session.log(QStringLiteral("lumenquill")).toStdString();
        const QString context = body->value(QStringLiteral("context")).toString();
        EXPECT_EQ(body->value(QStringLiteral("selection")).toString(), Article::sentence());
        EXPECT_FALSE(context.contains(kObjectCharacter));
        EXPECT_LE(context.size(), 200'000);
        EXPECT_TRUE(context.contains(QStringLiteral("⟦SELECTION_START⟧") + Article::sentence() + QStringLiteral("⟦SELECTION_END⟧")))
            << context.left(4000).toStdString();
        ASSERT_TRUE(panelShown());
        // The card goes before the next page opens: it may lie over that page's sentence.
        ASSERT_TRUE(desktoptest::closeCardsWithEscape(windows, session.lumenquillPid(), 15)) << "Escape closed the card";
        closeBrowser();
    }
}

// Select-all on a long article in Firefox (300 paragraphs, some 80,000 characters): the document
// reports the selection as one object character per paragraph, each resolved within the
// accessibility read's wall, so the whole text goes out from the accessibility read, and the page
// once with the markers around all of it.
TEST_F(BrowserExplainDesktopTest, SelectAllOnALongPageInFirefoxGoesOutWholeFromTheAccessibilityRead)
{
    constexpr int kParagraphs = 300;
    pages.add(QStringLiteral("/long-river.html"), Article::longParagraphs(kParagraphs));
    url = pages.url(QStringLiteral("/long-river.html"));
    const QString whole = Article::longParagraphsText(kParagraphs);
    const QString last = whole.section(QLatin1Char('\n'), -1);
    startServices();
    launch();
    browserProcess = &desktoptest::startBrowser(session, Browser::firefox, url);
    browserPid = browserProcess->processId();
    ASSERT_TRUE(desktoptest::waitForPageTree(session, browserPid, url, last, 60))
        << session.log(QStringLiteral("firefox")).right(2000).toStdString();
    // A click on the page's text gives it the keyboard; Control+A then selects all of it, which
    // the browser offers as the primary selection.
    const QRect screen = desktoptest::screenBounds();
    ASSERT_TRUE(pollUntil([&] {
        desktoptest::xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(screen.center().x()),
                              QString::number(screen.center().y()), QStringLiteral("click"), QStringLiteral("1")});
        desktoptest::xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+a")});
        return pollUntil([&] { return desktoptest::primarySelection().simplified() == whole.simplified(); }, 3, 50);
    }, 30, 200)) << "select-all gave: " << desktoptest::primarySelection().left(300).toStdString();
    // The press comes once the page reports the selection over accessibility too.
    ASSERT_TRUE(desktoptest::waitForPageSelection(session, browserPid, url, whole, 30));
    const auto before = explainRequests().size();
    desktoptest::xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("super+2")});
    ASSERT_TRUE(pollUntil([&] { return explainRequests().size() > before; }, 30))
        << session.log(QStringLiteral("lumenquill")).toStdString();
    const QJsonObject body = explainRequests().back();
    const QString context = body.value(QStringLiteral("context")).toString();
    const std::string shown = context.left(2000).toStdString() + "\n...\n" + context.right(2000).toStdString() + "\n"
                            + session.log(QStringLiteral("lumenquill")).right(4000).toStdString();
    EXPECT_EQ(body.value(QStringLiteral("selection")).toString().simplified(), whole.simplified()) << shown;
    EXPECT_TRUE(context.contains(QStringLiteral("source=ax_selection"))) << shown;
    EXPECT_FALSE(context.contains(kObjectCharacter)) << shown;
    // The page once, all of it between the markers.
    const QString document = context.section(QStringLiteral("[TIER3_OFFSCREEN]"), 1)
                                 .section(QLatin1Char('\n'), 2)
                                 .section(QStringLiteral("[CAPTURE_NOTES]"), 0, 0);
    EXPECT_EQ(document.count(QStringLiteral("Paragraph 150 follows")), 1) << shown;
    const QString marked = document.section(QStringLiteral("⟦SELECTION_START⟧"), 1).section(QStringLiteral("⟦SELECTION_END⟧"), 0, 0);
    EXPECT_EQ(marked.simplified(), whole.simplified()) << shown;
}

INSTANTIATE_TEST_SUITE_P(StartedNormally, BrowserExplainDesktopTest, ::testing::Values(Browser::firefox, Browser::chromium),
                         [](const auto& info) { return std::string(desktoptest::browserName(info.param)); });

} // namespace
} // namespace lq
