/*
 * Builds three test documents (a Writer text, a spreadsheet and a presentation) as flat
 * OpenDocument XML, each with one passage on a pure yellow (#ffff00) background. It then starts
 * LibreOffice on them with a profile prepared beforehand, and finds their windows by title through
 * xdotool. No accessibility interface is used: the passage is found by scanning screen pictures
 * for that exact yellow, and the pointer drags across it until the primary selection holds the
 * expected text. A test writes the documents, starts the office, waits for the windows and brings
 * one forward, and only then selects or locates the marked text.
 */
#include "DesktopOffice.h"

#include "DesktopBrowsers.h"
#include "DesktopSupport.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace lq::desktoptest {

namespace {

// The count of filler paragraphs after the marked one in the Writer document, numbered 0 to 119.
constexpr int kParagraphs = 120;

// The paragraphs differ only in their number: i = 7 gives "Note 7 walks along the river…".
QString notesParagraph(int i)
{
    return QStringLiteral("Note %1 walks along the river past the mill, the ford and the long meadow.").arg(i);
}

// Escapes the characters XML text cannot hold as they are; "a & b" becomes "a &amp; b".
QString escaped(const QString& text) { return text.toHtmlEscaped(); }

// The marking colour's text style, for the documents that show the sentence on it.
const QString kMarkStyle = QStringLiteral("<style:style style:name=\"Mark\" style:family=\"text\">"
                                          "<style:text-properties fo:background-color=\"#ffff00\"/></style:style>");

// Wraps escaped text in a span of the "Mark" text style. The yellow shows only where the
// document's automatic styles define "Mark", as kMarkStyle does.
QString marked(const QString& text)
{
    return QStringLiteral("<text:span text:style-name=\"Mark\">") + escaped(text) + QStringLiteral("</text:span>");
}

// Does not escape: callers pass text that is already escaped or already marked up.
QString paragraph(const QString& text) { return QStringLiteral("<text:p>") + text + QStringLiteral("</text:p>"); }

/// A flat OpenDocument file of `kind` ("text", "spreadsheet", "presentation") at `path`: its
/// automatic `styles`, then `body` inside office:body. The path, empty on failure.
QString writeFlatDocument(const QString& path, const QString& kind, const QString& styles, const QString& body)
{
    // Every prefix the fragments use is declared here on the root, so `styles` and `body` carry no
    // declarations of their own. `kind` completes the mimetype: "text" gives
    // application/vnd.oasis.opendocument.text.
    const QString document =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
                       " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
                       " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
                       " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
                       " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
                       " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
                       " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
                       " office:version=\"1.3\" office:mimetype=\"application/vnd.oasis.opendocument.")
        + kind + QStringLiteral("\"><office:automatic-styles>") + styles
        + QStringLiteral("</office:automatic-styles><office:body>") + body
        + QStringLiteral("</office:body></office:document>\n");
    QFile file(path);
    // A failed open or a write that reports an error gives the empty string instead of the path.
    if (!file.open(QIODevice::WriteOnly) || file.write(document.toUtf8()) < 0) return {};
    return path;
}

// The tip of the day is off and counted as shown today.
QString profileSettings()
{
    // Days since 1970-01-01, taken as a difference of Julian days: 1970-01-11 gives 10. This is
    // the value written as the day the last tip was shown.
    const qint64 today = QDate::currentDate().toJulianDay() - QDate(1970, 1, 1).toJulianDay();
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\""
               " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
               "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"ShowTipOfTheDay\" oor:op=\"fuse\">"
               "<value>false</value></prop></item>\n"
               "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"LastTipOfTheDayShown\" oor:op=\"fuse\">"
               "<value>%1</value></prop></item>\n"
               "</oor:items>\n")
        .arg(today);
}

/// The line of text on the marking colour: of the bands of screen rows holding that colour, the one
/// holding the most of it. The office's own icons show small spots of it (the highlighter's bar).
/// A band goes on over up to `gapRows` rows without it (a sheet's grid lines between marked cells).
std::optional<QRect> markedLine(int gapRows = 0)
{
    const std::optional<QImage> picture = screenPicture();
    if (!picture) return std::nullopt;
    QRect best;
    qint64 bestCount = 0;
    QRect band;
    qint64 count = 0;
    int gap = 0;
    // The loop runs one row past the picture: that extra pass has no scan line and so an empty
    // row, which closes and scores the last band.
    for (int y = 0; y <= picture->height(); ++y) {
        QRect row;
        const auto* line = y < picture->height() ? reinterpret_cast<const QRgb*>(picture->constScanLine(y)) : nullptr;
        for (int x = 0; line && x < picture->width(); ++x) {
            // The row's rect grows to span its first to last yellow pixel, ignoring alpha; the
            // count below adds that span's width, not the number of yellow pixels.
            if ((line[x] & 0xffffff) == 0xffff00) row |= QRect(x, y, 1, 1);
        }
        if (!row.isEmpty()) {
            band |= row;
            count += row.width();
            gap = 0;
            continue;
        }
        // With gapRows = 2, up to two rows without yellow inside a band keep it open and a third
        // ends it. The final pass (line null) always ends the band.
        if (line && !band.isEmpty() && ++gap <= gapRows) continue;
        gap = 0;
        // A band must beat the best so far strictly, so on equal counts the earlier (higher) band
        // stays.
        if (count > bestCount) {
            best = band;
            bestCount = count;
        }
        band = QRect();
        count = 0;
    }
    // Bands under 40 pixels wide or 8 rows high are rejected, so small yellow spots such as icons
    // are never taken for the line.
    if (best.width() < 40 || best.height() < 8) return std::nullopt;
    return best;
}

/// How many pixels of the marking colour `area` of the screen shows (a selection's highlight tints them).
qint64 markedPixels(const QRect& area)
{
    // -1 when no picture was taken, which is distinct from a count of zero.
    const std::optional<QImage> picture = screenPicture();
    if (!picture) return -1;
    // Clipping keeps the scan-line reads inside the picture.
    const QRect inside = area.intersected(picture->rect());
    qint64 count = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(picture->constScanLine(y));
        for (int x = inside.left(); x <= inside.right(); ++x) count += (line[x] & 0xffffff) == 0xffff00;
    }
    return count;
}

/// The marked line once it shows in the same place twice in a row (the window is laid out).
std::optional<QRect> settledMarkedLine(double seconds, int gapRows = 0)
{
    std::optional<QRect> found, previous;
    const bool settled = pollUntil([&] {
        // Each try moves the last result into `previous`. The line counts as settled only when two
        // tries in a row found the same rect; two misses in a row never count.
        previous = std::exchange(found, markedLine(gapRows));
        return found && found == previous;
    }, seconds, 100);
    return settled ? found : std::nullopt;
}

} // namespace

// It must match, as plain text, the paragraph that write() builds around the marked sentence.
QString WriterArticle::sentenceParagraph()
{
    return QStringLiteral("Morning comes. ") + Article::sentence() + QStringLiteral(" Then it strikes.");
}

QString WriterArticle::write(const QString& folder)
{
    // The third paragraph holds the marked sentence, with the same words around it as
    // sentenceParagraph(); change both together.
    QString body = QStringLiteral("<text:h text:outline-level=\"1\">Rivers</text:h>")
                   + paragraph(QStringLiteral("Rivers run to the sea, yet the sea is not full; the water comes back again."))
                   + paragraph(QStringLiteral("Below the bridge the path passes ") + escaped(Article::linkText())
                               + QStringLiteral(" and a row of willows."))
                   + paragraph(QStringLiteral("Morning comes. ") + marked(Article::sentence()) + QStringLiteral(" Then it strikes."));
    for (int i = 0; i < kParagraphs; ++i) body += paragraph(notesParagraph(i));
    body += paragraph(escaped(Article::lastParagraph()));
    return writeFlatDocument(QDir(folder).filePath(QStringLiteral("river-notes.fodt")), QStringLiteral("text"), kMarkStyle,
                             QStringLiteral("<office:text>") + body + QStringLiteral("</office:text>"));
}

// The two marked rows, cells by tab and rows by newline. write() splits this very string into
// cells, so changing it changes the sheet.
QString SheetRivers::markedCells()
{
    return QStringLiteral("Thames\t346\tNorth Sea\nSevern\t354\tBristol Channel");
}

QString SheetRivers::headerRow() { return QStringLiteral("River\tLength\tSea"); }

QString SheetRivers::write(const QString& folder)
{
    // Every cell is string-typed. Marked cells use a table-cell style "Mark" defined in write()'s
    // own styles, not kMarkStyle, which is a text style.
    const auto cell = [](const QString& text, bool marked) {
        return QStringLiteral("<table:table-cell office:value-type=\"string\"")
               + (marked ? QStringLiteral(" table:style-name=\"Mark\"") : QString()) + QStringLiteral("><text:p>")
               + escaped(text) + QStringLiteral("</text:p></table:table-cell>");
    };
    const auto row = [&](const QStringList& texts, bool marked) {
        QString cells;
        for (const QString& text : texts) cells += cell(text, marked);
        return QStringLiteral("<table:table-row>") + cells + QStringLiteral("</table:table-row>");
    };
    // The row order gives the layout: header in row 1, the two marked rows as A2:C3, then Trent,
    // then River 0 to River 29 with lengths 100 to 129.
    QString rows = row(headerRow().split(QLatin1Char('\t')), false);
    for (const QString& line : markedCells().split(QLatin1Char('\n'))) rows += row(line.split(QLatin1Char('\t')), true);
    rows += row({QStringLiteral("Trent"), QStringLiteral("297"), QStringLiteral("Humber")}, false);
    for (int i = 0; i < 30; ++i)
        rows += row({QStringLiteral("River %1").arg(i), QString::number(100 + i), QStringLiteral("Sea %1").arg(i)}, false);
    return writeFlatDocument(
        QDir(folder).filePath(QStringLiteral("river-sheet.fods")), QStringLiteral("spreadsheet"),
        QStringLiteral("<style:style style:name=\"Mark\" style:family=\"table-cell\"><style:table-cell-properties"
                       " fo:background-color=\"#ffff00\"/></style:style>"),
        QStringLiteral("<office:spreadsheet><table:table table:name=\"Rivers\">") + rows
            + QStringLiteral("</table:table></office:spreadsheet>"));
}

QString SlideNotes::title() { return QStringLiteral("Herons"); }

QString SlideNotes::paragraphBefore() { return QStringLiteral("At dawn on the estuary."); }

// The last paragraph of the first slide's second box, without its markup.
QString SlideNotes::sentenceParagraph() { return Article::sentence() + QStringLiteral(" Then it strikes."); }

QString SlideNotes::secondSlideText() { return QStringLiteral("The second slide waits for its turn."); }

QString SlideNotes::write(const QString& folder)
{
    const auto box = [](const QString& place, const QString& paragraphs) {
        return QStringLiteral("<draw:frame ") + place + QStringLiteral("><draw:text-box>") + paragraphs
               + QStringLiteral("</draw:text-box></draw:frame>");
    };
    // The second box holds three paragraphs, with the marked sentence last.
    const QString firstSlide =
        box(QStringLiteral("svg:x=\"2cm\" svg:y=\"1cm\" svg:width=\"24cm\" svg:height=\"2.5cm\""), paragraph(title()))
        + box(QStringLiteral("svg:x=\"2cm\" svg:y=\"5cm\" svg:width=\"24cm\" svg:height=\"8cm\""),
              paragraph(QStringLiteral("Birds of the river mouth.")) + paragraph(paragraphBefore())
                  + paragraph(marked(Article::sentence()) + QStringLiteral(" Then it strikes.")));
    const QString secondSlide =
        box(QStringLiteral("svg:x=\"2cm\" svg:y=\"5cm\" svg:width=\"24cm\" svg:height=\"4cm\""), paragraph(secondSlideText()));
    return writeFlatDocument(QDir(folder).filePath(QStringLiteral("herons.fodp")), QStringLiteral("presentation"), kMarkStyle,
                             QStringLiteral("<office:presentation><draw:page draw:name=\"One\">") + firstSlide
                                 + QStringLiteral("</draw:page><draw:page draw:name=\"Two\">") + secondSlide
                                 + QStringLiteral("</draw:page></office:presentation>"));
}

QProcess& startLibreOffice(UserSession& session, const QStringList& files)
{
    // The profile is written only when no settings file exists yet, so later starts in the same
    // session keep whatever the office stored there.
    const QString profile = session.path(QStringLiteral("config/libreoffice/4/user"));
    const QString settingsPath = QDir(profile).filePath(QStringLiteral("registrymodifications.xcu"));
    if (!QFile::exists(settingsPath)) {
        QDir().mkpath(profile);
        QFile settings(settingsPath);
        // If the file cannot be opened, nothing is written and no error is raised.
        if (settings.open(QIODevice::WriteOnly)) settings.write(profileSettings().toUtf8());
    }
    return session.start(QStringLiteral("libreoffice"), QStringLiteral("libreoffice"), files);
}

namespace {

/// The office's window showing `file`; empty while it has none.
QString officeWindow(const QString& file)
{
    // Anchored and escaped: "river-notes.fodt" gives "^river\-notes\.fodt - ", so dots and hyphens
    // match literally.
    const QString title = QStringLiteral("^") + QRegularExpression::escape(QFileInfo(file).fileName()) + QStringLiteral(" - ");
    // Only the first window id that xdotool lists is kept.
    return runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"), title})
        .section(QLatin1Char('\n'), 0, 0);
}

} // namespace

bool officeWindowsOpen(const QStringList& files, double seconds)
{
    return pollUntil([&] {
        // An empty list of files holds at the first try.
        return std::all_of(files.begin(), files.end(), [](const QString& file) { return !officeWindow(file).isEmpty(); });
    }, seconds, 200);
}

bool bringForward(const QString& file, double seconds)
{
    QString window;
    // Compares xdotool's active window id with the id found for the file.
    const auto inFront = [&] { return runTool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}) == window; };
    return pollUntil([&] {
        // Looked for on each try: the office may still retitle or replace a window it is loading.
        window = officeWindow(file);
        if (window.isEmpty()) return false;
        if (!inFront()) {
            // After asking for activation, the try fails so the next try checks again.
            xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
            return false;
        }
        // Still in front a moment later: a document that is still loading takes the front once shown.
        pollUntil([] { return false; }, 0.3, 100);
        return inFront();
    }, seconds, 200);
}

std::optional<QRect> officeDragSelect(const QString& expected, double seconds)
{
    constexpr int kSteps = 8;
    const auto moveTo = [](int x, int y) {
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(x), QString::number(y)});
    };
    const auto clickAt = [&](const QPoint& point, const QString& times) {
        moveTo(point.x(), point.y());
        xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), times, QStringLiteral("--delay"), QStringLiteral("80"),
                 QStringLiteral("1")});
    };
    std::optional<QRect> where;
    const bool selected = pollUntil([&] {
        // A selection of an earlier try covers the marking colour: a click clears it.
        if (where) clickAt(where->center(), QStringLiteral("1"));
        where = settledMarkedLine(10);
        if (!where) return false;
        const int y = where->center().y();
        clickAt(where->center(), QStringLiteral("2"));
        moveTo(where->left() + 1, y);
        xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
        // The drag goes from left + 1 to left + 1 + (width − 3), in eight equal steps. For left
        // 100 and width 203, step 1 reaches 126 and step 8 reaches 301, one pixel short of the
        // right edge at 302.
        for (int step = 1; step <= kSteps; ++step) moveTo(where->left() + 1 + (where->width() - 3) * step / kSteps, y);
        // A loaded office takes the last motions in its own time: the button stays down until the
        // selection's highlight covers the marked line but for a few columns at its ends (the text
        // is offered only once let go).
        pollUntil([&] { return markedPixels(*where) <= 4 * where->height(); }, 3, 100);
        xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        // Whitespace is simplified on both sides before comparing. A mismatch fails the try, and
        // the outer poll starts over.
        return pollUntil([&] { return primarySelection().simplified() == expected.simplified(); }, 4, 50);
    }, seconds, 100);
    // On success, this is where the line was found on the last try.
    return selected ? where : std::nullopt;
}

std::optional<QRect> markedCellsOnScreen(double seconds)
{
    // A sheet's grid line is a row or two of pixels between two rows of cells.
    constexpr int kGridLineRows = 2;
    // Lets a band carry on across up to two rows without yellow, so the grid lines between rows do
    // not split the marked cells into separate bands.
    return settledMarkedLine(seconds, kGridLineRows);
}

void typeKeys(const QStringList& keys)
{
    // --clearmodifiers keeps held modifier keys out of the typed keys, and there are 60 ms between
    // keys.
    xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("--delay"), QStringLiteral("60")}
            + keys);
}


} // namespace lq::desktoptest
