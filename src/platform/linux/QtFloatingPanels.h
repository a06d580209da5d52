#pragma once
// Floating panels as real Qt top-level windows: frameless, translucent, above other windows, kept
// out of the taskbar and pager and on every desktop (X11), taking no focus when shown. Only
// makeKey() lets the window manager give one the focus. Frames are converted from AppKit space at
// this edge. A press on the panel's background that no view takes drags the panel through the
// window manager; outside the input region (an X11 input shape) presses reach the window behind,
// while the whole window still draws (its shadow included). Keys reach the local monitors as
// the platform's key codes, mapped through the one X11 key table (Super is Command). Left presses
// in any window of the application run through the mouse-down monitors first.
//
// X11 only: on Wayland the compositor decides stacking, focus and placement, and Qt offers no
// input shape there. Main thread only. Needs a Qt GUI application.

#include "platform/FloatingPanel.h"

#include <memory>

class QObject;

namespace lq {

namespace ui {
class ViewHostWindow;
}

class QtFloatingPanels;

class QtFloatingPanel final : public FloatingPanel {
public:
    QtFloatingPanel(QtFloatingPanels& owner, std::function<ui::View()> root);
    ~QtFloatingPanel() override;

    ui::ViewHost& content() override;
    void setFrame(const QRectF& frame) override;
    QRectF frame() const override;
    void orderFront() override;
    void makeKey() override;
    void orderOut() override;
    bool isVisible() const override;
    bool isKey() const override;
    void setAlpha(double alpha) override;
    double alpha() const override;
    std::optional<Screen> screen() const override;
    void setInputRegion(std::optional<QRectF> localRect) override;
    std::optional<QRectF> inputRegion() const override { return inputRegion_; }

    ui::ViewHostWindow& window();

private:
    class PanelWindow;
    friend class PanelWindow;
    void setTakesFocus(bool takesFocus);
    void applyInputShape();
    void windowMoved();
    void windowActivated();
    void windowExposed(bool occluded);

    std::unique_ptr<PanelWindow> window_;
    QRectF frame_;
    std::optional<QRectF> inputRegion_;
    bool occluded_ = true;
};

class QtFloatingPanels final : public FloatingPanels {
public:
    QtFloatingPanels();
    ~QtFloatingPanels() override;

    std::unique_ptr<FloatingPanel> createPanel(std::function<ui::View()> root) override;

private:
    std::unique_ptr<QObject> context_; // screen-list signals
};

} // namespace lq
