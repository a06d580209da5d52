// The explain shortcut on LibreOffice documents opened as users open them (`libreoffice --writer
// <file>`, a fresh home, no accessibility flag; a further module's file is handed to the running
// office, as it is for users): a sentence dragged over with the pointer, then Super+2. Each
// request carries exactly that selection, the document as the window shows it (never the
// document element's name, object characters or the office's menus) with the selection marked,
// the application by the name users know, and the card maps on the screen beside the selection.

#include "DesktopBrowsers.h"
#include "DesktopOffice.h"
#include "DesktopSupport.h"
#include "DesktopUserSession.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace lq {
namespace {

using desktoptest::Article;
using desktoptest::pollUntil;
using desktoptest::UserSession;
using desktoptest::XWindows;

class OfficeExplainDesktopTest : public ::testing::Test {
protected:
    /// Presses Super+2 and gives the request it sent.
    std::optional<QJsonObject> explain()
    {
        const qsizetype before = requests().size();
        desktoptest::xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("super+2")});
        if (!pollUntil([&] { return requests().size() > before; }, 30)) return std::nullopt;
        return requests().back();
    }

    QList<QJsonObject> requests()
    {
        QList<QJsonObject> bodies;
        for (const auto& request : session.backend().requests())
            if (request.path.startsWith("/api/explain")) bodies.append(request.json());
        return bodies;
    }

    /// Closes the open cards as the user does (Escape with the pointer on the card), so the next
    /// case sees only its own.
    bool closeCards()
    {
        return pollUntil([&] {
            const auto shown = windows.windowsOf(session.lumenquillPid(), true);
            for (unsigned long window : shown) {
                const QRect card = desktoptest::screenInputBounds(windows, window);
                if (card.isEmpty()) continue;
                desktoptest::xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(card.center().x()),
                                      QString::number(card.center().y())});
                desktoptest::xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("Escape")});
                return false;
            }
            return true;
        }, 20, 200);
    }

    UserSession session;
    XWindows windows;
};

/// The document part of a request's context: what follows the document header, before the notes.
QString documentOf(const QString& context)
{
    return context.section(QStringLiteral("[TIER3_OFFSCREEN]"), 1)
        .section(QLatin1Char('\n'), 2)
        .section(QStringLiteral("[CAPTURE_NOTES]"), 0, 0);
}

TEST_F(OfficeExplainDesktopTest, ASelectionMadeWithThePointerGoesOutExactlyWithTheDocumentAsShown)
{
    struct Case {
        const char* module;
        QString file;
        /// Selects as a user does; where the selection shows (empty where the test cannot tell).
        std::function<std::optional<QRect>()> select;
        QString application;
        QString selection;
        /// What the document text holds, each once; and what it never holds.
        QStringList holds;
        QStringList lacks;
    };
    const QString folder = session.path(QString());
    const auto dragOverTheSentence = [] { return desktoptest::officeDragSelect(Article::sentence(), 120); };
    const std::vector<Case> cases = {
        {"writer", desktoptest::WriterArticle::write(folder), dragOverTheSentence, QStringLiteral("LibreOffice Writer"),
         Article::sentence(),
         {QStringLiteral("Morning comes. ⟦SELECTION_START⟧") + Article::sentence() + QStringLiteral("⟦SELECTION_END⟧ Then it strikes."),
          QStringLiteral("Rivers run to the sea"), QStringLiteral("passes ") + Article::linkText()},
         {QStringLiteral("LibreOffice Document")}},
    };

    const QString failure = session.startServices();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    const QString launched = session.launchLumenquill(QStringLiteral(LQ_LUMENQUILL));
    ASSERT_TRUE(launched.isEmpty()) << launched.toStdString();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        ASSERT_FALSE(c.file.isEmpty());
        desktoptest::startLibreOffice(session, QString::fromLatin1(c.module), c.file);
        const auto selected = c.select();
        ASSERT_TRUE(selected) << "selected: " << desktoptest::primarySelection().toStdString() << "\n"
                              << session.log(QStringLiteral("libreoffice-writer")).toStdString();

        const auto body = explain();
        ASSERT_TRUE(body) << session.log(QStringLiteral("lumenquill")).toStdString();
        const QString context = body->value(QStringLiteral("context")).toString();
        const std::string shown = QJsonDocument(*body).toJson().toStdString();
        EXPECT_EQ(body->value(QStringLiteral("selection")).toString(), c.selection) << shown;
        EXPECT_TRUE(context.contains(QStringLiteral("source=ax_selection"))) << shown;
        EXPECT_TRUE(context.contains(c.application)) << shown;
        EXPECT_FALSE(context.contains(QChar(0xFFFC))) << shown;
        const QString document = documentOf(context);
        for (const QString& text : c.holds) EXPECT_EQ(document.count(text), 1) << text.toStdString() << "\n" << shown;
        for (const QString& text : c.lacks) EXPECT_FALSE(document.contains(text)) << text.toStdString() << "\n" << shown;
        const QString fault = desktoptest::cardPlacementFault(windows, session.lumenquillPid(), *selected);
        EXPECT_TRUE(fault.isEmpty()) << fault.toStdString();
        EXPECT_TRUE(closeCards());
    }
}

} // namespace
} // namespace lq
