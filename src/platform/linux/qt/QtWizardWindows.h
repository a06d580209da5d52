#pragma once
// The wizard window as a real Qt top-level window on X11: frameless (the window draws its own
// close button at its top leading corner), above ordinary windows and on every desktop, titled for
// the window manager (its lists and switchers). A drag begun on the background, where no view
// takes the press, moves the window through the window manager once the pointer has travelled
// the drag distance (a click or tap there moves nothing); the window manager's close request and the drawn
// close button both go to shouldClose. Keys reach the application's local key monitors as the
// platform's key codes (the one X11 key table), then the views. Frame changes are converted from
// AppKit space at this edge and animated on the scheduler.
//
// Main thread only. Needs a Qt GUI application.

#include "platform/WizardWindow.h"

#include <memory>

namespace lq {

class FloatingPanels;

namespace ui {
class ViewHostWindow;
}

class QtWizardWindow final : public WizardWindow {
public:
    QtWizardWindow(FloatingPanels& panels, Scheduler* scheduler, const QString& title, QSizeF contentSize,
                   std::function<ui::View()> root);
    ~QtWizardWindow() override;

    ui::ViewHost& content() override;
    QString title() const override;
    QRectF frame() const override { return frame_; }
    void makeKeyAndOrderFront() override;
    void orderFront() override;
    void orderOut() override;
    bool isVisible() const override;
    bool isKey() const override;

    ui::ViewHostWindow& window();

    /// The accessibility identifier of the close button the window draws.
    static inline const QString kCloseButton = QStringLiteral("wizardWindow.close");

protected:
    void applyFrame(const QRectF& frame) override;

private:
    class HostWindow;
    friend class HostWindow;
    void windowMoved();

    std::unique_ptr<HostWindow> window_;
    QRectF frame_;
};

class QtWizardWindows final : public WizardWindows {
public:
    /// Keys run through `panels`' local monitors; frame animations step on `scheduler`. Both
    /// outlive this.
    QtWizardWindows(FloatingPanels& panels, Scheduler* scheduler) : panels_(panels), scheduler_(scheduler) {}

    std::unique_ptr<WizardWindow> createWindow(const QString& title, QSizeF contentSize,
                                               std::function<ui::View()> root) override;

private:
    FloatingPanels& panels_;
    Scheduler* scheduler_;
};

} // namespace lq
