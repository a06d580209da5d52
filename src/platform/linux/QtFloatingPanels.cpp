#include "platform/linux/QtFloatingPanels.h"

#include "platform/linux/QtScreens.h"
#include "ui/ViewHostWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSurfaceFormat>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace lq {
namespace {

constexpr Qt::WindowFlags kPanelFlags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;

double primaryHeight()
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->geometry().height() : 0;
}

// On X11 a window joins every desktop with _NET_WM_DESKTOP 0xFFFFFFFF and stays out of the
// taskbar and pager through _NET_WM_STATE; both are set before the window is first mapped.
void placeOnEveryDesktop(QWindow& window)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->display()) return;
    Display* display = x11->display();
    const auto id = static_cast<Window>(window.winId());
    const unsigned long everyDesktop = 0xFFFFFFFF;
    XChangeProperty(display, id, XInternAtom(display, "_NET_WM_DESKTOP", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&everyDesktop), 1);
    const Atom states[] = {XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False),
                           XInternAtom(display, "_NET_WM_STATE_SKIP_PAGER", False)};
    XChangeProperty(display, id, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeAppend,
                    reinterpret_cast<const unsigned char*>(states), 2);
    XFlush(display);
}

} // namespace

QtFloatingPanel::QtFloatingPanel(std::function<ui::View()> root)
    : window_(std::make_unique<ui::ViewHostWindow>(std::move(root), ui::ViewHostWindow::Sizing::window))
{
    QSurfaceFormat format = window_->format();
    format.setAlphaBufferSize(8); // transparent where the views draw nothing
    window_->setFormat(format);
    window_->setFlags(kPanelFlags | Qt::WindowDoesNotAcceptFocus);
    window_->create();
    placeOnEveryDesktop(*window_);
}

QtFloatingPanel::~QtFloatingPanel() = default;

ui::ViewHost& QtFloatingPanel::content()
{
    return window_->host();
}

void QtFloatingPanel::setFrame(const QRectF& frame)
{
    frame_ = frame;
    // AppKit and Qt space mirror each other about the primary screen's height.
    window_->setGeometry(QtScreens::toAppKit(frame, primaryHeight()).toRect());
}

QRectF QtFloatingPanel::frame() const
{
    return frame_;
}

void QtFloatingPanel::orderFront()
{
    setTakesFocus(false);
    window_->show();
    window_->raise();
}

void QtFloatingPanel::makeKey()
{
    setTakesFocus(true);
    window_->show();
    window_->raise();
    window_->requestActivate();
}

void QtFloatingPanel::orderOut()
{
    window_->hide();
}

bool QtFloatingPanel::isVisible() const
{
    return window_->isVisible();
}

bool QtFloatingPanel::isKey() const
{
    return window_->isActive();
}

void QtFloatingPanel::setAlpha(double alpha)
{
    window_->setOpacity(alpha);
}

double QtFloatingPanel::alpha() const
{
    return window_->opacity();
}

void QtFloatingPanel::setTakesFocus(bool takesFocus)
{
    const Qt::WindowFlags wanted = takesFocus ? kPanelFlags : kPanelFlags | Qt::WindowDoesNotAcceptFocus;
    if (window_->flags() != wanted) window_->setFlags(wanted);
}

std::unique_ptr<FloatingPanel> QtFloatingPanels::createPanel(std::function<ui::View()> root)
{
    return std::make_unique<QtFloatingPanel>(std::move(root));
}

} // namespace lq
