/*
 * Keeps one point per view mode in user defaults, under a single key, as a dictionary from the
 * mode's stored name to an x and y number. Save and clear each reload the whole dictionary, change
 * one mode's entry and write all of it back, so every write goes through loadAll's validation.
 */
#include "panel/OverlayPlacementStore.h"

#include <QVariantMap>

namespace lq {

OverlayPlacementStore::OverlayPlacementStore(UserDefaults& defaults, QString key)
    : defaults_(defaults), key_(std::move(key))
{
}

OverlayPlacementStore::Placements OverlayPlacementStore::loadAll() const
{
    const std::optional<QVariantMap> stored = defaults_.dictionaryValue(key_);
    if (!stored) return {};
    Placements result;
    for (auto it = stored->begin(); it != stored->end(); ++it) {
        const std::optional<QVariantMap> entry = defaults::asDictionary(it.value());
        // An entry that is not a dictionary, or a value that is not a number, makes the whole
        // result empty rather than partial.
        if (!entry) return {};
        auto& point = result[it.key()];
        for (auto e = entry->begin(); e != entry->end(); ++e) {
            const std::optional<double> number = defaults::asDouble(e.value());
            if (!number) return {};
            point[e.key()] = *number;
        }
    }
    return result;
}

void OverlayPlacementStore::save(ViewMode mode, double x, double y)
{
    Placements all = loadAll();
    // Replaces the mode's entry, dropping any keys other than x and y it held.
    all[storedName(mode)] = {{QStringLiteral("x"), x}, {QStringLiteral("y"), y}};
    write(all);
}

void OverlayPlacementStore::clear(ViewMode mode)
{
    Placements all = loadAll();
    all.erase(storedName(mode));
    write(all);
}

std::optional<QPointF> OverlayPlacementStore::placement(ViewMode mode) const
{
    const Placements all = loadAll();
    const auto entry = all.find(storedName(mode));
    if (entry == all.end()) return std::nullopt;
    const auto x = entry->second.find(QStringLiteral("x"));
    const auto y = entry->second.find(QStringLiteral("y"));
    // An entry lacking x or y counts as no placement.
    if (x == entry->second.end() || y == entry->second.end()) return std::nullopt;
    return QPointF(x->second, y->second);
}

void OverlayPlacementStore::write(const Placements& placements)
{
    QVariantMap dictionary;
    for (const auto& [mode, point] : placements) {
        QVariantMap entry;
        for (const auto& [name, value] : point) entry.insert(name, value);
        dictionary.insert(mode, entry);
    }
    // Replaces everything stored under the key.
    defaults_.setDictionary(key_, dictionary);
}

} // namespace lq
