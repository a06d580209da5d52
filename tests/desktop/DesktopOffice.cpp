#include "DesktopOffice.h"

#include "DesktopBrowsers.h"
#include "DesktopSupport.h"

#include <QDate>
#include <QDir>
#include <QFile>

namespace lq::desktoptest {

namespace {

constexpr int kParagraphs = 120;

QString notesParagraph(int i)
{
    return QStringLiteral("Note %1 walks along the river past the mill, the ford and the long meadow.").arg(i);
}

QString escaped(const QString& text) { return text.toHtmlEscaped(); }

// The marking colour's text style, for the documents that show the sentence on it.
const QString kMarkStyle = QStringLiteral("<style:style style:name=\"Mark\" style:family=\"text\">"
                                          "<style:text-properties fo:background-color=\"#ffff00\"/></style:style>");

QString marked(const QString& text)
{
    return QStringLiteral("<text:span text:style-name=\"Mark\">") + escaped(text) + QStringLiteral("</text:span>");
}

QString paragraph(const QString& text) { return QStringLiteral("<text:p>") + text + QStringLiteral("</text:p>"); }

/// A flat OpenDocument file of `kind` ("text") at `path`: its
/// automatic `styles`, then `body` inside office:body. The path, empty on failure.
QString writeFlatDocument(const QString& path, const QString& kind, const QString& styles, const QString& body)
{
    const QString document =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
                       " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
                       " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
                       " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
                       " office:version=\"1.3\" office:mimetype=\"application/vnd.oasis.opendocument.")
        + kind + QStringLiteral("\"><office:automatic-styles>") + styles
        + QStringLiteral("</office:automatic-styles><office:body>") + body
        + QStringLiteral("</office:body></office:document>\n");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(document.toUtf8()) < 0) return {};
    return path;
}

// The tip of the day is off and counted as shown today.
QString profileSettings()
{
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
std::optional<QRect> markedLine()
{
    const std::optional<QImage> picture = screenPicture();
    if (!picture) return std::nullopt;
    QRect best;
    qint64 bestCount = 0;
    QRect band;
    qint64 count = 0;
    for (int y = 0; y <= picture->height(); ++y) {
        QRect row;
        const auto* line = y < picture->height() ? reinterpret_cast<const QRgb*>(picture->constScanLine(y)) : nullptr;
        for (int x = 0; line && x < picture->width(); ++x) {
            if ((line[x] & 0xffffff) == 0xffff00) row |= QRect(x, y, 1, 1);
        }
        if (!row.isEmpty()) {
            band |= row;
            count += row.width();
            continue;
        }
        if (count > bestCount) {
            best = band;
            bestCount = count;
        }
        band = QRect();
        count = 0;
    }
    if (best.width() < 40 || best.height() < 8) return std::nullopt;
    return best;
}

/// The marked line once it shows in the same place twice in a row (the window is laid out).
std::optional<QRect> settledMarkedLine(double seconds)
{
    std::optional<QRect> found, previous;
    const bool settled = pollUntil([&] {
        previous = std::exchange(found, markedLine());
        return found && found == previous;
    }, seconds, 100);
    return settled ? found : std::nullopt;
}

} // namespace

QString WriterArticle::sentenceParagraph()
{
    return QStringLiteral("Morning comes. ") + Article::sentence() + QStringLiteral(" Then it strikes.");
}

QString WriterArticle::write(const QString& folder)
{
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

QProcess& startLibreOffice(UserSession& session, const QString& module, const QString& file)
{
    const QString profile = session.path(QStringLiteral("config/libreoffice/4/user"));
    const QString settingsPath = QDir(profile).filePath(QStringLiteral("registrymodifications.xcu"));
    if (!QFile::exists(settingsPath)) {
        QDir().mkpath(profile);
        QFile settings(settingsPath);
        if (settings.open(QIODevice::WriteOnly)) settings.write(profileSettings().toUtf8());
    }
    return session.start(QStringLiteral("libreoffice-") + module, QStringLiteral("libreoffice"),
                         {QStringLiteral("--") + module, file});
}

std::optional<QRect> officeDragSelect(const QString& expected, double seconds)
{
    constexpr int kSteps = 8;
    const auto moveTo = [](int x, int y) {
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(x), QString::number(y)});
    };
    const auto clickAt = [&](const QPoint& point) {
        moveTo(point.x(), point.y());
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
    };
    std::optional<QRect> where;
    const bool selected = pollUntil([&] {
        // A selection of an earlier try covers the marking colour: a click clears it.
        if (where) clickAt(where->center());
        where = settledMarkedLine(10);
        if (!where) return false;
        const int y = where->center().y();
        clickAt(where->center());
        moveTo(where->left() + 1, y);
        xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
        for (int step = 1; step <= kSteps; ++step) moveTo(where->left() + 1 + (where->width() - 3) * step / kSteps, y);
        xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        return pollUntil([&] { return primarySelection().simplified() == expected.simplified(); }, 2, 50);
    }, seconds, 100);
    return selected ? where : std::nullopt;
}

} // namespace lq::desktoptest
