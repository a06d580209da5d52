#pragma once
// The install wizard's window: a floating panel that becomes key. It is titled and closable with
// its content filling the whole window (title hidden, no minimise or zoom button), floats above
// ordinary windows on every desktop, moves when dragged by its background and hosts views. The
// user's attempts to close it (its close button, the window manager's close) ask shouldClose,
// which may refuse. Frame changes may be animated; key changes are told one main-loop turn later,
// like the window notifications they stand for.
//
// Keys typed while it is key run through the local key monitors of the application's panels
// (FloatingPanels, the same chain the answer panels' Escape uses); what the monitors leave goes to
// its views.
//
// Frames are in AppKit space (origin at the lower left of the primary screen, y up).
// Main thread only. The owner keeps the window; dropping it closes it for good.

#include "base/Clock.h"
#include "base/Lifetime.h"
#include "base/Scheduler.h"

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>

namespace lq::ui {
class View;
class ViewHost;
class WindowKeySource;
} // namespace lq::ui

namespace lq {

class WizardWindow {
public:
    WizardWindow(const WizardWindow&) = delete;
    WizardWindow& operator=(const WizardWindow&) = delete;
    virtual ~WizardWindow();

    /// How long an animated frame change takes (the platform's resize time for a small window).
    static constexpr Duration kFrameAnimation{0.2};

    /// The hosted views (environment, scheduler, input). Its environment carries the window's
    /// key state (ui::HostWindowKey).
    virtual ui::ViewHost& content() = 0;
    /// The title the window manager shows (the window itself draws none).
    virtual QString title() const = 0;
    virtual QRectF frame() const = 0;
    virtual void makeKeyAndOrderFront() = 0;
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
    virtual bool isVisible() const = 0;
    virtual bool isKey() const = 0;

    /// Moves and sizes the window; with `animate`, over kFrameAnimation in steps on the scheduler
    /// the windows were made with (ease in and out). A later change replaces a running animation.
    void setFrame(const QRectF& frame, bool animate);
    /// Where the window is going (its frame once a running animation ends).
    QRectF targetFrame() const { return target_; }
    bool isAnimatingFrame() const { return animation_.isActive(); }

    /// Asked when the user tries to close the window; false keeps it open. Absent: it closes.
    std::function<bool()> shouldClose;
    /// The window became key / stopped being key.
    std::function<void()> onBecameKey;
    std::function<void()> onResignedKey;

protected:
    explicit WizardWindow(Scheduler* scheduler);
    /// Puts the window at `frame` now.
    virtual void applyFrame(const QRectF& frame) = 0;
    /// The user's close attempt: asks shouldClose and orders the window out when it agrees.
    void userAttemptedClose();
    /// The key state changed: tells the views and, one turn later, the handlers.
    void keyChanged(bool key);
    /// The window's key state as its views see it.
    const std::shared_ptr<ui::WindowKeySource>& keySource() const { return keySource_; }
    /// A move the user made (a drag): the new frame, with no animation running.
    void userMoved(const QRectF& frame);

private:
    Scheduler* scheduler_;
    QRectF target_;
    ScopedTimer animation_;
    std::shared_ptr<ui::WindowKeySource> keySource_;
    Lifetime lifetime_;
};

class WizardWindows {
public:
    WizardWindows(const WizardWindows&) = delete;
    WizardWindows& operator=(const WizardWindows&) = delete;
    virtual ~WizardWindows() = default;

    /// A new window, not shown, titled `title`, of `contentSize`, centred nowhere in particular,
    /// whose content is the view `root` builds.
    virtual std::unique_ptr<WizardWindow> createWindow(const QString& title, QSizeF contentSize,
                                                       std::function<ui::View()> root) = 0;

protected:
    WizardWindows() = default;
};

} // namespace lq
