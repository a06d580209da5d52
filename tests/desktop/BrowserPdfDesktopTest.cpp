// A PDF read in a browser's own viewer (Firefox ESR's, Chromium's), the browser started as users
// start it (a fresh profile, no debugging port, no accessibility flag) on a PDF served on loopback.
// The user drags over a sentence of the PDF and presses Super+2: the request carries exactly that sentence, the PDF's text once with the
// sentence marked, the PDF's address and title, and nothing of the viewer's own toolbar, sidebar
// or floating buttons; the card maps beside the sentence.

#include "DesktopBrowsers.h"
#include "DesktopSupport.h"
#include "DesktopUserSession.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace lq {
namespace {

using desktoptest::Browser;
using desktoptest::LoopbackPages;
using desktoptest::pollUntil;
using desktoptest::UserSession;
using desktoptest::XWindows;

QString pdfTitle() { return QStringLiteral("Herons of the river"); }
QString pdfHeading() { return QStringLiteral("Notes by the river"); }
QString pdfFirstLine() { return QStringLiteral("Rivers run to the sea, and the sea is never full."); }
QString pdfSentence() { return QStringLiteral("The heron waits by the cold water until the fish forget it."); }
QString pdfLastLine() { return QStringLiteral("This line closes the notes on herons."); }

// One page in a typeface of fixed width, the sentence drawn on the test's mark so that the mark
// covers it exactly, titled in its information dictionary as its makers title PDFs.
QByteArray heronNotesPdf()
{
    const auto line = [](int size, int y, const QString& text) {
        return "BT /F1 " + QByteArray::number(size) + " Tf 72 " + QByteArray::number(y) + " Td (" + text.toLatin1() + ") Tj ET\n";
    };
    const double markWidth = 0.6 * 14 * double(pdfSentence().size());
    const QByteArray content = line(18, 720, pdfHeading()) + line(14, 684, pdfFirstLine()) + "1 1 0 rg 72 644 "
                               + QByteArray::number(markWidth, 'f', 1) + " 18 re f\n0 0 0 rg\n" + line(14, 648, pdfSentence())
                               + line(14, 612, pdfLastLine());
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
        "<< /Title (" + pdfTitle().toLatin1() + ") >>"};
    QByteArray out = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets.append(out.size());
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets) out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R /Info 6 0 R >>\nstartxref\n"
           + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

class BrowserPdfDesktopTest : public ::testing::Test {
protected:
    QList<QJsonObject> explainRequests()
    {
        QList<QJsonObject> bodies;
        for (const auto& request : session.backend().requests())
            if (request.path.startsWith("/api/explain")) bodies.append(request.json());
        return bodies;
    }

    /// Starts the program, then `browser` on the PDF; its address, empty once a step failed.
    QString openPdf(Browser browser)
    {
        pages.add(QStringLiteral("/notes.pdf"), heronNotesPdf());
        const QString url = pages.url(QStringLiteral("/notes.pdf"));
        EXPECT_FALSE(url.isEmpty()) << "the page server listens on loopback";
        const QString failure = session.startServices();
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
        const QString launched = session.launchLumenquill(QStringLiteral(LQ_LUMENQUILL));
        EXPECT_TRUE(launched.isEmpty()) << launched.toStdString();
        if (url.isEmpty() || !failure.isEmpty() || !launched.isEmpty()) return {};
        const qint64 browserPid = desktoptest::startBrowser(session, browser, url).processId();
        // Firefox's viewer lays the PDF's text out as it draws the page. Chromium is left as it
        // started: no client but the program reads its tree, so the press meets its PDF's tree
        // holding the viewer's status alone (it fills it in on the first read into it).
        if (browser == Browser::firefox && !desktoptest::waitForPageTree(session, browserPid, url, pdfLastLine(), 60)) {
            ADD_FAILURE() << "Firefox's tree never held the PDF";
            return {};
        }
        return url;
    }

    /// The document text of a request's context (TIER3), once each line of the PDF, and nothing
    /// of the viewer's toolbar, sidebar, status or the buttons it floats over a selection.
    static void expectThePdfsTextAlone(const QString& context)
    {
        const std::string shown = context.toStdString();
        const QString document = context.section(QStringLiteral("[TIER3_OFFSCREEN]"), 1)
                                     .section(QLatin1Char('\n'), 2)
                                     .section(QStringLiteral("[CAPTURE_NOTES]"), 0, 0);
        // Each of the PDF's lines once, on a line of its own as the page shows it.
        QString unmarked = document;
        unmarked.remove(QStringLiteral("⟦SELECTION_START⟧")).remove(QStringLiteral("⟦SELECTION_END⟧"));
        QStringList lines = unmarked.split(QLatin1Char('\n'));
        for (QString& line : lines) line = line.trimmed();
        for (const QString& line : {pdfHeading(), pdfFirstLine(), pdfSentence(), pdfLastLine()}) {
            EXPECT_EQ(document.count(line), 1) << line.toStdString() << "\n" << shown;
            EXPECT_TRUE(lines.contains(line)) << line.toStdString() << "\n" << shown;
        }
        for (const char* chrome : {"Zoom", "Previous", "Next", "Print", "Thumbnail", "Rotate", "Finished loading",
                                   "Loading PDF", "Download", "Page number", "of 1", "Highlight", "Comment", "endobj"})
            EXPECT_FALSE(document.contains(QLatin1String(chrome), Qt::CaseInsensitive)) << chrome << "\n" << shown;
        EXPECT_FALSE(context.contains(QChar(0xFFFC))) << shown;
    }

    LoopbackPages pages;
    UserSession session;
    XWindows windows;
};

class BrowserPdfSelectionDesktopTest : public BrowserPdfDesktopTest, public ::testing::WithParamInterface<Browser> {};

TEST_P(BrowserPdfSelectionDesktopTest, ASentenceOfAPdfGoesOutWithThePdfsTextAndNotTheViewers)
{
    const QString url = openPdf(GetParam());
    ASSERT_FALSE(url.isEmpty());
    const auto marked = desktoptest::findMarkedOnScreen(60);
    ASSERT_TRUE(marked) << "the PDF shows";
    ASSERT_TRUE(desktoptest::dragSelect(*marked, pdfSentence(), 30))
        << "the drag selected: " << desktoptest::primarySelection().toStdString();
    desktoptest::xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("super+2")});
    ASSERT_TRUE(pollUntil([&] { return !explainRequests().isEmpty(); }, 30))
        << session.log(QStringLiteral("lumenquill")).right(3000).toStdString();

    const QJsonObject body = explainRequests().back();
    const QString context = body.value(QStringLiteral("context")).toString();
    const std::string shown = context.toStdString();
    EXPECT_EQ(body.value(QStringLiteral("selection")).toString().simplified(), pdfSentence()) << shown;
    EXPECT_TRUE(context.contains(QStringLiteral("url=\"") + url + QLatin1Char('"'))) << shown;
    // The document is the one the viewer shows, read over accessibility.
    const QString header = context.section(QStringLiteral("[DOCUMENT"), 1).section(QLatin1Char('\n'), 0, 0);
    EXPECT_TRUE(header.contains(QStringLiteral(" title=\"") + pdfTitle())) << shown;
    EXPECT_TRUE(header.contains(QStringLiteral(" source=ax_tree"))) << shown;
    EXPECT_TRUE(context.contains(QStringLiteral("⟦SELECTION_START⟧") + pdfSentence() + QStringLiteral("⟦SELECTION_END⟧"))) << shown;
    expectThePdfsTextAlone(context);
    const QString fault = desktoptest::cardPlacementFault(windows, session.lumenquillPid(), marked->bounds);
    EXPECT_TRUE(fault.isEmpty()) << fault.toStdString();
}

// With nothing selected the press explains the page: in Chromium's viewer that is the PDF's text,
// read before any other client read into its tree.
TEST_F(BrowserPdfDesktopTest, NothingSelectedInChromiumTheViewersPageGoesOutAsThePdfsText)
{
    const QString url = openPdf(Browser::chromium);
    ASSERT_FALSE(url.isEmpty());
    ASSERT_TRUE(desktoptest::findMarkedOnScreen(60)) << "the PDF shows";
    desktoptest::xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("super+2")});
    ASSERT_TRUE(pollUntil([&] { return !explainRequests().isEmpty(); }, 30))
        << session.log(QStringLiteral("lumenquill")).right(3000).toStdString();

    const QString context = explainRequests().back().value(QStringLiteral("pageContent")).toString();
    const std::string shown = context.toStdString();
    const QString header = context.section(QStringLiteral("[DOCUMENT"), 1).section(QLatin1Char('\n'), 0, 0);
    EXPECT_TRUE(header.contains(QStringLiteral(" url=\"") + url + QLatin1Char('"'))) << shown;
    EXPECT_TRUE(header.contains(QStringLiteral(" source=ax_tree"))) << shown;
    expectThePdfsTextAlone(context);
}

INSTANTIATE_TEST_SUITE_P(StartedNormally, BrowserPdfSelectionDesktopTest, ::testing::Values(Browser::firefox, Browser::chromium),
                         [](const auto& info) { return std::string(desktoptest::browserName(info.param)); });

} // namespace
} // namespace lq
