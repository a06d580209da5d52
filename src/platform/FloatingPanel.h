#pragma once
// The application's own floating panels: borderless, non-activating windows that float above
// other applications' windows on every workspace and hold hosted views. Showing one never takes
// the keyboard focus or activates the application; only makeKey() gives it the focus (see there). Frames are
// in AppKit space (origin at the lower left of the primary screen, y up) and are never pushed
// back onto a screen.
//
// Notifications (moved, became key, occlusion, screen list) are delivered one main-loop turn
// after the change, like the window notifications they stand for: a handler always sees the
// change done, and one that drops the panel does so outside the panel's own call.
//
// Main thread only. A panel owns its view host; dropping the panel closes it. The panels object
// outlives every panel it made.

#include "base/Clock.h"
#include "base/Lifetime.h"
#include "base/Notifier.h"
#include "base/Scheduler.h"
#include "platform/KeyboardEvents.h"
#include "platform/Screens.h"

#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lq::ui {
class View;
class ViewHost;
} // namespace lq::ui

namespace lq {

/// The outline of what a panel shows: a rounded rectangle in the panel's own coordinates (origin
/// at its lower-left corner, y up, as the input region).
struct PanelOutline {
    QRectF rect;
    double cornerRadius = 0;
    friend bool operator==(const PanelOutline&, const PanelOutline&) = default;
};

class FloatingPanel {
public:
    FloatingPanel(const FloatingPanel&) = delete;
    FloatingPanel& operator=(const FloatingPanel&) = delete;
    virtual ~FloatingPanel();

    /// The hosted views (environment, scheduler, input).
    virtual ui::ViewHost& content() = 0;

    virtual void setFrame(const QRectF& frame) = 0;
    virtual QRectF frame() const = 0;
    /// Shows the panel in front of the other windows without focus or activation.
    virtual void orderFront() = 0;
    /// Shows it and gives it the keyboard focus, leaving the application in front active. Where
    /// the window system has no such state (X11: the focus is the active window), it only shows
    /// the panel, which takes the focus at the user's next press on it.
    virtual void makeKey() = 0;
    virtual void orderOut() = 0;
    virtual bool isVisible() const = 0;
    virtual bool isKey() const = 0;
    /// Opacity of the whole window, 0 to 1.
    virtual void setAlpha(double alpha) = 0;
    virtual double alpha() const = 0;

    /// The screen holding the largest part of the panel; none when it lies on no screen.
    virtual std::optional<Screen> screen() const = 0;
    /// The part of the panel that takes the mouse, in the panel's own coordinates (origin at its
    /// lower-left corner, y up, so it moves with the panel); a press anywhere else goes to
    /// whatever lies behind and never drags the panel. None: the whole panel.
    virtual void setInputRegion(std::optional<QRectF> localRect) = 0;
    virtual std::optional<QRectF> inputRegion() const = 0;
    /// What the panel shows. Where the desktop blends no translucent windows (no compositor), the
    /// window shows nothing outside this outline and lays an opaque backdrop under it; with a
    /// compositor it only documents the shape. None: the whole panel.
    virtual void setVisibleOutline(std::optional<PanelOutline> outline) = 0;
    virtual std::optional<PanelOutline> visibleOutline() const = 0;

    /// Animates the alpha to `target` over `duration` with the ease-in curve, in steps on
    /// `scheduler`; `done` runs after the last step. Another fade or cancelFade() stops it (its
    /// `done` then never runs); so does dropping the panel.
    void fadeAlpha(double target, Duration duration, Scheduler& scheduler, std::function<void()> done = {});
    void cancelFade();
    bool isFading() const { return fade_.isActive(); }

    /// The frame changed (by setFrame or by the user dragging the panel).
    std::function<void()> onMoved;
    /// The panel became the key window.
    std::function<void()> onBecameKey;
    /// No part of the panel can be seen (true) or some part can again (false).
    std::function<void(bool occluded)> onOcclusionChange;

protected:
    FloatingPanel();
    /// Hand the notifications over one main-loop turn later; nothing runs once the panel is gone.
    void postMoved();
    void postBecameKey();
    void postOcclusionChange(bool occluded);

private:
    void postLater(std::function<void(FloatingPanel&)> work);

    Lifetime lifetime_;
    ScopedTimer fadeSteps_;
    ScopedTimer fade_;
};

class FloatingPanels {
public:
    FloatingPanels(const FloatingPanels&) = delete;
    FloatingPanels& operator=(const FloatingPanels&) = delete;
    virtual ~FloatingPanels() = default;

    /// A new panel, not shown, whose content is the view `root` builds; transparent where the
    /// views draw nothing.
    virtual std::unique_ptr<FloatingPanel> createPanel(std::function<ui::View()> root) = 0;

    /// Sees a key-down that reaches one of this application's panels (while one is the key
    /// window): returns the event to pass it on, or nothing to swallow it. Key codes and flags
    /// are the platform's (KeyboardEvents.h).
    using KeyMonitor = std::function<std::optional<KeyEvent>(const KeyEvent&)>;
    /// Monitors run in the order they were added; the first that swallows ends the chain.
    [[nodiscard]] std::uint64_t addLocalKeyMonitor(KeyMonitor monitor);
    void removeLocalKeyMonitor(std::uint64_t token);
    /// Runs a key-down through the chain: what is left of it for the key window's views.
    std::optional<KeyEvent> dispatchLocalKey(const KeyEvent& event);

    /// Sees a left-mouse-down addressed to one of this application's windows, at its screen
    /// location (AppKit space), before the window does: returns true to pass the press on, false
    /// to swallow it. Presses in other applications never reach it.
    using MouseDownMonitor = std::function<bool(QPointF screenLocation)>;
    /// Monitors run in the order they were added; the first that swallows ends the chain.
    [[nodiscard]] std::uint64_t addLocalMouseDownMonitor(MouseDownMonitor monitor);
    void removeLocalMouseDownMonitor(std::uint64_t token);
    /// Runs a press through the chain: whether it goes on to the window.
    bool dispatchLocalMouseDown(QPointF screenLocation);

    /// Called one main-loop turn after a screen was attached, removed or changed.
    [[nodiscard]] Subscription observeScreens(std::function<void()> observer) { return screensChanged_.observe(std::move(observer)); }

protected:
    FloatingPanels() = default;
    void postScreensChanged();

private:
    std::uint64_t nextToken_ = 1;
    std::vector<std::pair<std::uint64_t, KeyMonitor>> keyMonitors_;
    std::vector<std::pair<std::uint64_t, MouseDownMonitor>> mouseDownMonitors_;
    Notifier<> screensChanged_;
    Lifetime lifetime_;
};

} // namespace lq
