#include "platform/linux/qt/QtWizardWindows.h"

#include "platform/FloatingPanel.h"
#include "platform/linux/common/QtScreens.h"
#include "platform/linux/x11/X11ViewKeys.h"
#include "platform/linux/x11/X11WindowHints.h"
#include "ui/Button.h"
#include "platform/linux/qt/QtViewAccessibility.h"
#include "ui/ViewHostWindow.h"
#include "ui/Views.h"
#include "ui/WindowKeySource.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QScreen>
#include <QStyleHints>

#include <optional>
#include <utility>

namespace lq {
namespace {

// The close button the frameless window draws in its top leading corner.
ui::View closeButton(std::function<void()> action)
{
    using namespace ui;
    const View glyph = Text(QStringLiteral("✕"))
                           .font(Font::system(9, FontWeight::bold))
                           .foregroundColor(Color::secondary())
                           .frame(14, 14)
                           .background(Color::primary().opacity(0.08), ShapeGeometry::circle());
    return Button(glyph, std::move(action)).padding(10).accessibilityLabel(QStringLiteral("Close"));
}

} // namespace

class QtWizardWindow::HostWindow final : public ui::ViewHostWindow {
public:
    HostWindow(QtWizardWindow& owner, FloatingPanels& panels, std::function<ui::View()> root)
        : ViewHostWindow(std::move(root), Sizing::window), owner_(owner)
    {
        keyMonitor = x11keys::localKeyMonitor(panels);
        makeViewsAccessible(*this);
    }

protected:
    bool event(QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Close:
            // The window manager's close asks first; only an agreeing hook hides the window.
            event->ignore();
            owner_.userAttemptedClose();
            return true;
        case QEvent::WindowActivate: owner_.keyChanged(true); break;
        case QEvent::WindowDeactivate: owner_.keyChanged(false); break;
        default: break;
        }
        return ViewHostWindow::event(event);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton) return;
        // The background moves the window, as a movable-by-background window does, but only once
        // the pointer really drags: a move asked for at the press outlives a quick click or tap,
        // whose release the window manager never sees, and the window then follows the pointer.
        if (host().hasControlAt(event->position())) {
            ViewHostWindow::mousePressEvent(event);
            return;
        }
        backgroundPress_ = event->globalPosition();
        moveAsked_ = false;
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!backgroundPress_) {
            ViewHostWindow::mouseMoveEvent(event);
            return;
        }
        if (moveAsked_ || !(event->buttons() & Qt::LeftButton)) return;
        const QPointF travelled = event->globalPosition() - *backgroundPress_;
        if (travelled.manhattanLength() < QGuiApplication::styleHints()->startDragDistance()) return;
        moveAsked_ = startSystemMove();
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (!backgroundPress_) {
            ViewHostWindow::mouseReleaseEvent(event);
            return;
        }
        backgroundPress_.reset();
        // The release reached us, not the window manager: a move it may still start must end here.
        if (std::exchange(moveAsked_, false)) x11hints::cancelMove(*this);
    }
    void moveEvent(QMoveEvent* event) override
    {
        ViewHostWindow::moveEvent(event);
        owner_.windowMoved();
    }

private:
    QtWizardWindow& owner_;
    std::optional<QPointF> backgroundPress_; // a left press on the background, until its release
    bool moveAsked_ = false;
};

QtWizardWindow::QtWizardWindow(FloatingPanels& panels, Scheduler* scheduler, const QString& title, QSizeF contentSize,
                               std::function<ui::View()> root)
    : WizardWindow(scheduler), frame_(QPointF(0, 0), contentSize)
{
    auto wrapped = [this, root = std::move(root)] {
        // The window is opaque (X11 gives it no alpha channel, and many desktops run no
        // compositor): the content's translucent materials lie over the window backdrop.
        return ui::ZStack(ui::Alignment::topLeading(),
                          {ui::View(ui::Color::windowBackground()).allowsHitTesting(false), root(), closeButton([this] { userAttemptedClose(); }).accessibilityIdentifier(kCloseButton)});
    };
    window_ = std::make_unique<HostWindow>(*this, panels, std::move(wrapped));
    window_->setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window_->setTitle(title);
    window_->resize(contentSize.toSize());
    window_->create();
    x11hints::placeOnEveryDesktop(*window_, false);
    ui::Environment environment = content().environment();
    environment.set<ui::HostWindowKey>(keySource());
    content().setEnvironment(environment);
}

QtWizardWindow::~QtWizardWindow() = default;

ui::ViewHost& QtWizardWindow::content()
{
    return window_->host();
}

ui::ViewHostWindow& QtWizardWindow::window()
{
    return *window_;
}

QString QtWizardWindow::title() const
{
    return window_->title();
}

void QtWizardWindow::applyFrame(const QRectF& frame)
{
    frame_ = frame;
    window_->setGeometry(QtScreens::toAppKit(frame, QtScreens::primaryHeight()).toRect());
}

void QtWizardWindow::makeKeyAndOrderFront()
{
    window_->show();
    window_->raise();
    window_->requestActivate();
}

void QtWizardWindow::orderFront()
{
    window_->show();
    window_->raise();
}

void QtWizardWindow::orderOut()
{
    window_->hide();
}

bool QtWizardWindow::isVisible() const
{
    return window_->isVisible();
}

bool QtWizardWindow::isKey() const
{
    return window_->isActive();
}

void QtWizardWindow::windowMoved()
{
    // A move the window manager made (a drag) is read back; our own keeps its exact frame.
    const QRectF now = QtScreens::toAppKit(QRectF(window_->geometry()), QtScreens::primaryHeight());
    if (now.toRect() == frame_.toRect()) return;
    frame_ = now;
    userMoved(now);
}

std::unique_ptr<WizardWindow> QtWizardWindows::createWindow(const QString& title, QSizeF contentSize,
                                                            std::function<ui::View()> root)
{
    return std::make_unique<QtWizardWindow>(panels_, scheduler_, title, contentSize, std::move(root));
}

} // namespace lq
