#pragma once
// The application's own floating panels: borderless, non-activating windows that float above
// other applications' windows on every workspace and hold hosted views. Showing one never takes
// the keyboard focus or activates the application; only makeKey() gives it the focus. Frames are
// in AppKit space (origin at the lower left of the primary screen, y up) and are never pushed
// back onto a screen.
//
// Main thread only. A panel owns its view host; dropping the panel closes it.

#include <QRectF>

#include <functional>
#include <memory>

namespace lq::ui {
class View;
class ViewHost;
} // namespace lq::ui

namespace lq {

class FloatingPanel {
public:
    FloatingPanel(const FloatingPanel&) = delete;
    FloatingPanel& operator=(const FloatingPanel&) = delete;
    virtual ~FloatingPanel() = default;

    /// The hosted views (environment, scheduler, input).
    virtual ui::ViewHost& content() = 0;

    virtual void setFrame(const QRectF& frame) = 0;
    virtual QRectF frame() const = 0;
    /// Shows the panel in front of the other windows without focus or activation.
    virtual void orderFront() = 0;
    /// Shows it and gives it the keyboard focus, leaving the application in front active.
    virtual void makeKey() = 0;
    virtual void orderOut() = 0;
    virtual bool isVisible() const = 0;
    virtual bool isKey() const = 0;
    /// Opacity of the whole window, 0 to 1.
    virtual void setAlpha(double alpha) = 0;
    virtual double alpha() const = 0;

protected:
    FloatingPanel() = default;
};

class FloatingPanels {
public:
    FloatingPanels(const FloatingPanels&) = delete;
    FloatingPanels& operator=(const FloatingPanels&) = delete;
    virtual ~FloatingPanels() = default;

    /// A new panel, not shown, whose content is the view `root` builds; transparent where the
    /// views draw nothing.
    virtual std::unique_ptr<FloatingPanel> createPanel(std::function<ui::View()> root) = 0;

protected:
    FloatingPanels() = default;
};

} // namespace lq
