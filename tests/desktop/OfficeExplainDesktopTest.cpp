// The explain shortcut on a LibreOffice Writer document opened as users open it (`libreoffice
// --writer <file>`, a fresh home, no accessibility flag): a sentence selected by dragging the
// pointer, then Super+2. The request carries exactly that sentence, the document's text once (no
// name line of the document element, no object characters) with the sentence marked in it, the
// application by the name users know, and the card maps beside the sentence.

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
using desktoptest::WriterArticle;
using desktoptest::XWindows;

class OfficeExplainDesktopTest : public ::testing::Test {
protected:
    /// The user's session with the program running, then LibreOffice's `module` on `file`; where
    /// the marked text shows once the document is on the screen.
    std::optional<QRect> open(const QString& module, const QString& file)
    {
        const QString failure = session.startServices();
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
        const QString launched = session.launchLumenquill(QStringLiteral(LQ_LUMENQUILL));
        EXPECT_TRUE(launched.isEmpty()) << launched.toStdString();
        if (!failure.isEmpty() || !launched.isEmpty() || file.isEmpty()) return std::nullopt;
        desktoptest::startLibreOffice(session, module, file);
        const auto marked = desktoptest::findSentenceOnScreen(120);
        EXPECT_TRUE(marked) << "LibreOffice shows the document: " << session.log(QStringLiteral("libreoffice")).toStdString();
        return marked;
    }

    /// Presses Super+2 and gives the request it sent.
    std::optional<QJsonObject> explain()
    {
        desktoptest::xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("super+2")});
        if (!pollUntil([&] { return !requests().isEmpty(); }, 30)) return std::nullopt;
        return requests().back();
    }

    QList<QJsonObject> requests()
    {
        QList<QJsonObject> bodies;
        for (const auto& request : session.backend().requests())
            if (request.path.startsWith("/api/explain")) bodies.append(request.json());
        return bodies;
    }

    /// The card's window maps beside `selection`, not over it, and on the screen.
    void expectTheCardBeside(const QRect& selection)
    {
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
            const std::string where = std::to_string(card.x()) + "," + std::to_string(card.y()) + " "
                                      + std::to_string(card.width()) + "x" + std::to_string(card.height());
            EXPECT_FALSE(card.intersects(selection)) << "card " << where << " over the selection";
            EXPECT_TRUE(screen.contains(card)) << "card " << where;
            // Beside: within reach of the selection, not parked in a corner far from it.
            EXPECT_TRUE(selection.adjusted(-400, -400, 400, 400).intersects(card)) << "card " << where;
        }
    }

    UserSession session;
    XWindows windows;
};

TEST_F(OfficeExplainDesktopTest, WriterASentenceSelectedWithThePointerGoesOutExactlyWithTheDocumentOnce)
{
    const auto sentence = open(QStringLiteral("writer"), WriterArticle::write(session.path(QString())));
    ASSERT_TRUE(sentence);
    ASSERT_TRUE(desktoptest::dragSelect(*sentence, Article::sentence(), 30))
        << "the drag selected: " << desktoptest::primarySelection().toStdString();

    const auto body = explain();
    ASSERT_TRUE(body) << session.log(QStringLiteral("lumenquill")).toStdString();
    const QString context = body->value(QStringLiteral("context")).toString();
    const std::string shown = context.toStdString();
    EXPECT_EQ(body->value(QStringLiteral("selection")).toString(), Article::sentence()) << shown;
    EXPECT_TRUE(context.contains(QStringLiteral("source=ax_selection"))) << shown;
    EXPECT_TRUE(context.contains(QStringLiteral("LibreOffice Writer"))) << shown;
    EXPECT_FALSE(context.contains(QChar(0xFFFC))) << shown;
    // The document once, the sentence marked in its paragraph, without the document element's
    // own name ("river-notes - LibreOffice Document") mixed into its text.
    const QString document = context.section(QStringLiteral("[TIER3_OFFSCREEN]"), 1)
                                 .section(QLatin1Char('\n'), 2)
                                 .section(QStringLiteral("[CAPTURE_NOTES]"), 0, 0);
    EXPECT_TRUE(document.contains(QStringLiteral("Morning comes. ⟦SELECTION_START⟧") + Article::sentence()
                                  + QStringLiteral("⟦SELECTION_END⟧ Then it strikes.")))
        << shown;
    EXPECT_EQ(document.count(QStringLiteral("Rivers run to the sea")), 1) << shown;
    EXPECT_EQ(document.count(QStringLiteral("passes ") + Article::linkText()), 1) << shown;
    EXPECT_FALSE(document.contains(QStringLiteral("LibreOffice Document"))) << shown;
    expectTheCardBeside(*sentence);
}

} // namespace
} // namespace lq
