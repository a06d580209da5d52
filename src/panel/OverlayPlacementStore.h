#pragma once
// Where the pinned card of each panel kind stood (its top-left corner in AppKit screen
// coordinates), kept in the user defaults so the next panel of that kind can open there:
// {"explain": {"x": 812.0, "y": 934.5}, ...}. Nothing else is stored: no size, screen or time.
//
// Every kind is saved and cleared, though presentation reads only the transcribe origin: explain
// and ask panels always carry the anchor of their shortcut, so placement stands them beside it.
// The stored value stays complete for any build that reads the other kinds.

#include "panel/ViewMode.h"
#include "platform/UserDefaults.h"

#include <QPointF>
#include <QString>

#include <map>
#include <optional>

namespace lq {

class OverlayPlacementStore {
public:
    using Placements = std::map<QString, std::map<QString, double>>;

    static inline const QString defaultKey = QStringLiteral("lumenquill_pinned_overlay_placements_v2");

    explicit OverlayPlacementStore(UserDefaults& defaults, QString key = defaultKey);

    /// Every stored entry; empty when the value is missing or any entry has another shape.
    Placements loadAll() const;
    /// Replaces the entry of `mode` and writes the whole dictionary back.
    void save(ViewMode mode, double x, double y);
    /// Drops the entry of `mode` and writes the whole dictionary back, also when nothing changed.
    void clear(ViewMode mode);
    /// The stored point of `mode`, when its entry holds both "x" and "y".
    std::optional<QPointF> placement(ViewMode mode) const;

private:
    void write(const Placements& placements);

    UserDefaults& defaults_;
    QString key_;
};

} // namespace lq
