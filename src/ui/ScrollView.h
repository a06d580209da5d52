#pragma once
// A vertical scroll view. Its content is offered the scroll view's width and any height it needs;
// the scroll view takes the height it is offered (or its content's, when none is offered) and
// shows a part of the content. The user scrolls with the wheel (ViewHost::scroll); code scrolls
// to an identified view through a ScrollViewReader:
//
//     ScrollViewReader([&](const ScrollViewProxy& proxy) {
//         return ScrollView(column)
//             .safeAreaBar(bar)                              // stands at the bottom edge
//             .scrollEdgeEffect(ScrollEdgeEffect::soft)      // content fades out above the bar
//             .onChange(scrollTrigger, [proxy] {
//                 withAnimation(DSMotion::springSoft, [&] { proxy.scrollTo("bottom", UnitPoint::bottom()); });
//             });
//     })
//
// A bar in the bottom safe area ends the content's visible part: the content is drawn only above
// it, and its scrollable extent grows by the bar's height (plus spacing), so its end can be
// scrolled clear of the bar. Scrolling to a view aligns the anchor point of the view with the same point of
// the visible area above the bar (top: the view's top at the top; bottom: its bottom just above
// the bar), within the scrollable range. Scrolling animates with the transaction of the scrollTo
// call. A thin indicator shows while the position changes and for a second after, and, when the
// view asks for it, for a second when it first appears with more content than it shows.

#include "ui/View.h"

#include <memory>

namespace lq::ui {

enum class ScrollEdgeEffect : std::uint8_t { automatic, soft, hard };

class ScrollView : public View {
public:
    explicit ScrollView(View content, bool showsIndicators = true);

    /// A bar over the bottom edge (the scroll view's bottom safe area).
    ScrollView safeAreaBar(View bar, HorizontalAlignment alignment = HorizontalAlignment::center(),
                           double spacing = 0) const;
    /// How content looks where it meets an edge: soft fades it out just above the bar (or the
    /// bottom edge); hard ends the visible part above anything the bottom edge would cut (a list
    /// shows whole rows) and draws a hairline along each edge that content passes under.
    ScrollView scrollEdgeEffect(ScrollEdgeEffect style) const;
    /// Shows the indicator for a second when the view first appears with more than it shows.
    ScrollView scrollIndicatorsFlash(bool onAppear) const;

    struct Config;

private:
    explicit ScrollView(std::shared_ptr<const Config> config);
    std::shared_ptr<const Config> config_;
};

namespace internal {
struct ScrollCoordinator;
}

/// Scrolls the scroll views inside its reader.
class ScrollViewProxy {
public:
    explicit ScrollViewProxy(std::shared_ptr<internal::ScrollCoordinator> coordinator)
        : coordinator_(std::move(coordinator))
    {
    }
    /// Scrolls so that the view with this id shows at `anchor` (absent: the least scrolling that
    /// shows it).
    void scrollTo(const QString& id, std::optional<UnitPoint> anchor = std::nullopt) const;
    void scrollTo(std::int64_t id, std::optional<UnitPoint> anchor = std::nullopt) const;

private:
    void request(std::uint64_t key, std::optional<UnitPoint> anchor) const;
    std::shared_ptr<internal::ScrollCoordinator> coordinator_;
};

/// Gives its content a proxy that scrolls the scroll views inside it.
View ScrollViewReader(std::function<View(const ScrollViewProxy&)> content);

} // namespace lq::ui
