#pragma once
// The simulated displays and mouse (AppKit space). One 1440 × 900 screen at scale 2 by default.

#include "platform/Screens.h"

namespace lq {

class SimDesktop;

class SimScreens final : public Screens {
public:
    explicit SimScreens(SimDesktop& desktop);

    std::vector<Screen> screens() const override;
    std::optional<Screen> mainScreen() const override;
    QPointF mouseLocation() const override;

    // --- Scripting --------------------------------------------------------------------------
    /// The first is the primary screen.
    void setScreens(std::vector<Screen> screens);
    /// Which screen holds the key window (index into screens()); none: the primary.
    void setMainScreenIndex(std::optional<int> index);
    void setMouseLocation(QPointF location);
    /// The scale of the screen that holds `windowServerPoint` (y down), else the primary's.
    double scaleAt(const QPointF& windowServerPoint) const;

private:
    SimDesktop& desktop_;
    std::vector<Screen> screens_;
    std::optional<int> mainIndex_;
    QPointF mouse_{720, 450};
};

} // namespace lq
