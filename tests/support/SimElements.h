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

/// A static text whose value is `value`.
inline SimElementSetup staticText(const QString& value)
{
    return element(AXRole::staticText, {{AXAttribute::value, AXValue(value)}});
}

/// A web page's document element over `children`.
inline SimElementSetup webArea(std::vector<SimElementSetup> children)
{
    return element(AXRole::webArea, {}, std::move(children));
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
