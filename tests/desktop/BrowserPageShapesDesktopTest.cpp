// The explain shortcut over the many shapes pages take, in Firefox ESR and Chromium started as
// users start them (a fresh profile, no debugging port, no accessibility flag): text in a link, a
// table cell, a code block, a list item, a heading, the form fields, an inner frame, across two
// paragraphs, in Chinese and Arabic, a page reached through a redirect, by its #fragment or as a
// file, a page opened in a second tab and in a second window, a PDF in Firefox's viewer. The user
// opens each in the same browser, selects the marked text by dragging the pointer over it and
// presses Super+2: the request carries exactly that text, the page's text once without object
// characters, the page's own address and the selection marked, and the card maps beside it.

#include "DesktopBrowsers.h"
#include "DesktopSupport.h"
#include "DesktopUserSession.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace lq {
namespace {

using desktoptest::Browser;
using desktoptest::LoopbackPages;
using desktoptest::OpenIn;
using desktoptest::pollUntil;
using desktoptest::UserSession;
using desktoptest::XWindows;

const QChar kObjectCharacter(0xFFFC);

QString marked(const QString& text)
{
    return QStringLiteral("<span style='background:rgb(255,255,0);white-space:nowrap'>") + text + QStringLiteral("</span>");
}

QString title(const QString& name) { return QStringLiteral("Shape of ") + name; }

// The last line of each page: its text must reach the request exactly once.
QString lastLine(const QString& name) { return QStringLiteral("This line closes the page of ") + name + QLatin1Char('.'); }

QByteArray page(const QString& name, const QString& body)
{
    return (QStringLiteral("<!doctype html><html><head><meta charset='utf-8'><title>") + title(name)
            + QStringLiteral("</title></head><body style='margin:40px;font:20px sans-serif;width:900px'>"
                             "<h1>Notes by the river</h1><p>Rivers run to the sea, yet the sea is not full.</p>")
            + body + QStringLiteral("<p>") + lastLine(name) + QStringLiteral("</p></body></html>"))
        .toUtf8();
}

// A one-page PDF whose marked line is drawn on the same yellow, in a typeface of fixed width so
// the mark covers the text exactly.
QByteArray pdf(const QString& name, const QString& line)
{
    const QByteArray text = line.toLatin1();
    const double width = 0.6 * 14 * double(text.size());
    const QByteArray content = "BT /F1 18 Tf 72 720 Td (Notes by the river) Tj ET\n1 1 0 rg 72 684 "
                               + QByteArray::number(width, 'f', 1)
                               + " 18 re f\n0 0 0 rg BT /F1 14 Tf 72 688 Td (" + text + ") Tj ET\n"
                               + "BT /F1 14 Tf 72 640 Td (" + lastLine(name).toLatin1() + ") Tj ET\n";
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
        "<< /Title (" + title(name).toLatin1() + ") >>"};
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

struct Shape {
    QString name;
    QString body = {};     ///< the page's text around the marked selection (HTML)
    QString selected = {}; ///< the text the user selects (as the browser shows it)
    QString path = {};     ///< where it is served; empty: "/<name>.html" with spaces as dashes
    OpenIn in = OpenIn::addressBar;
    enum Kind { served, redirected, fragment, file, pdfFile } kind = served;
    bool firefoxOnly = false;
};

QList<Shape> shapes()
{
    const QString sentence = QStringLiteral("The heron waits by the cold water until the fish forget it.");
    return {
        {QStringLiteral("a link"),
         QStringLiteral("<p>Morning comes. ") + marked(QStringLiteral("The path passes <a href='/mill'>the old mill</a> at noon."))
             + QStringLiteral(" Willows follow.</p>"),
         QStringLiteral("The path passes the old mill at noon.")},
        {QStringLiteral("two paragraphs"),
         QStringLiteral("<p>The first paragraph opens the walk. ") + marked(QStringLiteral("It ends by the bridge."))
             + QStringLiteral("</p><p>") + marked(QStringLiteral("The second begins at the ford."))
             + QStringLiteral(" It goes on to the weir.</p>"),
         QStringLiteral("It ends by the bridge.\nThe second begins at the ford.")},
        {QStringLiteral("a table cell"),
         QStringLiteral("<table border=1><tr><th>River</th><th>Note</th></tr><tr><td>Severn</td><td>")
             + marked(QStringLiteral("The Severn is the longest river in Britain.")) + QStringLiteral("</td></tr></table>"),
         QStringLiteral("The Severn is the longest river in Britain.")},
        {QStringLiteral("a code block"),
         QStringLiteral("<pre><code>int main() {\n    ") + marked(QStringLiteral("return heron_count(river) + 1;"))
             + QStringLiteral("\n}</code></pre>"),
         QStringLiteral("return heron_count(river) + 1;")},
        {QStringLiteral("a list item"),
         QStringLiteral("<ul><li>Willows</li><li>Reeds, and ") + marked(QStringLiteral("herons standing in the shallow water"))
             + QStringLiteral("</li><li>Mills</li></ul>"),
         QStringLiteral("herons standing in the shallow water")},
        {QStringLiteral("a heading"),
         QStringLiteral("<h2>") + marked(QStringLiteral("The Heron at the Ford")) + QStringLiteral("</h2><p>It waits.</p>"),
         QStringLiteral("The Heron at the Ford")},
        {QStringLiteral("a text area"),
         QStringLiteral("<textarea rows=1 cols=50 style='background:rgb(255,255,0);font:20px sans-serif;border:0'>"
                        "A note about the heron by the ford.</textarea>"),
         QStringLiteral("A note about the heron by the ford.")},
        {QStringLiteral("a text field"),
         QStringLiteral("<input size=50 style='background:rgb(255,255,0);font:20px sans-serif;border:0' "
                        "value='The heron by the ford at dawn.'>"),
         QStringLiteral("The heron by the ford at dawn.")},
        {QStringLiteral("an editable block"),
         QStringLiteral("<div contenteditable=true><p>Notes. ") + marked(QStringLiteral("The heron waits in the reeds at dusk."))
             + QStringLiteral(" More to come.</p></div>"),
         QStringLiteral("The heron waits in the reeds at dusk.")},
        {QStringLiteral("an inner frame"),
         QStringLiteral("<iframe src='/framed.html' width=900 height=160 style='border:0'></iframe>"), sentence},
        {QStringLiteral("Chinese text"),
         QStringLiteral("<p lang=zh>河流奔向大海。") + marked(QStringLiteral("苍鹭在冷水边等待，直到鱼忘记它。"))
             + QStringLiteral("然后它出击。</p>"),
         QStringLiteral("苍鹭在冷水边等待，直到鱼忘记它。")},
        {QStringLiteral("Arabic text"),
         QStringLiteral("<p dir=rtl lang=ar>تجري الأنهار إلى البحر. ") + marked(QStringLiteral("ينتظر مالك الحزين عند الماء البارد."))
             + QStringLiteral(" ثم يضرب.</p>"),
         QStringLiteral("ينتظر مالك الحزين عند الماء البارد.")},
        {QStringLiteral("a redirect"), QStringLiteral("<p>") + marked(sentence) + QStringLiteral("</p>"), sentence,
         QStringLiteral("/moved"), OpenIn::addressBar, Shape::redirected},
        {QStringLiteral("a fragment"),
         QStringLiteral("<p>Before the ford.</p><h2 id=ford>The ford</h2><p>") + marked(sentence) + QStringLiteral("</p>"),
         sentence, QStringLiteral("/fragment.html#ford"), OpenIn::addressBar, Shape::fragment},
        {QStringLiteral("a file"), QStringLiteral("<p>") + marked(sentence) + QStringLiteral("</p>"), sentence, {},
         OpenIn::addressBar, Shape::file},
        {QStringLiteral("a second tab"),
         QStringLiteral("<p>The second tab. ") + marked(QStringLiteral("Kingfishers nest in the bank.")) + QStringLiteral("</p>"),
         QStringLiteral("Kingfishers nest in the bank."), {}, OpenIn::newTab},
        {QStringLiteral("a second window"),
         QStringLiteral("<p>The second window. ") + marked(QStringLiteral("Otters hunt at night.")) + QStringLiteral("</p>"),
         QStringLiteral("Otters hunt at night."), {}, OpenIn::newWindow},
        {QStringLiteral("a PDF"), {}, QStringLiteral("The heron waits by the cold water."), QStringLiteral("/notes.pdf"),
         OpenIn::addressBar, Shape::pdfFile, true},
    };
}

class BrowserPageShapesDesktopTest : public ::testing::TestWithParam<Browser> {
protected:
    /// Serves (or writes) the shape's page; the address the user types, and the page's own.
    std::pair<QString, QString> publish(const Shape& shape)
    {
        QString path = shape.path.isEmpty() ? QLatin1Char('/') + QString(shape.name).replace(QLatin1Char(' '), QLatin1Char('-')) + QStringLiteral(".html")
                                            : shape.path;
        switch (shape.kind) {
        case Shape::served:
            pages.add(path, page(shape.name, shape.body));
            if (shape.name == QStringLiteral("an inner frame"))
                pages.add(QStringLiteral("/framed.html"),
                          (QStringLiteral("<!doctype html><body style='margin:10px;font:20px sans-serif'><p>In the frame. ")
                           + marked(shape.selected) + QStringLiteral(" The frame ends.</p></body>"))
                              .toUtf8());
            return {pages.url(path), pages.url(path)};
        case Shape::redirected:
            pages.add(QStringLiteral("/redirected.html"), page(shape.name, shape.body));
            pages.addRedirect(path, QStringLiteral("/redirected.html"));
            return {pages.url(path), pages.url(QStringLiteral("/redirected.html"))};
        case Shape::fragment:
            pages.add(path.section(QLatin1Char('#'), 0, 0), page(shape.name, shape.body));
            return {pages.url(path), pages.url(path)};
        case Shape::file: {
            QDir().mkpath(session.path(QStringLiteral("pages")));
            const QString file = session.path(QStringLiteral("pages/local.html"));
            QFile out(file);
            out.open(QIODevice::WriteOnly);
            out.write(page(shape.name, shape.body));
            const QString address = QStringLiteral("file://") + file;
            return {address, address};
        }
        case Shape::pdfFile:
            pages.add(path, pdf(shape.name, shape.selected));
            return {pages.url(path), pages.url(path)};
        }
        return {};
    }

    QList<QJsonObject> explainRequests()
    {
        QList<QJsonObject> bodies;
        for (const auto& request : session.backend().requests())
            if (request.path.startsWith("/api/explain")) bodies.append(request.json());
        return bodies;
    }

    /// Waits until the browser in front shows the shape's page: its window named by the page's
    /// title, the page in the accessibility tree where the browser keeps one awake.
    bool shows(const Shape& shape, const QString& address)
    {
        const bool titled = pollUntil([&] {
            return desktoptest::runTool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")})
                .startsWith(title(shape.name));
        }, 60, 100);
        if (!titled || GetParam() != Browser::firefox) return titled;
        return desktoptest::waitForPageTree(session, browserPid, address, lastLine(shape.name), 60);
    }

    void closeCard()
    {
        desktoptest::xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("Escape")});
        pollUntil([&] { return windows.windowsOf(session.lumenquillPid(), true).empty(); }, 10);
    }

    /// What the request must hold for the shape.
    void expectTheShape(const Shape& shape, const QString& address, const QJsonObject& body)
    {
        const QString context = body.value(QStringLiteral("context")).toString();
        const std::string shown = context.toStdString();
        EXPECT_EQ(body.value(QStringLiteral("selection")).toString().simplified(), shape.selected.simplified()) << shown;
        EXPECT_TRUE(context.contains(QStringLiteral("source=ax_selection"))) << shown;
        EXPECT_FALSE(context.contains(kObjectCharacter)) << shown;
        EXPECT_TRUE(context.contains(QStringLiteral("url=\"") + address + QLatin1Char('"'))) << shown;
        const QString between = context.section(QStringLiteral("⟦SELECTION_START⟧"), 1).section(QStringLiteral("⟦SELECTION_END⟧"), 0, 0);
        EXPECT_EQ(between.simplified(), shape.selected.simplified()) << shown;
        const QString document = context.section(QStringLiteral("[TIER3_OFFSCREEN]"), 1)
                                     .section(QLatin1Char('\n'), 2)
                                     .section(QStringLiteral("[CAPTURE_NOTES]"), 0, 0);
        EXPECT_EQ(document.count(lastLine(shape.name)), 1) << shown;
        EXPECT_FALSE(document.contains(QStringLiteral("127.0.0.1"))) << shown;
        EXPECT_FALSE(document.contains(QStringLiteral("Reload"))) << shown;
        EXPECT_FALSE(context.contains(QStringLiteral("debugging port"), Qt::CaseInsensitive)) << shown;
    }

    LoopbackPages pages;
    UserSession session;
    XWindows windows;
    qint64 browserPid = 0;
};

TEST_P(BrowserPageShapesDesktopTest, EachShapeOfPageGivesItsExactSelectionThePageOnceAndItsAddress)
{
    const QString failure = session.startServices();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    const QString launched = session.launchLumenquill(QStringLiteral(LQ_LUMENQUILL));
    ASSERT_TRUE(launched.isEmpty()) << launched.toStdString();
    pages.add(QStringLiteral("/start.html"), page(QStringLiteral("the start"), QString()));
    browserPid = desktoptest::startBrowser(session, GetParam(), pages.url(QStringLiteral("/start.html"))).processId();
    ASSERT_TRUE(pollUntil([&] {
        return desktoptest::runTool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")})
            .startsWith(title(QStringLiteral("the start")));
    }, 60, 100)) << session.log(QStringLiteral("chromium")).right(2000).toStdString();

    for (const Shape& shape : shapes()) {
        if (shape.firefoxOnly && GetParam() != Browser::firefox) continue;
        SCOPED_TRACE(shape.name.toStdString());
        const auto [typed, address] = publish(shape);
        desktoptest::openInBrowser(shape.in, typed);
        if (!shows(shape, address)) {
            ADD_FAILURE() << "the browser shows the page";
            continue;
        }
        const auto selection = desktoptest::findMarkedOnScreen(30);
        if (!selection) {
            ADD_FAILURE() << "the marked text shows";
            continue;
        }
        if (!desktoptest::dragSelect(*selection, shape.selected, 20)) {
            ADD_FAILURE() << "the drag selected: " << desktoptest::primarySelection().toStdString();
            continue;
        }
        const auto before = explainRequests().size();
        desktoptest::xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("super+2")});
        if (!pollUntil([&] { return explainRequests().size() > before; }, 30)) {
            ADD_FAILURE() << "no request: " << session.log(QStringLiteral("lumenquill")).right(3000).toStdString();
            continue;
        }
        expectTheShape(shape, address, explainRequests().back());
        const QString fault = desktoptest::cardPlacementFault(windows, session.lumenquillPid(), selection->bounds);
        EXPECT_TRUE(fault.isEmpty()) << fault.toStdString();
        closeCard();
    }
}

INSTANTIATE_TEST_SUITE_P(StartedNormally, BrowserPageShapesDesktopTest, ::testing::Values(Browser::firefox, Browser::chromium),
                         [](const auto& info) { return std::string(desktoptest::browserName(info.param)); });

} // namespace
} // namespace lq
