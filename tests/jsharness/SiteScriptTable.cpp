// Prints the site-script table exactly as browsers receive it, and the entry forURL chooses for
// each URL given on the command line, as one JSON object for the JavaScript tests:
// {"entries": [{"name", "domainPatterns", "script"}...], "generic": {...}, "forURL": {url: name}}
#include "context/browser/SiteScript.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

QJsonObject toJson(const lq::SiteScript& entry)
{
    return {{"name", entry.name},
            {"domainPatterns", QJsonArray::fromStringList(entry.domainPatterns)},
            {"script", entry.script}};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QJsonArray entries;
    for (const lq::SiteScript& entry : lq::SiteScript::all())
        entries.append(toJson(entry));
    QJsonObject chosen;
    const QStringList urls = app.arguments().mid(1);
    for (const QString& url : urls)
        chosen.insert(url, lq::SiteScript::forURL(url).name);
    const QJsonObject table{
        {"entries", entries}, {"generic", toJson(lq::SiteScript::generic())}, {"forURL", chosen}};
    const QByteArray json = QJsonDocument(table).toJson(QJsonDocument::Compact);
    std::fwrite(json.constData(), 1, static_cast<size_t>(json.size()), stdout);
    return 0;
}
