/*
 * Wraps a view host window as a fixed-size titled top-level window whose views live only while it
 * is shown. A flag shared between this object and the root closure decides what the host
 * evaluates: makeKeyAndOrderFront sets it and close clears it, and each then invalidates the
 * content so the views appear or disappear. The window manager's close request is routed through
 * HostWindow::event into close(), so the window hides but is not destroyed. Keys pass the local
 * key monitors held by the panels, and the views are exposed to accessibility once the host window
 * is built.
 */
#include "platform/linux/qt/QtTitledWindows.h"

#include "platform/linux/x11/X11ViewKeys.h"
#include "platform/linux/qt/QtViewAccessibility.h"
#include "ui/ViewHostWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

namespace lq {

// Turns the window manager's close request into a hide, so the window and its views are kept.
class QtTitledWindow::HostWindow final : public ui::ViewHostWindow {
public:
    HostWindow(QtTitledWindow& owner, FloatingPanels& panels, std::function<ui::View()> root)
        : ViewHostWindow(std::move(root)), owner_(owner)
    {
        // The key monitor comes from the panels, so this window's keys go through the same local
        // monitors as the panels' own.
        keyMonitor = x11keys::localKeyMonitor(panels);
        makeViewsAccessible(*this);
    }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::Close) {
            // Ignoring the event keeps Qt from closing the window itself; close() hides it and
            // tells onWillClose, and returning true marks the event handled.
            event->ignore();
            owner_.close();
            return true;
        }
        return ViewHostWindow::event(event);
    }

private:
    QtTitledWindow& owner_;
};

QtTitledWindow::QtTitledWindow(FloatingPanels& panels, const QString& title, QSizeF contentSize,
                               std::function<ui::View()> root)
    : contentSize_(contentSize),
      // A hidden window shows nothing, so its views' disappear handlers run on close.
      window_(std::make_unique<HostWindow>(*this, panels, [onScreen = onScreen_, root = std::move(root)] {
          // The closure holds its own share of onScreen_. That member is declared before window_,
          // so it is already made when this closure is built. While the flag is false the host
          // evaluates an empty view.
          return *onScreen ? root() : ui::View();
      }))
{
    // CustomizeWindowHint limits the decorations to the hints listed: a title and a close button.
    window_->setFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    window_->setTitle(title);
    const QSize size = contentSize.toSize();
    // Equal minimum and maximum sizes leave the window manager nothing to resize.
    window_->setMinimumSize(size);
    window_->setMaximumSize(size);
    window_->resize(size);
}

QtTitledWindow::~QtTitledWindow() = default;

ui::ViewHost& QtTitledWindow::content()
{
    return window_->host();
}

QString QtTitledWindow::title() const
{
    return window_->title();
}

QWindow& QtTitledWindow::window()
{
    return *window_;
}

void QtTitledWindow::center()
{
    // Falls back to the primary screen before the window has one; with no screen at all the
    // position is left as it is.
    const QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    const QSize size = contentSize_.toSize();
    // Centred across the screen and one third down from its top. With an available area of
    // 1920×1080 at the origin and a 400×300 window, the position is (760, 260).
    window_->setPosition(available.x() + (available.width() - size.width()) / 2,
                         available.y() + (available.height() - size.height()) / 3);
}

void QtTitledWindow::makeKeyAndOrderFront()
{
    // The first showing after a close turns the flag on and invalidates, so the root's real views
    // are evaluated again.
    if (!*onScreen_) {
        *onScreen_ = true;
        content().invalidate();
    }
    window_->show();
    window_->raise();
    window_->requestActivate();
    content().update();
}

void QtTitledWindow::close()
{
    // A second close does nothing, so onWillClose runs once per close. It runs while the flag
    // still says the window is on screen.
    if (!*onScreen_) return;
    if (onWillClose) onWillClose();
    *onScreen_ = false;
    window_->hide();
    // Evaluating again with the flag off yields the empty view, so the views' disappear handlers
    // run.
    content().invalidate();
    content().update();
}

bool QtTitledWindow::isVisible() const
{
    return window_->isVisible();
}

bool QtTitledWindow::isKey() const
{
    return window_->isActive();
}

std::unique_ptr<TitledWindow> QtTitledWindows::createWindow(const QString& title, QSizeF contentSize,
                                                            std::function<ui::View()> root)
{
    return std::make_unique<QtTitledWindow>(panels_, title, contentSize, std::move(root));
}

} // namespace lq
