#pragma once
// One shortcut as the notices and the wizard screens list it: its keycap, an optional label and a
// description, on the first text baseline.

#include "ui/View.h"

#include <QString>

#include <optional>

namespace lq {

struct ShortcutKeycapRow {
    /// The shortcut's display text ("⌘2").
    QString shortcut;
    std::optional<QString> label;
    QString description;

    ui::View body(ui::ViewContext& ctx) const;
};

} // namespace lq
