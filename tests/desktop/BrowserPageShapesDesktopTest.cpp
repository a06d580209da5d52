// The explain shortcut over the shapes text takes on web pages, in Firefox ESR and Chromium started
// as users start them (a fresh profile, no debugging port, no accessibility flag): a sentence with
// a link, a table cell, a code block, a list item, a heading, a text field, a text area, an
// editable block, Chinese and Arabic text and an inner frame, all on one page served on loopback,
// each on a background of its own colour. The user drags over each in turn and presses Super+2:
// the request carries exactly that text, the page's text without object characters (its form
// fields apart), the page's address and the selection marked; the card maps beside the text and
// Escape closes it before the next one.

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

const QChar kObjectCharacter(0xFFFC);

struct Shape {
    const char* name;
    QRgb mark;        ///< the background the text shows on
    QString html;     ///< the shape's block, `%1` where the marked style goes
    QString selected; ///< the text the user selects, as the browser shows it
    bool rightToLeft = false;
    int clicks = 0; ///< how the user selects it: a drag (0), or clicks on it (a word by two, its paragraph by three)
};

QString style(QRgb mark)
{
    return QStringLiteral("background:rgb(%1,%2,%3)").arg(qRed(mark)).arg(qGreen(mark)).arg(qBlue(mark));
}

QString marked(QRgb mark, const QString& text)
{
    return QStringLiteral("<span style='%1;white-space:nowrap'>%2</span>").arg(style(mark), text);
}

const QList<Shape>& shapes()
{
    static const QList<Shape> all = [] {
        QList<Shape> list;
        const auto add = [&](const char* name, QRgb mark, const QString& before, const QString& text, const QString& after,
                             const QString& selected = {}, bool rightToLeft = false) {
            list.append({name, mark, before + marked(mark, text) + after, selected.isEmpty() ? text : selected, rightToLeft});
        };
        add("a link", qRgb(255, 255, 0), QStringLiteral("<p>Morning comes. "),
            QStringLiteral("The path passes <a href='/mill'>the old mill</a> at noon."), QStringLiteral(" Willows follow.</p>"),
            QStringLiteral("The path passes the old mill at noon."));
        add("a table cell", qRgb(0, 255, 255), QStringLiteral("<table border=1><tr><td>Severn</td><td>"),
            QStringLiteral("The Severn is the longest river."), QStringLiteral("</td></tr></table>"));
        add("a code block", qRgb(255, 0, 255), QStringLiteral("<pre style='margin:4px 0'><code>int main() { "),
            QStringLiteral("return heron_count(river) + 1;"), QStringLiteral(" }</code></pre>"));
        add("a list item", qRgb(128, 255, 0), QStringLiteral("<ul style='margin:4px 0'><li>Willows</li><li>Reeds, and "),
            QStringLiteral("herons standing in the shallows"), QStringLiteral("</li></ul>"));
        add("a heading", qRgb(255, 128, 0), QStringLiteral("<h2 style='margin:4px 0'>"), QStringLiteral("The Heron at the Ford"),
            QStringLiteral("</h2>"));
        const QString field = QStringLiteral("font:16px sans-serif;border:0;%1");
        list.append({"a text field", qRgb(0, 255, 128),
                     QStringLiteral("<p>Name <input value='Ann'><input value='Bell'> <label>Town</label>"
                                    "<input size=40 style='%1' value='The heron by the ford at dawn.'></p>")
                         .arg(field.arg(style(qRgb(0, 255, 128)))),
                     QStringLiteral("The heron by the ford at dawn.")});
        list.append({"a text area", qRgb(128, 128, 255),
                     QStringLiteral("<textarea rows=1 cols=60 style='%1'>A note about the heron by the ford.</textarea>")
                         .arg(field.arg(style(qRgb(128, 128, 255)))),
                     QStringLiteral("A note about the heron by the ford.")});
        add("an editable block", qRgb(255, 128, 128), QStringLiteral("<div contenteditable=true><p style='margin:4px 0'>Notes. "),
            QStringLiteral("The heron waits in the reeds at dusk."), QStringLiteral(" More to come.</p></div>"));
        add("Chinese text", qRgb(128, 255, 255), QStringLiteral("<p lang=zh style='margin:4px 0'>河流奔向大海。"),
            QStringLiteral("苍鹭在冷水边等待，直到鱼忘记它。"), QStringLiteral("然后它出击。</p>"));
        add("Arabic text", qRgb(255, 255, 128), QStringLiteral("<p dir=rtl lang=ar style='margin:4px 0'>تجري الأنهار إلى البحر. "),
            QStringLiteral("ينتظر مالك الحزين عند الماء البارد."), QStringLiteral(" ثم يضرب.</p>"), {}, true);
        // Selected by clicks, not a drag: the selection ends at the start of the next block, or
        // is a word alone.
        list.append({"a paragraph by a triple-click", qRgb(64, 192, 255),
                     QStringLiteral("<p style='margin:4px 0;%1'>Otters play below the weir all winter long.</p>")
                         .arg(style(qRgb(64, 192, 255))),
                     QStringLiteral("Otters play below the weir all winter long."), false, 3});
        add("a word by a double-click", qRgb(192, 64, 255), QStringLiteral("<p style='margin:4px 0'>The kingfisher "),
            QStringLiteral("dives"), QStringLiteral(" into the pool.</p>"));
        list.back().clicks = 2;
        list.append({"an inner frame", qRgb(255, 128, 255),
                     QStringLiteral("<iframe src='/framed.html' width=800 height=44 style='border:0'></iframe>"),
                     QStringLiteral("Kingfishers nest in the bank.")});
        return list;
    }();
    return all;
}

/// Clicks `clicks` times in the middle of the marked text; true once the primary selection holds
/// `expected`.
bool clickSelect(const desktoptest::MarkedText& marked, int clicks, const QString& expected)
{
    const QPoint at = marked.bounds.center();
    return pollUntil([&] {
        desktoptest::xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()), QString::number(at.y())});
        desktoptest::xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(clicks), QStringLiteral("--delay"),
                              QStringLiteral("80"), QStringLiteral("1")});
        return pollUntil([&] { return desktoptest::primarySelection().simplified() == expected.simplified(); }, 2, 50);
    }, 20, 300);
}

const Shape& framedShape() { return shapes().back(); }

QString lastLine() { return QStringLiteral("This line closes the page of shapes."); }

QByteArray page()
{
    QString body;
    for (const Shape& shape : shapes()) body += shape.html;
    return (QStringLiteral("<!doctype html><html><head><meta charset='utf-8'><title>Shapes of text</title></head>"
                           "<body style='margin:8px 40px;font:16px sans-serif;width:900px'>")
            + body + QStringLiteral("<p>") + lastLine() + QStringLiteral("</p></body></html>"))
        .toUtf8();
}

QByteArray framedPage()
{
    return (QStringLiteral("<!doctype html><html><head><meta charset='utf-8'></head><body style='margin:4px;font:16px sans-serif'>"
                           "<p style='margin:4px 0'>In the frame. ")
            + marked(framedShape().mark, framedShape().selected) + QStringLiteral(" The frame ends.</p></body></html>"))
        .toUtf8();
}

class BrowserPageShapesDesktopTest : public ::testing::TestWithParam<Browser> {
protected:
    QList<QJsonObject> explainRequests()
    {
        QList<QJsonObject> bodies;
        for (const auto& request : session.backend().requests())
            if (request.path.startsWith("/api/explain")) bodies.append(request.json());
        return bodies;
    }

    /// What the request must hold for the shape.
    void expectTheShape(const Shape& shape, const QJsonObject& body)
    {
        const QString context = body.value(QStringLiteral("context")).toString();
        const std::string shown = context.toStdString();
        EXPECT_EQ(body.value(QStringLiteral("selection")).toString().simplified(), shape.selected.simplified()) << shown;
        EXPECT_FALSE(context.contains(kObjectCharacter)) << shown;
        EXPECT_TRUE(context.contains(QStringLiteral("url=\"") + url + QLatin1Char('"'))) << shown;
        const QString between =
            context.section(QStringLiteral("⟦SELECTION_START⟧"), 1).section(QStringLiteral("⟦SELECTION_END⟧"), 0, 0);
        EXPECT_EQ(between.simplified(), shape.selected.simplified()) << shown;
        const QString document = context.section(QStringLiteral("[TIER3_OFFSCREEN]"), 1)
                                     .section(QLatin1Char('\n'), 2)
                                     .section(QStringLiteral("[CAPTURE_NOTES]"), 0, 0);
        EXPECT_EQ(document.count(lastLine()), 1) << shown;
        // Fields side by side stay apart in the page's text, as the page shows them.
        EXPECT_TRUE(document.simplified().contains(QStringLiteral("Name Ann Bell Town"))) << shown;
        EXPECT_FALSE(document.contains(QStringLiteral("127.0.0.1"))) << shown;
        EXPECT_FALSE(context.contains(QStringLiteral("debugging port"), Qt::CaseInsensitive)) << shown;
    }

    /// Whether the card stands where the selection's rectangle puts it (above or below it from its
    /// left edge, or beside it), rather than by the pointer, which the drag left at its right end.
    bool cardByRectangle(const QRect& selection)
    {
        constexpr int margin = 8, gap = 16, cardWidth = 480, slack = 3;
        const int screenWidth = desktoptest::screenBounds().width();
        const int aligned = std::clamp(selection.left(), margin, screenWidth - cardWidth - margin);
        for (unsigned long window : windows.windowsOf(session.lumenquillPid(), true)) {
            const QRect card = desktoptest::screenInputBounds(windows, window);
            if (card.isEmpty()) continue;
            if (std::abs(card.left() - aligned) <= slack || std::abs(card.left() - (selection.right() + gap)) <= slack
                || std::abs(card.right() - (selection.left() - gap)) <= slack)
                return true;
        }
        return false;
    }

    /// What our log says of the selection bounds asked again.
    QString boundsAsks()
    {
        const QStringList lines = session.log(QStringLiteral("lumenquill")).split(QLatin1Char('\n'));
        return lines.filter(QStringLiteral("Selection bounds")).join(QLatin1Char('\n'));
    }

    LoopbackPages pages;
    QString url;
    UserSession session;
    XWindows windows;
};

TEST_P(BrowserPageShapesDesktopTest, EachShapeGivesItsExactSelectionThePageAndItsAddress)
{
    pages.add(QStringLiteral("/shapes.html"), page());
    pages.add(QStringLiteral("/framed.html"), framedPage());
    url = pages.url(QStringLiteral("/shapes.html"));
    const QString failure = session.startServices();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    const QString launched = session.launchLumenquill(QStringLiteral(LQ_LUMENQUILL));
    ASSERT_TRUE(launched.isEmpty()) << launched.toStdString();
    const qint64 browserPid = desktoptest::startBrowser(session, GetParam(), url).processId();
    // Firefox builds its tree as the page loads; Chromium's sleeps until the program wakes it.
    if (GetParam() == Browser::firefox) {
        ASSERT_TRUE(desktoptest::waitForPageTree(session, browserPid, url, lastLine(), 60));
    }

    for (const Shape& shape : shapes()) {
        SCOPED_TRACE(shape.name);
        auto selection = desktoptest::findMarkedOnScreen(30, shape.mark);
        if (!selection) {
            ADD_FAILURE() << "the marked text shows";
            continue;
        }
        // Right-to-left text is dragged over from just past its right end, where it begins.
        if (shape.rightToLeft) {
            std::swap(selection->from, selection->to);
            selection->from.rx() += 3;
        }
        if (!(shape.clicks ? clickSelect(*selection, shape.clicks, shape.selected)
                           : desktoptest::dragSelect(*selection, shape.selected, 20))) {
            ADD_FAILURE() << "the drag selected: " << desktoptest::primarySelection().toStdString();
            continue;
        }
        const auto before = explainRequests().size();
        desktoptest::xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("super+2")});
        if (!pollUntil([&] { return explainRequests().size() > before; }, 30)) {
            ADD_FAILURE() << "no request: " << session.log(QStringLiteral("lumenquill")).right(3000).toStdString();
            continue;
        }
        const QJsonObject body = explainRequests().back();
        expectTheShape(shape, body);
        // A selection made by clicks is read over accessibility as a drag's is, never copied.
        if (shape.clicks) {
            EXPECT_TRUE(body.value(QStringLiteral("context")).toString().contains(QStringLiteral("source=ax_selection")))
                << session.log(QStringLiteral("lumenquill")).right(3000).toStdString();
        }
        const QString fault = desktoptest::cardPlacementFault(windows, session.lumenquillPid(), selection->bounds);
        EXPECT_TRUE(fault.isEmpty()) << fault.toStdString();
        // A selection read over accessibility comes with its rectangle: the card stands by it.
        if (body.value(QStringLiteral("context")).toString().contains(QStringLiteral("source=ax_selection"))) {
            EXPECT_TRUE(cardByRectangle(selection->bounds))
                << "the card follows the pointer, not the selection's rectangle: " << boundsAsks().toStdString();
        }
        // The card goes before the next shape is looked for: it may lie over it.
        ASSERT_TRUE(desktoptest::closeCardsWithEscape(windows, session.lumenquillPid(), 15)) << "Escape closed the card";
    }
}

INSTANTIATE_TEST_SUITE_P(StartedNormally, BrowserPageShapesDesktopTest, ::testing::Values(Browser::firefox, Browser::chromium),
                         [](const auto& info) { return std::string(desktoptest::browserName(info.param)); });

} // namespace
} // namespace lq
