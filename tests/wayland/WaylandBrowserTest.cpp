// The explain shortcut on a web page in a Wayland session (.ci/wayland-session: headless sway with
// Xwayland), in Firefox ESR and in Chromium started as users start them there: native Wayland
// clients, whose accessibility places are relative to their window and whose page lies twenty
// levels down their tree (Chromium's asleep until the program wakes it). An article served on
// loopback, one of its sentences selected by dragging the pointer, Super+2: the request carries
// exactly that sentence read over accessibility, the page's text with its address and the
// sentence marked in it, and the answer card maps beside the sentence within the screen; the same
// card stands beside a line selected in a native GTK editor and in a terminal on Xwayland. After a
// click clears the highlight, a press sends no selection.

#include "DesktopBrowsers.h"
#include "DesktopSupport.h"
#include "DesktopUserSession.h"

#include <QFile>
#include <QJsonObject>

#include <optional>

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

class WaylandBrowserPageTest : public WaylandBrowserTest, public ::testing::WithParamInterface<Browser> {
protected:
    /// The program, then the browser on the article with its sentence dragged over; the sentence's
    /// place on the screen (empty after a failure).
    QRect openAndSelect()
    {
        const QString failure = session.launchLumenquill(QStringLiteral(LQ_LUMENQUILL));
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
        const Browser browser = GetParam();
        const qint64 pid = desktoptest::startBrowser(session, browser, url).processId();
        const QString log = browser == Browser::firefox ? QStringLiteral("firefox") : QStringLiteral("chromium");
        marked = desktoptest::findMarkedOnScreen(60);
        EXPECT_TRUE(marked) << desktoptest::browserName(browser) << " shows the page: " << session.log(log).right(2000).toStdString();
        // The user reads before selecting: Firefox has built the page's tree by then. Chromium's
        // stays asleep until the program wakes it.
        const bool read = browser != Browser::firefox
            || desktoptest::waitForPageTree(session, pid, url, Article::lastParagraph(), 30);
        EXPECT_TRUE(read) << "Firefox's tree holds the page";
        const bool selected = marked && read && desktoptest::dragSelect(*marked, Article::sentence(), 30);
        EXPECT_TRUE(selected) << "the drag selected: " << desktoptest::primarySelection().toStdString();
        return selected ? marked->bounds : QRect();
    }

    /// Super+2 on the virtual keyboard; the request it brings (none within 30 s).
    std::optional<QJsonObject> pressForRequest()
    {
        const auto before = session.explainRequests().size();
        if (!input(QStringLiteral("key super+2"))) return std::nullopt;
        if (!pollUntil([&] { return session.explainRequests().size() > before; }, 30)) return std::nullopt;
        return session.explainRequests().back();
    }

    std::optional<desktoptest::MarkedText> marked;
};

TEST_P(WaylandBrowserPageTest, ASentenceDraggedOverIsExplainedWithThePageBesideIt)
{
    const QRect sentence = openAndSelect();
    ASSERT_FALSE(sentence.isEmpty());

    // Each press gives exactly the sentence and a card beside it within the screen. A press whose
    // reads missed their walls (the browser answering too slowly on a busy machine: the selection
    // then comes from PRIMARY, or the page stays out) is made again, as a user would; the selection
    // over accessibility, the page, its address and the marked sentence come within three.
    const QString address = QStringLiteral("url=\"") + url + QLatin1Char('"');
    QString context;
    for (int press = 0; press < 3; ++press) {
        const auto body = pressForRequest();
        ASSERT_TRUE(body) << session.log(QStringLiteral("lumenquill")).toStdString();
        context = body->value(QStringLiteral("context")).toString();
        EXPECT_EQ(body->value(QStringLiteral("selection")).toString(), Article::sentence()) << context.toStdString();
        // The card is an Xwayland window right beside the sentence that the native window shows.
        const QString fault = desktoptest::cardPlacementFault(windows, session.lumenquillPid(), sentence, 40);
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

// A click in the page's margin clears the highlight while the browser keeps owning the primary
// selection with the sentence: the press sends no selection (the page is read instead), within
// the read's wall however the page's tree is built, and its card stays clear of the sentence.
TEST_P(WaylandBrowserPageTest, AClickBesideTheSentenceLeavesNothingSelectedForThePress)
{
    const QRect sentence = openAndSelect();
    ASSERT_FALSE(sentence.isEmpty());
    desktoptest::clickAt(QPoint(sentence.left() - 20, sentence.center().y()));
    ASSERT_TRUE(pollUntil([&] { return desktoptest::findMarkedOnScreen(1) == marked; }, 20)) << "the click cleared the highlight";
    for (int press = 0; press < 2; ++press) {
        const auto body = pressForRequest();
        ASSERT_TRUE(body) << session.log(QStringLiteral("lumenquill")).toStdString();
        EXPECT_EQ(body->value(QStringLiteral("selection")).toString(), QString())
            << body->value(QStringLiteral("context")).toString().left(2000).toStdString();
        const QString fault = desktoptest::cardPlacementFault(windows, session.lumenquillPid(), sentence);
        EXPECT_TRUE(fault.isEmpty()) << fault.toStdString();
        ASSERT_TRUE(desktoptest::closeCardsWithEscape(windows, session.lumenquillPid(), 20));
    }
}

INSTANTIATE_TEST_SUITE_P(StartedNormally, WaylandBrowserPageTest, ::testing::Values(Browser::firefox, Browser::chromium),
                         [](const auto& info) { return std::string(desktoptest::browserName(info.param)); });

// A native GTK editor's selection is measured relative to its window, which sway places: the card
// stands beside the selected line.
TEST_F(WaylandBrowserTest, ALineSelectedInANativeGtkEditorGetsTheCardBesideIt)
{
    const QString failure = session.launchLumenquill(QStringLiteral(LQ_LUMENQUILL));
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    const QString sentence = QStringLiteral("The editor's second line is the one selected.");
    const QString file = session.path(QStringLiteral("editor.txt"));
    {
        QFile text(file);
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write(QStringLiteral("A first line of the editor.\n%1\nThe last line.\n").arg(sentence).toUtf8());
    }
    QProcessEnvironment env = desktoptest::gtkEnvironment();
    env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
    session.start(QStringLiteral("editor"), QStringLiteral(LQ_GTK_EDITOR), {QStringLiteral("Editor"), file}, env);
    ASSERT_TRUE(pollUntil([&] { return session.log(QStringLiteral("editor")).contains(QStringLiteral("ready")); }, 30))
        << "the editor is ready";
    const auto shown = [] { return desktoptest::screenPicture().value_or(QImage()); };
    QImage before;
    // Drawn twice alike: the editor has finished mapping.
    ASSERT_TRUE(pollUntil([&] {
        const QImage now = shown();
        const bool settled = !now.isNull() && now == before;
        before = now;
        return settled;
    }, 30, 200));
    ASSERT_TRUE(input(QStringLiteral("key ctrl+Home Down Home shift+End")));
    ASSERT_TRUE(pollUntil([&] { return desktoptest::primarySelection().trimmed() == sentence; }, 15))
        << "the line selected: " << desktoptest::primarySelection().toStdString();
    // The selection's highlight: the bluish pixels that came with it (the caret and the pointer
    // change the screen too).
    QRect highlight;
    ASSERT_TRUE(pollUntil([&] {
        const QImage after = shown();
        if (after.size() != before.size()) return false;
        QRect bluish;
        for (int y = 0; y < after.height(); ++y)
            for (int x = 0; x < after.width(); ++x) {
                const QColor now = after.pixelColor(x, y);
                if (after.pixel(x, y) == before.pixel(x, y) || now.blue() < 150 || now.red() > 140 || now.blue() - now.red() < 80)
                    continue;
                bluish |= QRect(x, y, 1, 1);
            }
        highlight = bluish;
        return bluish.width() > 100;
    }, 10, 200)) << "the selection shows on screen";

    const auto requests = session.explainRequests().size();
    ASSERT_TRUE(input(QStringLiteral("key super+2")));
    ASSERT_TRUE(pollUntil([&] { return session.explainRequests().size() > requests; }, 30))
        << session.log(QStringLiteral("lumenquill")).toStdString();
    EXPECT_EQ(session.explainRequests().back().value(QStringLiteral("selection")).toString().trimmed(), sentence);
    const QString fault = desktoptest::cardPlacementFault(windows, session.lumenquillPid(), highlight, 40);
    EXPECT_TRUE(fault.isEmpty()) << fault.toStdString() << "\n" << session.log(QStringLiteral("lumenquill")).right(4000).toStdString();
    ASSERT_TRUE(desktoptest::closeCardsWithEscape(windows, session.lumenquillPid(), 20));
}

// An Xwayland application's selection is measured by no accessibility: the card goes by the
// pointer, which Xwayland sees over its own windows, and stands beside the selected line.
TEST_F(WaylandBrowserTest, ALineDraggedOverInAnXwaylandTerminalGetsTheCardBesideIt)
{
    const QString failure = session.launchLumenquill(QStringLiteral(LQ_LUMENQUILL));
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    const QString sentence = QStringLiteral("The terminal marks this sentence so the test finds it on the screen.");
    // Bright yellow (SGR 103) is the mark's colour in xterm's palette.
    const QString script = QStringLiteral("printf 'A first line of the terminal.\\n\\n\\033[103m%1\\033[0m\\n\\nThe last line.\\n'; "
                                          "exec sleep 600").arg(sentence);
    session.start(QStringLiteral("xterm"), QStringLiteral("xterm"),
                  {QStringLiteral("-fa"), QStringLiteral("Monospace"), QStringLiteral("-fs"), QStringLiteral("14"),
                   QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"), script});
    const auto marked = desktoptest::findMarkedOnScreen(30);
    ASSERT_TRUE(marked) << "xterm shows the marked sentence";
    // xterm takes a cell only once the pointer passes its middle: the drag ends past the line's end.
    const int y = marked->bounds.center().y();
    const desktoptest::MarkedText drag{QPoint(marked->bounds.left() + 1, y), QPoint(marked->bounds.right() + 12, y), marked->bounds};
    ASSERT_TRUE(desktoptest::dragSelect(drag, sentence, 30))
        << "the drag selected: " << desktoptest::primarySelection().toStdString();

    const auto before = session.explainRequests().size();
    ASSERT_TRUE(input(QStringLiteral("key super+2")));
    ASSERT_TRUE(pollUntil([&] { return session.explainRequests().size() > before; }, 30))
        << session.log(QStringLiteral("lumenquill")).toStdString();
    EXPECT_EQ(session.explainRequests().back().value(QStringLiteral("selection")).toString().trimmed(), sentence);
    const QString fault = desktoptest::cardPlacementFault(windows, session.lumenquillPid(), marked->bounds, 40);
    EXPECT_TRUE(fault.isEmpty()) << fault.toStdString() << "\n" << session.log(QStringLiteral("lumenquill")).right(4000).toStdString();
    ASSERT_TRUE(desktoptest::closeCardsWithEscape(windows, session.lumenquillPid(), 20));
}

} // namespace
} // namespace lq
