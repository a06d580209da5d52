#pragma once
// The platform's two-column split view: a sidebar column at the leading edge and a detail column
// taking the rest, divided by a hairline. The sidebar takes its ideal width kept within its
// minimum and maximum (the columns are not resized by dragging). Found as "sidebar" and "detail".

#include "ui/View.h"

namespace lq::ui {

struct SidebarColumnWidth {
    double minimum;
    double ideal;
    double maximum;
};

struct NavigationSplitView {
    View sidebar;
    SidebarColumnWidth sidebarWidth;
    View detail;

    View body() const;
};

} // namespace lq::ui
