#pragma once
// Builders of simulated accessibility elements, shared by the tests that set up trees.

#include "platform/AccessibilityNames.h"
#include "platform/sim/SimSetups.h"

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

} // namespace lq::testing
