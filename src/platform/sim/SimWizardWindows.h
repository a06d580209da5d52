#pragma once
// The simulated window server's wizard windows: each records its title, frame (and where an
// animation takes it), order and key state and hosts its views without a real window. Tests script
// the user and the window manager: the close button, the window manager's close, a drag on the
// background, keys typed while it is key, another application taking the focus.

#include "platform/FloatingPanel.h"
#include "platform/WizardWindow.h"

#include <memory>
#include <optional>
#include <vector>

namespace lq::ui {
struct KeyEvent;
}

namespace lq {

class SimWizardWindows;

class SimWizardWindow final : public WizardWindow {
public:
    SimWizardWindow(SimWizardWindows& owner, QString title, QSizeF contentSize, std::function<ui::View()> root);
    ~SimWizardWindow() override;

    ui::ViewHost& content() override { return *host_; }
    QString title() const override { return title_; }
    QRectF frame() const override { return frame_; }
    void makeKeyAndOrderFront() override;
    void orderFront() override;
    void orderOut() override;
    bool isVisible() const override { return visible_; }
    bool isKey() const override { return key_; }

    // --- The user and the window manager --------------------------------------------------------
    /// A click on the close button the window draws.
    void clickCloseButton();
    /// The window manager's close (its menu, Alt+F4).
    void windowManagerClose();
    /// A press at `from` (in the views' coordinates, y down) dragged by `delta` (screen points, y
    /// up): a press on the background moves the window; one on a control goes to the views.
    /// Returns whether the window moved.
    bool drag(QPointF from, QPointF delta);
    /// A key typed while the window is key: the local monitors first, then, when they leave it,
    /// `viewKey` goes to the views. Returns what the monitors left (none: swallowed, or the window
    /// is not key).
    std::optional<KeyEvent> pressKey(const KeyEvent& key, const std::optional<ui::KeyEvent>& viewKey);
    /// Another application became active: the window stops being key.
    void resignKey();

    int timesOrderedFront = 0;
    int closeAttempts = 0;
    /// Fixed traits of the wizard window on this server (asserted by tests).
    bool floatsAboveOtherWindows = true;
    bool onEveryDesktop = true;

protected:
    void applyFrame(const QRectF& frame) override;

private:
    friend class SimWizardWindows;
    void setKeyState(bool key);

    /// None once the window server is gone (a window may be released after it).
    SimWizardWindows* owner_;
    QString title_;
    std::unique_ptr<ui::ViewHost> host_;
    QRectF frame_;
    bool visible_ = false;
    bool key_ = false;
};

class SimWizardWindows final : public WizardWindows {
public:
    /// Keys run through `panels`' local monitors; frame animations step on `scheduler`. Both
    /// outlive this.
    SimWizardWindows(FloatingPanels& panels, Scheduler* scheduler) : panels_(panels), scheduler_(scheduler) {}
    ~SimWizardWindows() override;

    std::unique_ptr<WizardWindow> createWindow(const QString& title, QSizeF contentSize,
                                               std::function<ui::View()> root) override;

    /// The live windows, oldest first.
    const std::vector<SimWizardWindow*>& windows() const { return windows_; }
    int created = 0;

private:
    friend class SimWizardWindow;
    FloatingPanels& panels_;
    Scheduler* scheduler_;
    std::vector<SimWizardWindow*> windows_;
};

} // namespace lq
