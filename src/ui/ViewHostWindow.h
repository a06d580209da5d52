#pragma once
// A Qt window that shows a hosted view tree. It re-evaluates on the next frame after its host is
// invalidated (model or state change) and repaints. Sized either by the window (the tree is
// offered the window's size) or by the content (the window takes the tree's size).

#include "ui/ViewHost.h"

#include <QRasterWindow>

namespace lq::ui {

class ViewHostWindow : public QRasterWindow {
public:
    enum class Sizing { window, content };

    explicit ViewHostWindow(std::function<View()> root, Sizing sizing = Sizing::window, QWindow* parent = nullptr);

    ViewHost& host() { return host_; }
    Sizing sizing() const { return sizing_; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void exposeEvent(QExposeEvent* event) override;

private:
    void syncScale();

    ViewHost host_;
    Sizing sizing_;
};

} // namespace lq::ui
