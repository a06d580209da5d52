#include "ui/NavigationSplitView.h"

#include "ui/Views.h"

#include <algorithm>

namespace lq::ui {

namespace {
constexpr Color kSidebarBackground = Color::dynamic({0.93f, 0.93f, 0.94f, 1}, {0.17f, 0.17f, 0.19f, 1});
} // namespace

// The columns' backgrounds are drawn behind the content and take no pointer events: a filled
// background is hit-tested before what it sits behind.
View NavigationSplitView::body() const
{
    const double width = std::clamp(sidebarWidth.ideal, sidebarWidth.minimum, sidebarWidth.maximum);
    return HStack(0, VerticalAlignment::center(),
                  {sidebar.frame({.minWidth = width, .maxWidth = width, .maxHeight = infinity, .alignment = Alignment::topLeading()})
                       .background(View(kSidebarBackground).allowsHitTesting(false))
                       .accessibilityIdentifier(QStringLiteral("sidebar")),
                   Rectangle().fill(Color::separator()).frame(1, std::nullopt),
                   detail.frame({.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()})
                       .background(View(Color::windowBackground()).allowsHitTesting(false))
                       .accessibilityIdentifier(QStringLiteral("detail"))});
}

} // namespace lq::ui
