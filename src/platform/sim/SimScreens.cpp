/*
 * Holds the list of simulated screens, an optional main-screen index and the mouse position under
 * the desktop's mutex. scaleAt converts a window-server point into AppKit space to find the screen
 * under it.
 */
#include "platform/sim/SimScreens.h"

#include "platform/Geometry.h"
#include "platform/sim/SimDesktop.h"

namespace lq {

SimScreens::SimScreens(SimDesktop& desktop) : desktop_(desktop)
{
    // A single default screen at scale 2, which is also the primary.
    screens_.push_back(Screen{QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 875), 2.0, QStringLiteral("Built-in Display")});
}

std::vector<Screen> SimScreens::screens() const
{
    std::lock_guard lock(desktop_.mutex());
    return screens_;
}

std::optional<Screen> SimScreens::mainScreen() const
{
    std::lock_guard lock(desktop_.mutex());
    if (screens_.empty()) return std::nullopt;
    // An index that is negative or past the end falls back to the primary, as does no index.
    if (mainIndex_ && *mainIndex_ >= 0 && *mainIndex_ < int(screens_.size())) return screens_[*mainIndex_];
    return screens_.front();
}

QPointF SimScreens::mouseLocation() const
{
    std::lock_guard lock(desktop_.mutex());
    return mouse_;
}

void SimScreens::setScreens(std::vector<Screen> screens)
{
    std::lock_guard lock(desktop_.mutex());
    screens_ = std::move(screens);
}

void SimScreens::setMainScreenIndex(std::optional<int> index)
{
    std::lock_guard lock(desktop_.mutex());
    mainIndex_ = index;
}

void SimScreens::setMouseLocation(QPointF location)
{
    std::lock_guard lock(desktop_.mutex());
    mouse_ = location;
}

double SimScreens::scaleAt(const QPointF& windowServerPoint) const
{
    std::lock_guard lock(desktop_.mutex());
    if (screens_.empty()) return 1.0;
    // Window-server y runs down from the primary screen's top edge.
    const double primaryMaxY = geometry::maxY(screens_.front().frame);
    // Traced: with a 900-pixel-high primary, window-server (100, 50) becomes AppKit (100, 850),
    // which lies in the primary, so the result is 2.0.
    const QPointF appKit(windowServerPoint.x(), primaryMaxY - windowServerPoint.y());
    for (const auto& screen : screens_) {
        if (geometry::containsPoint(screen.frame, appKit)) return screen.backingScaleFactor;
    }
    // A point on no screen gets the primary's scale.
    return screens_.front().backingScaleFactor;
}

} // namespace lq
