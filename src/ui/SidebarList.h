#pragma once
// The platform's sidebar list: one row per item (symbol and title), the selected one highlighted
// in the tint, bound to an optional selection (none: no row highlighted). Clicking a row selects
// it. `bottomInset` stays below the rows, outside their scrolling area. Rows are found by the
// identifier "sidebar." + their tag.

#include "ui/Binding.h"
#include "ui/View.h"

#include <QString>

#include <optional>
#include <vector>

namespace lq::ui {

struct SidebarItem {
    QString tag;
    QString title;
    /// A system symbol name.
    QString symbol;
};

struct SidebarList {
    std::vector<SidebarItem> items;
    Binding<std::optional<QString>> selection;
    View bottomInset;

    View body(ViewContext& ctx) const;
};

} // namespace lq::ui
