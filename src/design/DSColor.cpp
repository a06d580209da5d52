/*
 * Parses the colour catalogue JSON into a table from names to dynamic colours and loads the
 * bundled catalogue once. fromJson walks the root object and keeps only entries whose "light" and
 * "dark" values both pass rgba's checks. bundled() reads the resource file on first call and
 * caches the result, including none. color() looks up a name.
 */
#include "design/DSColor.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace lq::DSColor {

namespace {

std::optional<ui::RGBA> rgba(const QJsonValue& value)
{
    const QJsonArray a = value.toArray();
    // A value that is not an array converts to an empty array, so it is rejected here along with
    // any other length but four.
    if (a.size() != 4) return std::nullopt;
    ui::RGBA c;
    float* parts[] = {&c.r, &c.g, &c.b, &c.a};
    for (int i = 0; i < 4; ++i) {
        if (!a[i].isDouble()) return std::nullopt;
        const double v = a[i].toDouble();
        // One component outside 0 to 1 rejects the whole colour, for example [1, 0.5, 0, 1.2].
        if (v < 0 || v > 1) return std::nullopt;
        *parts[i] = float(v);
    }
    return c;
}

} // namespace

std::optional<AssetCatalogue> AssetCatalogue::fromJson(const QByteArray& json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject()) return std::nullopt;
    AssetCatalogue catalogue;
    const QJsonObject root = doc.object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        const auto light = rgba(entry.value(QStringLiteral("light")));
        const auto dark = rgba(entry.value(QStringLiteral("dark")));
        // An entry that lacks or fails either value is left out, and the rest of the catalogue
        // still loads.
        if (light && dark) catalogue.colors_.insert(it.key(), Color::dynamic(*light, *dark));
    }
    return catalogue;
}

const std::optional<AssetCatalogue>& AssetCatalogue::bundled()
{
    // Once per process, on first use; thread-safe by the language's static initialisation.
    static const std::optional<AssetCatalogue> catalogue = [] {
        QFile file(QStringLiteral(":/design/AssetColors.json"));
        // If the resource cannot be opened, none is cached for the rest of the process, so every
        // AssetColor uses its fallback.
        if (!file.open(QIODevice::ReadOnly)) return std::optional<AssetCatalogue>();
        return fromJson(file.readAll());
    }();
    return catalogue;
}

std::optional<Color> AssetCatalogue::color(const QString& name) const
{
    const auto it = colors_.find(name);
    if (it == colors_.end()) return std::nullopt;
    return *it;
}

} // namespace lq::DSColor
