// The explain shortcut on LibreOffice documents opened as users open them (`libreoffice --writer
// <file>`, `--calc`, a fresh home, no accessibility flag). Writer: a sentence selected by dragging
// the pointer, then Super+2; the request carries exactly that sentence, the document's text once
// (no name line of the document element, no object characters) with the sentence marked in it,
// the application by the name users know, and the card maps beside the sentence. Calc: a cell
// clicked, then Super+2; the request carries the cell's text and the spreadsheet keeps answering
// (its sheet reports 2^31 cells, which a walk must never ask for at once).

#include "DesktopBrowsers.h"
#include "DesktopOffice.h"
#include "DesktopSupport.h"
#include "DesktopUserSession.h"

#include <QJsonObject>


#include <gtest/gtest.h>

namespace lq {
namespace {

using desktoptest::Article;
using desktoptest::pollUntil;
using desktoptest::UserSession;
using desktoptest::SheetNotes;
using desktoptest::WriterArticle;
using desktoptest::XWindows;

QList<QJsonObject> explainRequests(UserSession& session)
{
    QList<QJsonObject> bodies;
    for (const auto& request : session.backend().requests())
        if (request.path.startsWith("/api/explain")) bodies.append(request.json());
    return bodies;
}

TEST(OfficeExplainDesktopTest, WriterASentenceSelectedWithThePointerGoesOutExactlyWithTheDocumentOnce)
{
    UserSession session;
    XWindows windows;
    const QString failure = session.startServices();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    const QString launched = session.launchLumenquill(QStringLiteral(LQ_LUMENQUILL));
    ASSERT_TRUE(launched.isEmpty()) << launched.toStdString();
    const QString file = WriterArticle::write(session.path(QString()));
    ASSERT_FALSE(file.isEmpty());
    desktoptest::startLibreOffice(session, QStringLiteral("writer"), file);
    const auto sentence = desktoptest::findSentenceOnScreen(120);
    ASSERT_TRUE(sentence) << "Writer shows the document: " << session.log(QStringLiteral("libreoffice")).toStdString();
    ASSERT_TRUE(desktoptest::dragSelect(*sentence, Article::sentence(), 30))
        << "the drag selected: " << desktoptest::primarySelection().toStdString();

    desktoptest::xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("super+2")});
    ASSERT_TRUE(pollUntil([&] { return !explainRequests(session).isEmpty(); }, 30))
        << session.log(QStringLiteral("lumenquill")).toStdString();
    const QJsonObject body = explainRequests(session).back();
    const QString context = body.value(QStringLiteral("context")).toString();
    const std::string shown = context.toStdString();

    EXPECT_EQ(body.value(QStringLiteral("selection")).toString(), Article::sentence()) << shown;
    EXPECT_TRUE(context.contains(QStringLiteral("source=ax_selection"))) << shown;
    EXPECT_TRUE(context.contains(QStringLiteral("LibreOffice Writer"))) << shown;
    EXPECT_FALSE(context.contains(QChar(0xFFFC))) << shown;
    // The document once, the sentence marked in its paragraph, without the document element's
    // own name ("river-notes.fodt - LibreOffice Document") mixed into its text.
    const QString document = context.section(QStringLiteral("[TIER3_OFFSCREEN]"), 1)
                                 .section(QLatin1Char('\n'), 2)
                                 .section(QStringLiteral("[CAPTURE_NOTES]"), 0, 0);
    EXPECT_TRUE(document.contains(QStringLiteral("Morning comes. ⟦SELECTION_START⟧") + Article::sentence()
                                  + QStringLiteral("⟦SELECTION_END⟧ Then it strikes.")))
        << shown;
    EXPECT_EQ(document.count(QStringLiteral("Rivers run to the sea")), 1) << shown;
    EXPECT_EQ(document.count(QStringLiteral("passes ") + Article::linkText()), 1) << shown;
    EXPECT_FALSE(document.contains(QStringLiteral("LibreOffice Document"))) << shown;

    // The card beside the sentence, on the screen.
    std::vector<unsigned long> cards;
    ASSERT_TRUE(pollUntil([&] {
        cards = windows.windowsOf(session.lumenquillPid(), true);
        return std::any_of(cards.begin(), cards.end(), [&](unsigned long w) {
            return !desktoptest::screenInputBounds(windows, w).isEmpty();
        });
    }, 20)) << "the answer card maps";
    const QRect screen = desktoptest::screenBounds();
    for (unsigned long window : cards) {
        const QRect card = desktoptest::screenInputBounds(windows, window);
        if (card.isEmpty()) continue;
        EXPECT_FALSE(card.intersects(*sentence)) << "card " << card.x() << "," << card.y() << " " << card.width() << "x"
                                                 << card.height() << " over the sentence at " << sentence->x() << ","
                                                 << sentence->y();
        EXPECT_TRUE(screen.contains(card)) << "card " << card.x() << "," << card.y() << " " << card.width() << "x"
                                           << card.height();
        // Beside: within reach of the sentence, not parked in a corner far from it.
        const QRect near = sentence->adjusted(-400, -400, 400, 400);
        EXPECT_TRUE(near.intersects(card)) << "card " << card.x() << "," << card.y();
    }
}

TEST(OfficeExplainDesktopTest, CalcACellClickedGoesOutWithItsTextAndTheSpreadsheetKeepsAnswering)
{
    UserSession session;
    XWindows windows;
    const QString failure = session.startServices();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    const QString launched = session.launchLumenquill(QStringLiteral(LQ_LUMENQUILL));
    ASSERT_TRUE(launched.isEmpty()) << launched.toStdString();
    const QString file = SheetNotes::write(session.path(QString()));
    ASSERT_FALSE(file.isEmpty());
    desktoptest::startLibreOffice(session, QStringLiteral("calc"), file);
    const auto cell = desktoptest::findSentenceOnScreen(120);
    ASSERT_TRUE(cell) << "Calc shows the sheet: " << session.log(QStringLiteral("libreoffice")).toStdString();
    desktoptest::xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(cell->center().x()),
                          QString::number(cell->center().y()), QStringLiteral("click"), QStringLiteral("1")});
    const unsigned long calc = windows.activeWindow();

    desktoptest::xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("super+2")});
    ASSERT_TRUE(pollUntil([&] { return !explainRequests(session).isEmpty(); }, 30))
        << session.log(QStringLiteral("lumenquill")).toStdString();
    const QJsonObject body = explainRequests(session).back();
    const QString context = body.value(QStringLiteral("context")).toString();
    EXPECT_EQ(body.value(QStringLiteral("selection")).toString().trimmed(), Article::sentence()) << context.toStdString();
    EXPECT_TRUE(context.contains(QStringLiteral("LibreOffice Calc"))) << context.toStdString();
    // The spreadsheet answers its window manager at once: no read left it making its cells.
    EXPECT_TRUE(windows.ping(calc, 5.0)) << "Calc stopped answering after the press";
}

} // namespace
} // namespace lq
