#pragma once
// Builders of simulated accessibility elements, of the editor most tests put in front and of
// browsers, shared by the tests that set up trees and pages.

#include "platform/AccessibilityNames.h"
#include "platform/sim/SimSetups.h"

#include <optional>
#include <utility>
#include <vector>

namespace lq::testing {

inline SimElementSetup element(const QString& role, std::vector<std::pair<QString, AXValue>> attributes = {},
                               std::vector<SimElementSetup> children = {})
{
    SimElementSetup setup;
    setup.role = role;
    setup.attributes = std::move(attributes);
    setup.children = std::move(children);
    return setup;
}

/// An element of `role` whose value is `value`, over `children`.
inline SimElementSetup withValue(const QString& role, const QString& value, std::vector<SimElementSetup> children = {})
{
    return element(role, {{AXAttribute::value, AXValue(value)}}, std::move(children));
}

/// A static text whose value is `value`.
inline SimElementSetup staticText(const QString& value) { return withValue(AXRole::staticText, value); }

/// A web page's document element over `children`.
inline SimElementSetup webArea(std::vector<SimElementSetup> children)
{
    return element(AXRole::webArea, {}, std::move(children));
}

/// A menu item titled `title` (untitled when empty) with its key equivalent and modifiers as an
/// application's menu bar gives them, over `children` (a submenu).
inline SimElementSetup menuItem(const QString& title, std::optional<QString> cmdChar = std::nullopt,
                                std::optional<AXValue> modifiers = std::nullopt, std::vector<SimElementSetup> children = {})
{
    SimElementSetup setup;
    setup.role = AXRole::menuItem;
    if (!title.isEmpty()) setup.attributes.push_back({AXAttribute::title, AXValue(title)});
    if (cmdChar) setup.attributes.push_back({AXAttribute::menuItemCmdChar, AXValue(*cmdChar)});
    if (modifiers) setup.attributes.push_back({AXAttribute::menuItemCmdModifiers, *modifiers});
    setup.children = std::move(children);
    return setup;
}

/// A top-level menu of the menu bar: its title, an untitled menu element, then the items.
inline SimElementSetup menuBarItem(const QString& title, std::vector<SimElementSetup> items)
{
    SimElementSetup menu;
    menu.role = AXRole::menu;
    menu.children = std::move(items);
    SimElementSetup barItem = menuItem(title);
    barItem.role = AXRole::menuBarItem;
    barItem.children = {menu};
    return barItem;
}

/// An editor: one focused window whose focused text area, "body", holds `text` with `selection`
/// selected.
inline SimApplicationSetup editorSetup(const QString& text, std::optional<text::Utf16Range> selection,
                                       const QString& bundle = QStringLiteral("com.example.Editor"))
{
    SimElementSetup body;
    body.name = QStringLiteral("body");
    body.role = AXRole::textArea;
    body.focused = true;
    body.frame = QRectF(100, 200, 600, 400);
    body.text = SimTextSetup{text, selection};
    SimWindowSetup window;
    window.name = QStringLiteral("window");
    window.focused = true;
    window.children = {body};
    SimApplicationSetup setup;
    setup.bundleIdentifier = bundle;
    setup.windows = {window};
    return setup;
}

/// A browser speaking `dialect` whose one window shows `tab`.
inline SimBrowserSetup browserWithTab(SimBrowserSetup::Dialect dialect, SimTabSetup tab)
{
    SimBrowserSetup browser;
    browser.dialect = dialect;
    browser.windows = {{{std::move(tab)}, 0}};
    return browser;
}

/// A running application `bundle`, named `name`, that is `browser`.
inline SimApplicationSetup browserApplication(const QString& bundle, std::optional<QString> name,
                                              SimBrowserSetup browser)
{
    SimApplicationSetup setup;
    setup.bundleIdentifier = bundle;
    setup.name = std::move(name);
    setup.browser = std::move(browser);
    return setup;
}

} // namespace lq::testing
