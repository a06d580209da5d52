#pragma once
// Floating panels as real Qt top-level windows: frameless, translucent, above other windows, kept
// out of the taskbar and pager and on every desktop (X11), taking no focus when shown. Only
// makeKey() lets the window manager give one the focus. Frames are converted from AppKit space at
// this edge.
//
// Main thread only. Needs a Qt GUI application.

#include "platform/FloatingPanel.h"

#include <memory>

namespace lq {

namespace ui {
class ViewHostWindow;
}

class QtFloatingPanel final : public FloatingPanel {
public:
    explicit QtFloatingPanel(std::function<ui::View()> root);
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

    ui::ViewHostWindow& window() { return *window_; }

private:
    void setTakesFocus(bool takesFocus);

    std::unique_ptr<ui::ViewHostWindow> window_;
    QRectF frame_;
};

class QtFloatingPanels final : public FloatingPanels {
public:
    std::unique_ptr<FloatingPanel> createPanel(std::function<ui::View()> root) override;
};

} // namespace lq
