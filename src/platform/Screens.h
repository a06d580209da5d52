#pragma once
// The displays and the mouse, in AppKit space: origin at the lower left of the primary screen,
// y grows upward; other screens may lie at negative coordinates. Callable from any thread.

#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

namespace lq {

struct Screen {
    /// The whole display.
    QRectF frame;
    /// The display without the menu bar and the Dock.
    QRectF visibleFrame;
    /// Pixels per point.
    double backingScaleFactor = 1.0;
    QString localizedName{};

    friend bool operator==(const Screen&, const Screen&) = default;
};

class Screens {
public:
    Screens(const Screens&) = delete;
    Screens& operator=(const Screens&) = delete;
    virtual ~Screens() = default;

    /// Every screen; the first is the primary screen (the one with the menu bar, whose lower-left
    /// corner is the origin). Empty when no display is attached.
    virtual std::vector<Screen> screens() const = 0;
    /// The screen with the key window, else the primary screen; none without screens.
    virtual std::optional<Screen> mainScreen() const = 0;
    /// The mouse pointer's position.
    virtual QPointF mouseLocation() const = 0;
    /// Whether `mouseLocation` is where the pointer is now. Our windows' display server on a
    /// Wayland session (Xwayland) sees the pointer only over its own windows, and elsewhere keeps
    /// the place where the pointer last left them.
    virtual bool seesPointer() const { return true; }

protected:
    Screens() = default;
};

/// The screen sharing the largest area with `rect`; the earlier screen wins a tie; none when
/// `rect` meets no screen.
std::optional<Screen> screenWithLargestOverlap(const std::vector<Screen>& screens, const QRectF& rect);

} // namespace lq
