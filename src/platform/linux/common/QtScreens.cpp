/*
 * Reads Qt's screens, focus window and cursor on the main thread through onMainThread. It converts
 * their coordinates to a y-up space with its origin at the bottom-left of the primary screen. Each
 * query first checks that a QGuiApplication exists and returns an empty or default result without
 * one. seesPointer asks the X server, through Qt's X11 native interface, whether the pointer is
 * over an X window. It answers true outside Wayland or when no X connection or screen is
 * available.
 */
#include "platform/linux/common/QtScreens.h"

#include "platform/linux/common/MainThreadCall.h"
#include "platform/linux/common/WaylandSession.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>

namespace lq {
namespace {

bool hasGui() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

Screen screenOf(const QScreen& screen, double height)
{
    Screen result;
    // Every screen is flipped against the primary's height, so a screen above the primary ends up
    // with y beyond that height.
    result.frame = QtScreens::toAppKit(screen.geometry(), height);
    result.visibleFrame = QtScreens::toAppKit(screen.availableGeometry(), height);
    result.backingScaleFactor = screen.devicePixelRatio();
    result.localizedName = screen.name();
    return result;
}

} // namespace

double QtScreens::primaryHeight()
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->geometry().height() : 0.0;
}

QRectF QtScreens::toAppKit(const QRectF& rect, double height)
{
    // Example: with height 1080, Qt's top strip (0, 0, 1920, 40) becomes y = 1080 − 0 − 40 = 1040.
    // Width and height stay the same.
    return {rect.x(), height - rect.y() - rect.height(), rect.width(), rect.height()};
}

std::vector<Screen> QtScreens::screens() const
{
    return onMainThread([]() -> std::vector<Screen> {
        if (!hasGui()) return {};
        const double height = QtScreens::primaryHeight();
        std::vector<Screen> result;
        const QScreen* primary = QGuiApplication::primaryScreen();
        // The primary screen comes first, followed by the other screens in Qt's order, none
        // repeated.
        if (primary) result.push_back(screenOf(*primary, height));
        for (const QScreen* screen : QGuiApplication::screens())
            if (screen != primary) result.push_back(screenOf(*screen, height));
        return result;
    });
}

std::optional<Screen> QtScreens::mainScreen() const
{
    return onMainThread([]() -> std::optional<Screen> {
        if (!hasGui()) return std::nullopt;
        const QWindow* focus = QGuiApplication::focusWindow();
        // The focused window's screen wins; without a focused window, or one without a screen, the
        // primary is used.
        const QScreen* screen = focus && focus->screen() ? focus->screen() : QGuiApplication::primaryScreen();
        if (!screen) return std::nullopt;
        return screenOf(*screen, QtScreens::primaryHeight());
    });
}

QPointF QtScreens::mouseLocation() const
{
    return onMainThread([]() -> QPointF {
        if (!hasGui()) return {};
        const QPoint position = QCursor::pos();
        // A point has no height to subtract: a cursor at Qt y 0 on a 1080-high primary becomes
        // 1080.
        return {double(position.x()), QtScreens::primaryHeight() - position.y()};
    });
}

bool QtScreens::seesPointer() const
{
    // Outside a Wayland environment the pointer is always reported as seen.
    if (!WaylandSession::isWaylandEnvironment()) return true;
    return onMainThread([]() -> bool {
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
        // Without an X11 connection, for example when Qt runs natively on Wayland, the answer is
        // true.
        if (!connection) return true;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        if (!screen) return true;
        // Xwayland puts the pointer on the bare root window once it leaves the last of its
        // windows: over a native window (or no window at all) no X window holds it.
        xcb_query_pointer_reply_t* reply = xcb_query_pointer_reply(connection, xcb_query_pointer(connection, screen->root), nullptr);
        // The pointer counts as seen only when the query succeeded, the pointer is on this screen,
        // and it is inside a child of the root.
        const bool seen = reply && reply->same_screen && reply->child != XCB_NONE;
        // The xcb reply is allocated for the caller to free, and std::free accepts the null of a
        // failed query.
        std::free(reply);
        return seen;
    });
}

} // namespace lq
