#pragma once
// Simulated titled windows: each records its title, size, frame, order and key state and hosts
// its views without a real window, so tests open, click, read and close them. userClose() is the
// user's click on the close button; userResize() a drag on the frame, which a fixed-size window
// refuses.

#include "platform/TitledWindow.h"

#include <QRectF>

#include <memory>
#include <vector>

namespace lq {

class SimTitledWindows;

class SimTitledWindow final : public TitledWindow {
public:
    SimTitledWindow(SimTitledWindows& owner, QString title, QSizeF contentSize, std::function<ui::View()> root);
    ~SimTitledWindow() override;

    ui::ViewHost& content() override { return *host_; }
    QString title() const override { return title_; }
    QSizeF contentSize() const override { return contentSize_; }
    void center() override;
    void makeKeyAndOrderFront() override;
    void close() override;
    bool isVisible() const override { return *visible_; }
    bool isKey() const override { return key_; }

    /// The frame of the content area on the simulated screen (top-left origin).
    QRectF frame() const { return frame_; }
    /// The user clicks the close button.
    void userClose() { close(); }
    /// The user drags the frame to `size`; a titled window of fixed size stays as it is. Returns
    /// whether the size changed.
    bool userResize(QSizeF size);

    int timesOrderedFront = 0;
    int timesCentered = 0;

private:
    SimTitledWindows& owner_;
    QString title_;
    QSizeF contentSize_;
    std::shared_ptr<bool> visible_ = std::make_shared<bool>(false);
    std::unique_ptr<ui::ViewHost> host_;
    QRectF frame_;
    bool key_ = false;
};

class SimTitledWindows final : public TitledWindows {
public:
    /// The screen windows are centred on.
    explicit SimTitledWindows(QRectF screen = {0, 0, 1440, 900}) : screen_(screen) {}

    std::unique_ptr<TitledWindow> createWindow(const QString& title, QSizeF contentSize,
                                               std::function<ui::View()> root) override;

    /// The live windows, oldest first.
    const std::vector<SimTitledWindow*>& windows() const { return windows_; }
    int created = 0;

private:
    friend class SimTitledWindow;
    QRectF screen_;
    std::vector<SimTitledWindow*> windows_;
};

} // namespace lq
