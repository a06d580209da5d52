#include "platform/linux/qt/QtFloatingPanels.h"

#include "base/ComponentLog.h"
#include "platform/VirtualKeys.h"
#include "platform/linux/qt/ManagedPanelWindows.h"
#include "platform/linux/qt/OutlinePixels.h"
#include "platform/linux/common/QtScreens.h"
#include "platform/linux/x11/X11EventWatcher.h"
#include "platform/linux/common/X11KeyMap.h"
#include "platform/linux/x11/X11WindowHints.h"
#include "platform/linux/x11/X11ViewKeys.h"
#include "platform/linux/common/WaylandSession.h"
#include "platform/linux/wayland/SwayVisibleWorkspaces.h"
#include "ui/Color.h"
#include "ui/ShapeGeometry.h"
#include "platform/linux/qt/QtViewAccessibility.h"
#include "ui/ViewHostWindow.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QSurfaceFormat>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XI2.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace lq {
namespace {

constexpr auto panelsLog = &componentLog<"Panels">;

constexpr Qt::WindowFlags kPanelFlags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;

Display* x11Display()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

Atom compositorSelection(Display* display)
{
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
    return XInternAtom(display, name.constData(), False);
}

std::vector<XRectangle> rectanglesOf(const QRegion& region)
{
    std::vector<XRectangle> rects;
    for (const QRect& r : region) {
        rects.push_back(XRectangle{static_cast<short>(r.x()), static_cast<short>(r.y()),
                                   static_cast<unsigned short>(r.width()), static_cast<unsigned short>(r.height())});
    }
    return rects;
}

} // namespace

class QtFloatingPanel::PanelWindow final : public ui::ViewHostWindow {
public:
    PanelWindow(QtFloatingPanel& panel, QtFloatingPanels& owner, std::function<ui::View()> root)
        : ViewHostWindow(std::move(root), Sizing::window), panel_(panel)
    {
        keyMonitor = x11keys::localKeyMonitor(owner);
        makeViewsAccessible(*this);
    }

protected:
    bool event(QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::WindowActivate: panel_.windowActivated(); break;
        case QEvent::WindowDeactivate: panel_.windowDeactivated(); break;
        // The input shape is the card: the pointer enters and leaves the window on the card's edge.
        case QEvent::Enter: panel_.pointerOnCard(true); break;
        case QEvent::Leave:
        case QEvent::Hide: panel_.pointerOnCard(false); break;
        default: break;
        }
        return ViewHostWindow::event(event);
    }
    void paintBackdrop(QPainter& painter) override
    {
        if (!panel_.showsBackdrop()) return;
        // Exactly the shape's pixels, none half covered: those would show dark at the edge.
        const QColor backdrop = ui::Color::windowBackground().toQColor(host().environment().colorScheme);
        const double scale = devicePixelRatio();
        for (const QRect& r : panel_.outlinePixels())
            painter.fillRect(QRectF(r.x() / scale, r.y() / scale, r.width() / scale, r.height() / scale), backdrop);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        // Only the user's own press gives a panel the keyboard: the input shape lets presses
        // through outside the card, so every press here is one on the card.
        panel_.takeFocusFromPress(event->timestamp());
        if (event->button() != Qt::LeftButton) return;
        // The background moves the panel, as a movable-by-background window does.
        if (host().hasControlAt(event->position())) ViewHostWindow::mousePressEvent(event);
        else startSystemMove();
    }
    void moveEvent(QMoveEvent* event) override
    {
        ViewHostWindow::moveEvent(event);
        panel_.windowMoved();
    }
    void exposeEvent(QExposeEvent* event) override
    {
        // Already on screen at this scale, the exposure is the card's shape growing (or another
        // window moving off ours): the next frame repaints it. Painting the whole card here, at
        // once, would paint every frame of a growing card twice.
        const bool shownAlready = shownAtScale_ == devicePixelRatio() && isExposed();
        shownAtScale_ = isExposed() ? devicePixelRatio() : 0;
        if (shownAlready) {
            update();
            return;
        }
        ViewHostWindow::exposeEvent(event);
        panel_.windowExposed(!isExposed());
    }

private:
    QtFloatingPanel& panel_;
    double shownAtScale_ = 0; // 0: not exposed
};

QtFloatingPanel::QtFloatingPanel(QtFloatingPanels& owner, std::function<ui::View()> root)
    : owner_(owner), window_(std::make_unique<PanelWindow>(*this, owner, std::move(root))),
      compositing_(owner.isCompositing())
{
    QSurfaceFormat format = window_->format();
    format.setAlphaBufferSize(8); // transparent where the views draw nothing
    window_->setFormat(format);
    window_->setFlags(flagsTakingFocus(false));
    window_->create();
    x11hints::placeOnEveryDesktop(*window_, true);
    if (owner_.managed_) managedpanels::prepareForMapping(*window_);
    if (owner_.onWayland_) x11hints::freezeInputAtPress(*window_);
    owner_.panels_.push_back(this);
    showShadowsWhenComposited();
    showKeyboardFocus(false);
}

void QtFloatingPanel::showKeyboardFocus(bool isKey)
{
    ui::ViewHost& host = window_->host();
    if (host.environment().get<ui::WindowIsKey>() == isKey) return;
    ui::Environment environment = host.environment();
    environment.set<ui::WindowIsKey>(isKey);
    host.setEnvironment(std::move(environment));
}

void QtFloatingPanel::showShadowsWhenComposited()
{
    ui::ViewHost& host = window_->host();
    // X11 compositors blend but never blur: composited glass shows the text beneath unblurred.
    if (host.environment().get<ui::ShadowsShown>() == compositing_
        && host.environment().get<ui::UnblurredBackdrop>() == compositing_)
        return;
    ui::Environment environment = host.environment();
    environment.set<ui::ShadowsShown>(compositing_);
    environment.set<ui::UnblurredBackdrop>(compositing_);
    host.setEnvironment(std::move(environment));
}

QtFloatingPanel::~QtFloatingPanel()
{
    pointerOnCard(false);
    std::erase(owner_.panels_, this);
}

void QtFloatingPanel::pointerOnCard(bool on)
{
    if (on == pointerOnCard_) return;
    pointerOnCard_ = on;
    if (owner_.onWayland_) {
        x11hints::setNormalWindowType(*window_, on);
        holdKeyboardWhileHovered(on);
    } else if (!window_->isActive()) {
        userWindowAtEnter_ = on ? x11hints::activeWindow() : 0;
        setTakesFocus(on);
    }
    owner_.pointerOnCard(on);
}

bool QtFloatingPanel::focusedByManagerAtPress() const
{
    return pointerOnCard_ && !owner_.onWayland_;
}

Qt::WindowFlags QtFloatingPanel::flagsTakingFocus(bool takesFocus) const
{
    if (owner_.managed_) return managedpanels::flags(takesFocus);
    Qt::WindowFlags flags = takesFocus ? kPanelFlags : kPanelFlags | Qt::WindowDoesNotAcceptFocus;
    if (owner_.onWayland_) flags |= Qt::X11BypassWindowManagerHint;
    return flags;
}

ui::ViewHostWindow& QtFloatingPanel::window()
{
    return *window_;
}

ui::ViewHost& QtFloatingPanel::content()
{
    return window_->host();
}

void QtFloatingPanel::setFrame(const QRectF& frame)
{
    // AppKit and Qt space mirror each other about the primary screen's height.
    const bool resized = frame.size() != frame_.size();
    frame_ = frame;
    window_->setGeometry(QtScreens::toAppKit(frame, QtScreens::primaryHeight()).toRect());
    if (resized) {
        applyInputShape();
        applyBoundingShape();
    }
}

QRectF QtFloatingPanel::frame() const
{
    return frame_;
}

void QtFloatingPanel::orderFront()
{
    if (owner_.workspaces_ && !window_->isVisible() && !awayOnWorkspace_) workspace_ = owner_.workspaces_->focused();
    if (awayOnWorkspace_) return; // shown again with its workspace

    // A panel the user pressed in keeps the keyboard (and its input hint) while it stays in front.
    if (!window_->isActive() && !focusedByManagerAtPress()) setTakesFocus(false);
    if (!window_->isVisible()) {
        // The window manager dropped the states of the withdrawn window.
        x11hints::placeOnEveryDesktop(*window_, true);
        if (owner_.managed_) managedpanels::prepareForMapping(*window_);
    }
    window_->show();
    window_->raise();
    applyInputShape();
}

void QtFloatingPanel::makeKey()
{
    // Focus on X11 is activation: taking it would deactivate the user's application. The panel
    // takes the keyboard at the user's next press in it instead (takeFocusFromPress).
    orderFront();
}

void QtFloatingPanel::holdKeyboardWhileHovered(bool on)
{
    // sway hands Xwayland the keyboard at the press itself, and with no X window focused the
    // server drops every key until a grab takes them: the grab the press asks for comes a round
    // trip through our (perhaps busy) main thread later, and the first keys typed were lost.
    // While the pointer rests on the card Xwayland gets no keys but ours, so the grab waits here.
    if (on && !hoverGrabbed_ && !keyboardGrabbed_ && x11hints::keyboardFocusIsNowhere()) {
        hoverGrabbed_ = x11hints::grabKeyboard(*window_, 0);
    } else if (!on && hoverGrabbed_) {
        hoverGrabbed_ = false;
        if (!keyboardGrabbed_) x11hints::ungrabKeyboard();
    }
}

void QtFloatingPanel::xFocusChanged()
{
    if (!heldForHoverOnly() || x11hints::keyboardFocusIsNowhere()) return;
    hoverGrabbed_ = false;
    x11hints::ungrabKeyboard();
}

void QtFloatingPanel::keyboardAtPress(unsigned long timestamp, bool frozen)
{
    if (keyboardGrabbed_) return;
    if (hoverGrabbed_) {
        // The keyboard is ours already; the press makes it the panel's until it closes.
        keyboardGrabbed_ = true;
        panelsLog().info(QStringLiteral("A press on the card: it keeps the keyboard it held while the pointer rested on it."));
        return;
    }
    // The compositor handed Xwayland the keyboard at this press (the window says it is a normal
    // one while the pointer rests on the card); its X window manager keeps the X focus on its own
    // choice, but not against a grab. Closing the panel ends the grab.
    const QString whyNot = x11hints::grabKeyboardOrWhyNot(*window_, timestamp);
    keyboardGrabbed_ = whyNot.isEmpty();
    if (keyboardGrabbed_ && frozen) panelsLog().info(QStringLiteral("A press on the card took the keyboard."));
    else if (keyboardGrabbed_)
        panelsLog().info(QStringLiteral("A press on the card took the keyboard once handed on: keys typed before may have gone to the window in front."));
    else panelsLog().error(QStringLiteral("A press on the card could not take the keyboard (%1): typing goes to the window in front.").arg(whyNot));
}

void QtFloatingPanel::takeFocusFromPress(unsigned long timestamp)
{
    if (owner_.onWayland_) {
        setTakesFocus(true);
        keyboardAtPress(timestamp, false); // taken already when the press froze the server's input
        if (keyboardGrabbed_ && window_->isActive()) windowActivated();
        return;
    }
    if (window_->isActive()) return;
    setTakesFocus(true);
    // Asked of the window manager with the press's own time, and of the server as the last resort:
    // Qt's activation request alone was refused now and then, leaving the user's window the keys.
    const unsigned long previous = x11hints::takeKeyboard(*window_, timestamp);
    if (previous && !userWindow_) userWindow_ = previous;
}

void QtFloatingPanel::followWorkspace()
{
    if (!workspace_ || !owner_.workspaces_) return;
    const bool shown = owner_.workspaces_->isShown(*workspace_);
    if (shown == !awayOnWorkspace_ || (!shown && !window_->isVisible())) return;
    showOnWorkspace(shown);
}

void QtFloatingPanel::showOnWorkspace(bool shown)
{
    awayOnWorkspace_ = !shown;
    if (shown) {
        window_->show();
        window_->raise();
        applyInputShape();
        return;
    }
    // Unmapped, the window loses any grab; the next press on it asks again.
    if (keyboardGrabbed_ || hoverGrabbed_) x11hints::ungrabKeyboard();
    keyboardGrabbed_ = false;
    hoverGrabbed_ = false;
    window_->hide();
    framesFound_ = false;
    frameChain_.clear();
    appliedInput_.reset();
    pointerOnCard(false);
}

void QtFloatingPanel::orderOut()
{
    workspace_.reset();
    awayOnWorkspace_ = false;
    // The keyboard goes back to the window the user typed in before pressing in the panel.
    if (userWindow_) x11hints::returnKeyboard(*window_, userWindow_);
    userWindow_ = 0;
    if (keyboardGrabbed_ || hoverGrabbed_) x11hints::ungrabKeyboard();
    keyboardGrabbed_ = false;
    hoverGrabbed_ = false;
    window_->hide();
    // Mapped again, the window sits in another frame: this one may be gone already.
    framesFound_ = false;
    frameChain_.clear();
    appliedInput_.reset();
    pointerOnCard(false);
}

bool QtFloatingPanel::isVisible() const
{
    return window_->isVisible() || awayOnWorkspace_;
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

std::optional<Screen> QtFloatingPanel::screen() const
{
    return screenWithLargestOverlap(QtScreens().screens(), frame_);
}

void QtFloatingPanel::setInputRegion(std::optional<QRectF> localRect)
{
    inputRegion_ = localRect;
    applyInputShape();
}

void QtFloatingPanel::setVisibleOutline(std::optional<PanelOutline> outline)
{
    if (outline == outline_) return;
    outline_ = outline;
    applyBoundingShape();
    if (!compositing_) window_->update(); // the backdrop follows
}

void QtFloatingPanel::compositingChanged(bool compositing)
{
    if (compositing == compositing_) return;
    compositing_ = compositing;
    applyBoundingShape();
    showShadowsWhenComposited();
    window_->update(); // the backdrop comes or goes
}

namespace {

// Our window and the window manager's frames around it, each with our window's offset in it: a
// reparenting window manager puts our window inside a frame of its own, which would otherwise
// take the presses our window lets through. Found with round trips, so once per mapping.
std::vector<QtFloatingPanel::ShapedWindow> frameChainOf(Display* display, ::Window window)
{
    std::vector<QtFloatingPanel::ShapedWindow> chain{{window, 0, 0}};
    while (true) {
        const QtFloatingPanel::ShapedWindow& current = chain.back();
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, current.window, &root, &parent, &children, &count)) break;
        if (children) XFree(children);
        if (!parent || parent == root) break;
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, current.window, &attributes)) break;
        chain.push_back({parent, current.offsetX + attributes.x + attributes.border_width,
                         current.offsetY + attributes.y + attributes.border_width});
    }
    return chain;
}

// Sets the input shape of every window of `chain`; `rect` is in our window's pixels, none takes
// the whole window. One-way requests only: nothing here waits for the server.
void setInputShape(Display* display, const std::vector<QtFloatingPanel::ShapedWindow>& chain,
                   const std::optional<XRectangle>& rect)
{
    for (const auto& shaped : chain) {
        if (!rect) {
            XFixesSetWindowShapeRegion(display, shaped.window, ShapeInput, 0, 0, None);
            continue;
        }
        XRectangle shifted = *rect;
        shifted.x = static_cast<short>(shifted.x + shaped.offsetX);
        shifted.y = static_cast<short>(shifted.y + shaped.offsetY);
        const XserverRegion region = XFixesCreateRegion(display, &shifted, 1);
        XFixesSetWindowShapeRegion(display, shaped.window, ShapeInput, 0, 0, region);
        XFixesDestroyRegion(display, region);
    }
}

} // namespace

void QtFloatingPanel::applyInputShape()
{
    Display* display = x11Display();
    if (!display) return;
    std::optional<QRect> pixels;
    if (inputRegion_) {
        // Window-local device pixels, y down from the window's top edge.
        const double scale = window_->devicePixelRatio();
        const QRectF local(inputRegion_->left(), frame_.height() - inputRegion_->bottom(), inputRegion_->width(),
                           inputRegion_->height());
        pixels = QRect(int(std::floor(local.left() * scale)), int(std::floor(local.top() * scale)),
                       int(std::max(0.0, std::ceil(local.width() * scale))), int(std::max(0.0, std::ceil(local.height() * scale))));
    }
    if (appliedInput_ && *appliedInput_ == pixels) return; // a growing card asks every frame, mostly for the same
    appliedInput_ = pixels;
    if (frameChain_.empty()) frameChain_ = {{static_cast<::Window>(window_->winId()), 0, 0}};
    std::optional<XRectangle> rect;
    if (pixels)
        rect = XRectangle{static_cast<short>(pixels->x()), static_cast<short>(pixels->y()),
                          static_cast<unsigned short>(pixels->width()), static_cast<unsigned short>(pixels->height())};
    setInputShape(display, frameChain_, rect);
    XFlush(display);
}

void QtFloatingPanel::findWindowManagerFrames()
{
    Display* display = x11Display();
    if (!display) return;
    frameChain_ = frameChainOf(display, static_cast<::Window>(window_->winId()));
    appliedInput_.reset();
    applyInputShape();
}

const QRegion& QtFloatingPanel::outlinePixels()
{
    const double scale = window_->devicePixelRatio();
    if (!outline_) {
        outlineKey_.reset();
        outlinePixels_ = QRegion();
        return outlinePixels_;
    }
    // Window-local points, y down, in device pixels.
    const QRectF points(outline_->rect.left(), frame_.height() - outline_->rect.bottom(), outline_->rect.width(),
                        outline_->rect.height());
    const QRectF device(points.topLeft() * scale, points.size() * scale);
    const QRect pixels(QPoint(int(std::lround(device.left())), int(std::lround(device.top()))),
                       QPoint(int(std::lround(device.right())) - 1, int(std::lround(device.bottom())) - 1));
    const OutlineKey key{pixels, outline_->cornerRadius * scale};
    if (key != outlineKey_) {
        outlineKey_ = key;
        outlinePixels_ = outlineShapes_.regionOf(pixels, key.radius);
    }
    return outlinePixels_;
}

void QtFloatingPanel::applyBoundingShape()
{
    Display* display = x11Display();
    if (!display) return;
    const auto id = static_cast<::Window>(window_->winId());
    const bool shaped = !compositing_ && outline_;
    if (shaped) outlinePixels();
    const std::optional<OutlineKey> wanted = shaped ? outlineKey_ : std::nullopt;
    if (appliedBounding_ && *appliedBounding_ == wanted) return;
    appliedBounding_ = wanted;
    if (!shaped) {
        XFixesSetWindowShapeRegion(display, id, ShapeBounding, 0, 0, None);
    } else {
        std::vector<XRectangle> rects = rectanglesOf(outlinePixels_);
        const XserverRegion shape = XFixesCreateRegion(display, rects.data(), static_cast<int>(rects.size()));
        XFixesSetWindowShapeRegion(display, id, ShapeBounding, 0, 0, shape);
        XFixesDestroyRegion(display, shape);
    }
    XFlush(display);
}

void QtFloatingPanel::windowMoved()
{
    // A move the window manager made (a drag) is read back; our own keeps its exact frame.
    const QRectF now = QtScreens::toAppKit(QRectF(window_->geometry()), QtScreens::primaryHeight());
    if (now.toRect() != frame_.toRect()) frame_ = now;
    postMoved();
}

void QtFloatingPanel::windowActivated()
{
    // The hover's grab gives the window Qt's focus, but the panel is not the user's yet.
    if (heldForHoverOnly()) return;
    // The window manager gave the card the keyboard at a press, before we saw the press.
    if (!userWindow_ && userWindowAtEnter_ != window_->winId()) userWindow_ = userWindowAtEnter_;
    showKeyboardFocus(true);
    postBecameKey();
}

void QtFloatingPanel::windowDeactivated()
{
    showKeyboardFocus(false);
    // Not interactive any more: the next press asks for the keyboard again.
    userWindow_ = 0;
}

void QtFloatingPanel::windowExposed(bool occluded)
{
    // Mapped, and by now inside the window manager's frame: shape that frame too.
    if (!occluded && !framesFound_) {
        framesFound_ = true;
        findWindowManagerFrames();
    }
    if (occluded == occluded_) return;
    occluded_ = occluded;
    postOcclusionChange(occluded);
}

void QtFloatingPanel::setTakesFocus(bool takesFocus)
{
    const Qt::WindowFlags wanted = flagsTakingFocus(takesFocus);
    if (window_->flags() == wanted) return;
    window_->setFlags(wanted);
    if (owner_.managed_) managedpanels::keepUtilityType(*window_);
    // Qt writes the window type anew with the flags.
    if (owner_.onWayland_ && pointerOnCard_) x11hints::setNormalWindowType(*window_, true);
}

namespace {

// Every left press in a window of this application (panels, the settings and wizard windows,
// dialogs) reaches the mouse-down chain first, as a local monitor would see it.
class MouseDownFilter final : public QObject {
public:
    explicit MouseDownFilter(QtFloatingPanels& owner) : owner_(owner) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonPress || !watched->isWindowType()) return false;
        const auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() != Qt::LeftButton) return false;
        // AppKit and Qt space mirror each other about the primary screen's height.
        const QPointF global = press->globalPosition();
        return !owner_.dispatchLocalMouseDown(QPointF(global.x(), QtScreens::primaryHeight() - global.y()));
    }

private:
    QtFloatingPanels& owner_;
};

} // namespace

// What the panels follow on the root window, on a connection of its own: the owner of the
// compositor selection, and on Xwayland each move of the X focus (sway gave an X window the
// keyboard; the grabs' own focus events are not moves). Changes reach the panels on the main thread.
class QtFloatingPanels::RootWatch {
public:
    RootWatch(QtFloatingPanels& owner, bool followsFocus)
    {
        Display* display = watcher_.display();
        int eventBase = 0, errorBase = 0;
        if (!display || !XFixesQueryExtension(display, &eventBase, &errorBase)) return;
        const Atom selection = compositorSelection(display);
        XFixesSelectSelectionInput(display, DefaultRootWindow(display), selection,
                                   XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask
                                       | XFixesSelectionClientCloseNotifyMask);
        if (followsFocus) XSelectInput(display, DefaultRootWindow(display), FocusChangeMask | SubstructureNotifyMask);
        QObject* context = owner.context_.get();
        auto post = [context, &owner](bool compositing) {
            QMetaObject::invokeMethod(context, [&owner, compositing] { owner.setCompositing(compositing); },
                                      Qt::QueuedConnection);
        };
        watcher_.start(
            [post, eventBase, context, &owner](const XEvent& event) {
                if (event.type == FocusIn && event.xfocus.mode != NotifyGrab && event.xfocus.mode != NotifyUngrab) {
                    QMetaObject::invokeMethod(context, [&owner] {
                        for (QtFloatingPanel* panel : owner.panels_) panel->xFocusChanged();
                    }, Qt::QueuedConnection);
                    return;
                }
                if (event.type == ConfigureNotify || event.type == MapNotify) {
                    const auto window = event.type == MapNotify ? event.xmap.window : event.xconfigure.window;
                    QMetaObject::invokeMethod(context, [&owner, window] { owner.xWindowRestacked(window); },
                                              Qt::QueuedConnection);
                    return;
                }
                if (event.type != eventBase + XFixesSelectionNotify) return;
                const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
                post(notify.subtype == XFixesSetSelectionOwnerNotify && notify.owner != None);
            },
            [post, display, selection] { post(XGetSelectionOwner(display, selection) != None); });
    }

private:
    X11EventWatcher watcher_;
};

// Escape, alone and with Option, reserved on the root window while the pointer rests on a card.
// Owner events: while a window of ours has the keyboard the key reaches it as usual; otherwise it
// comes to the root, where this filter runs it through the local key monitors. A combination
// another client holds (a recording's cancel shortcut) is simply not reserved.
class QtFloatingPanels::EscapeGrab final : public QAbstractNativeEventFilter {
public:
    EscapeGrab(QtFloatingPanels& owner, xcb_connection_t* connection, xcb_window_t root, xcb_keycode_t escape)
        : owner_(owner), connection_(connection), root_(root), escape_(escape)
    {
        const unsigned option = x11keys::grabModifiers(EventFlags::maskAlternate);
        for (unsigned base : {0u, option})
            for (unsigned extra : {0u, unsigned(XCB_MOD_MASK_LOCK), unsigned(XCB_MOD_MASK_2),
                                   unsigned(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2)})
                modifiers_.push_back(static_cast<std::uint16_t>(base | extra));
        qGuiApp->installNativeEventFilter(this);
    }
    ~EscapeGrab() override
    {
        setGrabbed(false);
        qGuiApp->removeNativeEventFilter(this);
    }

    void setGrabbed(bool grabbed)
    {
        if (grabbed == grabbed_) return;
        grabbed_ = grabbed;
        for (std::uint16_t m : modifiers_) {
            const xcb_void_cookie_t cookie =
                grabbed ? xcb_grab_key_checked(connection_, 1, root_, m, escape_, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)
                        : xcb_ungrab_key_checked(connection_, escape_, root_, m);
            std::free(xcb_request_check(connection_, cookie)); // BadAccess: another client holds it
        }
        xcb_flush(connection_);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) != XCB_KEY_PRESS) return false;
        const auto* key = static_cast<const xcb_key_press_event_t*>(message);
        if (key->event != root_ || key->detail != escape_) return false;
        const bool option = key->state & x11keys::grabModifiers(EventFlags::maskAlternate);
        owner_.dispatchLocalKey(KeyEvent{EventType::keyDown, VirtualKey::escape, option ? EventFlags::maskAlternate : 0});
        return true;
    }

private:
    QtFloatingPanels& owner_;
    xcb_connection_t* connection_;
    xcb_window_t root_;
    xcb_keycode_t escape_;
    std::vector<std::uint16_t> modifiers_;
    bool grabbed_ = false;
};

// Xwayland: a press on a panel froze the server's input (freezeInputAtPress). The press's grab
// is taken here, before Qt hands the press on, and only then does the input go on: keys typed
// right after the press reach the card whenever our main thread comes to the press. Presses come
// as core events or, to a client using XInput 2 as Qt does, as XI2 events.
class QtFloatingPanels::PressFreeze final : public QAbstractNativeEventFilter {
public:
    explicit PressFreeze(QtFloatingPanels& owner) : owner_(owner)
    {
        int event = 0, error = 0;
        if (Display* display = x11Display(); !display || !XQueryExtension(display, "XInputExtension", &xinput_, &event, &error))
            xinput_ = -1;
        qGuiApp->installNativeEventFilter(this);
    }
    ~PressFreeze() override { qGuiApp->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        xcb_window_t window = 0;
        xcb_timestamp_t time = 0;
        if ((event->response_type & 0x7F) == XCB_BUTTON_PRESS) {
            const auto* press = static_cast<const xcb_button_press_event_t*>(message);
            window = press->event;
            time = press->time;
        } else if ((event->response_type & 0x7F) == XCB_GE_GENERIC) {
            // The head of an XI2 device event (XI2proto's xXIDeviceEvent).
            struct DeviceEventHead {
                std::uint8_t type, extension;
                std::uint16_t sequence;
                std::uint32_t length;
                std::uint16_t evtype, deviceid;
                std::uint32_t time, detail, root, event;
            };
            const auto* head = static_cast<const DeviceEventHead*>(message);
            if (head->extension != xinput_ || head->evtype != XI_ButtonPress) return false;
            window = head->event;
            time = head->time;
        } else {
            return false;
        }
        for (QtFloatingPanel* panel : owner_.panels_)
            if (panel->window().winId() == window) panel->keyboardAtPress(time, true);
        x11hints::resumeInputAfterPress();
        return false;
    }

private:
    QtFloatingPanels& owner_;
    int xinput_ = -1;
};

// Escape, alone and with Option, reserved through the compositor's keys while the pointer rests
// on a card; the key reaches the local key monitors as the X11 grab's does.
class QtFloatingPanels::CompositorEscape {
public:
    CompositorEscape(QtFloatingPanels& owner, KeyboardEvents& keys) : keys_(keys)
    {
        tap_ = keys.createTap(EventTapLocation::session, EventTapOptions::listenOnly, eventMaskBit(EventType::keyDown),
                              [&owner](EventType type, const KeyEvent& event) -> std::optional<KeyEvent> {
                                  if (type == EventType::keyDown && event.keyCode == VirtualKey::escape)
                                      owner.dispatchLocalKey(KeyEvent{EventType::keyDown, VirtualKey::escape,
                                                                      event.flags & EventFlags::maskAlternate});
                                  return event;
                              });
    }
    ~CompositorEscape() { setReserved(false); }

    void setReserved(bool reserved)
    {
        if (reserved == reserved_) return;
        reserved_ = reserved;
        for (std::uint64_t flags : {std::uint64_t(0), EventFlags::maskAlternate}) {
            if (reserved) keys_.grabKey(VirtualKey::escape, flags);
            else keys_.ungrabKey(VirtualKey::escape, flags);
        }
    }

private:
    KeyboardEvents& keys_;
    std::unique_ptr<EventTap> tap_;
    bool reserved_ = false;
};

void QtFloatingPanels::pointerOnCard(bool on)
{
    cardsUnderPointer_ = std::max(0, cardsUnderPointer_ + (on ? 1 : -1));
    if (escapeGrab_) escapeGrab_->setGrabbed(cardsUnderPointer_ > 0);
    if (compositorEscape_) compositorEscape_->setReserved(cardsUnderPointer_ > 0);
}

void QtFloatingPanels::xWindowRestacked(unsigned long window)
{
    // The compositor draws our override-redirect panels above every window, but its X window
    // manager raises the X window it focuses above them in the X stacking order, where Xwayland
    // looks for the window under the pointer: a card over that window would see no pointer (and
    // reserve no Escape). Ours go back on top.
    for (QtFloatingPanel* panel : panels_)
        if (panel->window().winId() == window) return;
    for (QtFloatingPanel* panel : panels_)
        if (panel->window().isVisible()) panel->window().raise();
}

void QtFloatingPanels::useCompositorKeys(KeyboardEvents& keys)
{
    compositorEscape_ = std::make_unique<CompositorEscape>(*this, keys);
    compositorEscape_->setReserved(cardsUnderPointer_ > 0);
}

QtFloatingPanels::QtFloatingPanels()
    : context_(std::make_unique<QObject>()),
      managed_(WaylandSession::isWaylandEnvironment() && managedpanels::compositorManagesPanels()),
      onWayland_(WaylandSession::isWaylandEnvironment() && !managed_)
{
    if (!qGuiApp) return;
    if (Display* display = x11Display()) {
        compositing_ = XGetSelectionOwner(display, compositorSelection(display)) != None;
        rootWatch_ = std::make_unique<RootWatch>(*this, onWayland_);
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        const KeyCode escape = XKeysymToKeycode(display, XK_Escape);
        if (x11 && x11->connection() && escape)
            escapeGrab_ = std::make_unique<EscapeGrab>(*this, x11->connection(),
                                                       static_cast<xcb_window_t>(DefaultRootWindow(display)), escape);
        if (onWayland_) pressFreeze_ = std::make_unique<PressFreeze>(*this);
        if (onWayland_ && !swayipc::findSocket().isEmpty())
            workspaces_ = std::make_unique<SwayVisibleWorkspaces>([this] {
                for (QtFloatingPanel* panel : panels_) panel->followWorkspace();
            });
    }
    auto* filter = new MouseDownFilter(*this);
    filter->setParent(context_.get()); // removed from the application with context_
    qGuiApp->installEventFilter(filter);
    auto changed = [this] { postScreensChanged(); };
    QObject::connect(qGuiApp, &QGuiApplication::screenAdded, context_.get(), changed);
    QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, context_.get(), changed);
    QObject::connect(qGuiApp, &QGuiApplication::primaryScreenChanged, context_.get(), changed);
}

QtFloatingPanels::~QtFloatingPanels() = default;

void QtFloatingPanels::setCompositing(bool compositing)
{
    compositing_ = compositing;
    for (QtFloatingPanel* panel : panels_) panel->compositingChanged(compositing);
}

std::unique_ptr<FloatingPanel> QtFloatingPanels::createPanel(std::function<ui::View()> root)
{
    return std::make_unique<QtFloatingPanel>(*this, std::move(root));
}

} // namespace lq
