// The explain shortcut on LibreOffice documents opened as users open them (`libreoffice <files>`,
// a fresh home, no accessibility flag): one office with a window for each of a text, a
// spreadsheet and a presentation, each brought to the front in turn: cells selected with the
// keyboard in Calc (a block, then the cursor's cell alone), a sentence dragged over with the
// pointer in Writer and in a slide's text box, then Super+2. Each request carries exactly that
// selection, the document of the window in front as it shows it (never another window's, the
// document element's name, object characters or the office's menus) with the selection marked,
// the application by the name users know (each other window of the office on screen by its own
// application's), and the card maps on the screen beside the selection.

#include "DesktopBrowsers.h"
#include "DesktopOffice.h"
#include "DesktopSupport.h"
#include "DesktopUserSession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstdio>

namespace lq {
namespace {

using desktoptest::Article;
using desktoptest::pollUntil;
using desktoptest::UserSession;
using desktoptest::XWindows;

class OfficeExplainDesktopTest : public ::testing::Test {
protected:
    // With LQ_DESKTOP_LOG_LEVEL set, the program's own log (its stage timings at debug) follows.
    void TearDown() override
    {
        if (qEnvironmentVariableIsSet("LQ_DESKTOP_LOG_LEVEL"))
            std::fprintf(stderr, "%s\n", qPrintable(session.log(QStringLiteral("lumenquill"))));
    }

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

TEST_F(OfficeExplainDesktopTest, ASelectionGoesOutExactlyWithTheFrontWindowsDocumentAsShown)
{
    struct Case {
        const char* what;
        QString file; ///< the document whose window is brought to the front
        /// Selects as a user does; where the selection shows.
        std::function<std::optional<QRect>()> select;
        QString application;
        QString selection;
        /// What the document text holds, each once; and what it never holds.
        QStringList holds;
        QStringList lacks;
    };
    const QString folder = session.path(QString());
    const QString writerFile = desktoptest::WriterArticle::write(folder);
    const QString sheetFile = desktoptest::SheetRivers::write(folder);
    const QString slidesFile = desktoptest::SlideNotes::write(folder);
    const auto dragOverTheSentence = [] { return desktoptest::officeDragSelect(Article::sentence(), 60); };
    const QString selectionStart = QStringLiteral("⟦SELECTION_START⟧");
    const QString selectionEnd = QStringLiteral("⟦SELECTION_END⟧");
    const QString writerText = QStringLiteral("Rivers run to the sea");
    const QString sheetHeader = desktoptest::SheetRivers::headerRow();
    const QString slideTitle = desktoptest::SlideNotes::title();
    std::optional<QRect> markedCells;
    const std::vector<Case> cases = {
        {"a sentence in Writer", writerFile, dragOverTheSentence, QStringLiteral("LibreOffice Writer"), Article::sentence(),
         {QStringLiteral("Morning comes. ") + selectionStart + Article::sentence() + selectionEnd + QStringLiteral(" Then it strikes."),
          writerText, QStringLiteral("passes ") + Article::linkText()},
         {QStringLiteral("LibreOffice Document"), sheetHeader, slideTitle}},
        // Cells chosen with the keyboard alone: the office places its cells from its window's
        // corner until the pointer moves over them, a menu bar's height above where they show.
        {"a block of cells in Calc", sheetFile,
         [&] {
             markedCells = desktoptest::markedCellsOnScreen(30);
             // From the first cell, the cursor to the block's top left cell, then two cells right and one down.
             desktoptest::typeKeys({QStringLiteral("ctrl+Home"), QStringLiteral("Down"), QStringLiteral("shift+Right"),
                                    QStringLiteral("shift+Right"), QStringLiteral("shift+Down")});
             return markedCells;
         },
         QStringLiteral("LibreOffice Calc"), desktoptest::SheetRivers::markedCells(),
         {sheetHeader, selectionStart + desktoptest::SheetRivers::markedCells() + selectionEnd}, {writerText, slideTitle}},
        // A spreadsheet counts the cursor's cell alone as no selection: that cell is the selection.
        {"the cursor's cell in Calc", sheetFile,
         [&] {
             desktoptest::typeKeys({QStringLiteral("ctrl+Home"), QStringLiteral("Down"), QStringLiteral("Down")});
             return markedCells;
         },
         QStringLiteral("LibreOffice Calc"), QStringLiteral("Severn"),
         {sheetHeader, selectionStart + QStringLiteral("Severn") + selectionEnd}, {writerText, slideTitle}},
        // A slide's text box: a double click enters its text (a single one selects the box).
        {"a sentence in a slide's text box", slidesFile, dragOverTheSentence, QStringLiteral("LibreOffice Impress"),
         Article::sentence(),
         {slideTitle, desktoptest::SlideNotes::paragraphBefore() + QStringLiteral("\n") + selectionStart + Article::sentence()
                          + selectionEnd + QStringLiteral(" Then it strikes.")},
         {writerText, sheetHeader, desktoptest::SlideNotes::secondSlideText(), QStringLiteral("LibreOffice Presentation")}},
    };

    const QString failure = session.startServices();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    const QString launched = session.launchLumenquill(QStringLiteral(LQ_LUMENQUILL));
    ASSERT_TRUE(launched.isEmpty()) << launched.toStdString();
    // One office opens the three documents, a window each, as a file manager hands them over.
    desktoptest::startLibreOffice(session, {writerFile, sheetFile, slidesFile});
    ASSERT_TRUE(desktoptest::officeWindowsOpen({writerFile, sheetFile, slidesFile}, 120))
        << session.log(QStringLiteral("libreoffice")).toStdString();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.file.isEmpty());
        ASSERT_TRUE(desktoptest::bringForward(c.file, 30));
        const auto selected = c.select();
        ASSERT_TRUE(selected) << "selected: " << desktoptest::primarySelection().toStdString() << "\n"
                              << session.log(QStringLiteral("libreoffice")).toStdString();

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
        // Every window of the office on screen under its own application, not the front window's.
        const QJsonArray listed = body->value(QStringLiteral("contextSnapshot")).toObject().value(QStringLiteral("visibleScreenContext"))
                                      .toObject().value(QStringLiteral("windows")).toArray();
        for (const QJsonValue& entry : listed) {
            const QString title = entry.toObject().value(QStringLiteral("windowTitle")).toString();
            if (!title.contains(QStringLiteral(" - LibreOffice "))) continue;
            EXPECT_EQ(entry.toObject().value(QStringLiteral("appName")).toString(), title.section(QStringLiteral(" - "), -1)) << shown;
        }
        const QString fault = desktoptest::cardPlacementFault(windows, session.lumenquillPid(), *selected);
        EXPECT_TRUE(fault.isEmpty()) << fault.toStdString();
        EXPECT_TRUE(closeCards());
    }
}

} // namespace
} // namespace lq
