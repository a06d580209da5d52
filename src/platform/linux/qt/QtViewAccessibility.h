#pragma once
// Our own windows for assistive technology: every window that hosts views (ui::ViewHostWindow:
// answer panels, notices, the recording bar, the settings window, the wizard) is an accessible
// window of the application, and the views' accessibility items (ViewHost::accessibilityItems,
// with their texts) are its descendants through Qt's accessibility, which the desktop's bridge
// (AT-SPI on Linux) publishes. The items follow the view tree after each evaluation; a press,
// a toggle or a removal through the action interface presses the item's control as a click does.
//
// Main thread only, as Qt's accessibility is.

#include "ui/ViewHost.h"

#include <QAccessible>
#include <QString>

namespace lq {

namespace ui {
class ViewHostWindow;
}

/// Makes `window` an accessible window of the application (the factory of such windows'
/// interfaces is registered with Qt once) that tells assistive technology when it appears and
/// goes.
void makeViewsAccessible(ui::ViewHostWindow& window);

/// The platform's role for a view layer role ("button", "switch", "row", "heading", …).
QAccessible::Role accessibleRoleFor(const ui::AccessibilityItem& item);
/// The name assistive technology reads for an item: its label, else the text it shows (a row's
/// first line).
QString accessibleNameFor(const ui::AccessibilityItem& item);

} // namespace lq
