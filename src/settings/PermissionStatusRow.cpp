/*
 * Renders the small views the settings pages share: a status dot, a permission row whose action
 * button shows only while the permission is not granted, and a footnote.
 */
#include "settings/PermissionStatusRow.h"

#include "design/DSColor.h"
#include "design/DSFont.h"
#include "ui/AccessibilityValue.h"
#include "ui/BorderedButtonStyle.h"
#include "ui/Button.h"
#include "ui/Views.h"

using namespace lq::ui;

namespace lq {

View StatusDot::body() const
{
    return Circle()
        .fill(isActive ? Color(DSColor::success) : Color(DSColor::textTertiary))
        .frame(8, 8)
        .accessibilityLabel(isActive ? QStringLiteral("Active") : QStringLiteral("Inactive"))
        .accessibilityIdentifier(QStringLiteral("statusDot"));
}

View PermissionStatusRow::body() const
{
    // Identifiers use role when it is set, else the shown name; e.g. name "Window Pictures" with
    // role "Screen Recording" gives "permission:Screen Recording".
    const QString id = role.isEmpty() ? name : role;
    std::vector<View> row{StatusDot{isGranted}, Text(name).accessibilityIdentifier(QStringLiteral("permissionName")), Spacer()};
    // A granted row has no button, so "permissionAction:" identifiers exist only for missing
    // grants.
    if (!isGranted)
        row.push_back(Button(actionTitle, action)
                          .buttonStyle(BorderedButtonStyle{})
                          .accessibilityIdentifier(QStringLiteral("permissionAction:") + id));
    // The row's accessibility value follows the same isGranted flag as the dot.
    return accessibilityValue(HStack(8, VerticalAlignment::center(), std::move(row)), QStringLiteral("row"),
                              isGranted ? QStringLiteral("Granted") : QStringLiteral("Not granted"))
        .accessibilityIdentifier(QStringLiteral("permission:") + id);
}

View PreferencesFooterText::body() const
{
    return Text(text).font(DSFont::footnote).foregroundColor(DSColor::textSecondary);
}

} // namespace lq
