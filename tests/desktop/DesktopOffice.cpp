#include "DesktopOffice.h"

#include "DesktopBrowsers.h"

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

/// A flat OpenDocument file of `kind` ("text", "spreadsheet") at `path`: its automatic `styles`,
/// then `body` inside office:body. The path, empty on failure.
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

// Only the tip-of-the-day dialog is kept from showing on the new profile.
const char* kProfileSettings = R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="ShowTipOfTheDay" oor:op="fuse"><value>false</value></prop></item>
</oor:items>
)";

} // namespace

QString WriterArticle::fileName() { return QStringLiteral("river-notes.fodt"); }

QString WriterArticle::sentenceParagraph()
{
    return QStringLiteral("Morning comes. ") + Article::sentence() + QStringLiteral(" Then it strikes.");
}

QString WriterArticle::write(const QString& folder)
{
    QString body = QStringLiteral("<text:h text:outline-level=\"1\">Rivers</text:h>"
                                  "<text:p>Rivers run to the sea, yet the sea is not full; the water comes back again.</text:p>"
                                  "<text:p>Below the bridge the path passes ")
                   + escaped(Article::linkText())
                   + QStringLiteral(" and a row of willows.</text:p><text:p>Morning comes. <text:span text:style-name=\"Mark\">")
                   + escaped(Article::sentence()) + QStringLiteral("</text:span> Then it strikes.</text:p>");
    for (int i = 0; i < kParagraphs; ++i) body += QStringLiteral("<text:p>") + notesParagraph(i) + QStringLiteral("</text:p>");
    body += QStringLiteral("<text:p>") + escaped(Article::lastParagraph()) + QStringLiteral("</text:p>");
    return writeFlatDocument(QDir(folder).filePath(fileName()), QStringLiteral("text"),
                             QStringLiteral("<style:style style:name=\"Mark\" style:family=\"text\">"
                                            "<style:text-properties fo:background-color=\"#ffff00\"/></style:style>"),
                             QStringLiteral("<office:text>") + body + QStringLiteral("</office:text>"));
}

QProcess& startLibreOffice(UserSession& session, const QString& module, const QString& file)
{
    const QString profile = session.path(QStringLiteral("config/libreoffice/4/user"));
    QDir().mkpath(profile);
    QFile settings(QDir(profile).filePath(QStringLiteral("registrymodifications.xcu")));
    if (settings.open(QIODevice::WriteOnly)) settings.write(kProfileSettings);
    settings.close();
    return session.start(QStringLiteral("libreoffice"), QStringLiteral("libreoffice"),
                         {QStringLiteral("--") + module, file});
}

} // namespace lq::desktoptest
