#pragma once
// Titled windows as real Qt top-level windows decorated by the window manager: title, close
// button only (no minimise or maximise), a fixed size (minimum = maximum size hints, so the window
// manager offers no resizing), centred on the primary screen. The window manager's close request
// hides the window and tells onWillClose; the window and its views are kept. Its keys pass the
// application's local key monitors first, as every window of ours does.
//
// Main thread only. Needs a Qt GUI application.

#include "platform/TitledWindow.h"

#include <memory>

class QWindow;

namespace lq {

class FloatingPanels;

class QtTitledWindow final : public TitledWindow {
public:
    QtTitledWindow(FloatingPanels& panels, const QString& title, QSizeF contentSize, std::function<ui::View()> root);
    ~QtTitledWindow() override;

    ui::ViewHost& content() override;
    QString title() const override;
    QSizeF contentSize() const override { return contentSize_; }
    void center() override;
    void makeKeyAndOrderFront() override;
    void close() override;
    bool isVisible() const override;
    bool isKey() const override;

    QWindow& window();

private:
    class HostWindow;
    QSizeF contentSize_;
    std::shared_ptr<bool> onScreen_ = std::make_shared<bool>(false);
    std::unique_ptr<HostWindow> window_;
};

class QtTitledWindows final : public TitledWindows {
public:
    /// `panels` holds the local key monitors; it outlives every window made here.
    explicit QtTitledWindows(FloatingPanels& panels) : panels_(panels) {}

    std::unique_ptr<TitledWindow> createWindow(const QString& title, QSizeF contentSize,
                                               std::function<ui::View()> root) override;

private:
    FloatingPanels& panels_;
};

} // namespace lq
