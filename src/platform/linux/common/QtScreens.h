#pragma once
// The displays as Qt's X11 platform reports them, converted to AppKit space: origin at the lower
// left of the primary screen, y up. The visible frame leaves out the panels the window manager
// reserves (_NET_WORKAREA, through Qt's available geometry). Callable from any thread.

#include "platform/Screens.h"

namespace lq {

class QtScreens final : public Screens {
public:
    std::vector<Screen> screens() const override;
    std::optional<Screen> mainScreen() const override;
    QPointF mouseLocation() const override;
    bool seesPointer() const override;

    /// A rectangle in Qt's space (origin upper left of the primary screen, y down) in AppKit space,
    /// given the primary screen's height.
    static QRectF toAppKit(const QRectF& rect, double primaryHeight);
    /// The primary screen's height in Qt's space; 0 without screens.
    static double primaryHeight();
};

} // namespace lq
