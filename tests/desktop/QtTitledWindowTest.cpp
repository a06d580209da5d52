// The settings window's platform window on the real X11 desktop: the window manager sees its
// title and a fixed size, and its close request hides the window (kept, told to its owner,
// content gone from the screen) until it is shown again; while it is key, its keys pass the
// application's local key monitors first (Escape closes the answer card under the pointer).

#include "DesktopSupport.h"

#include "platform/VirtualKeys.h"
#include "platform/linux/qt/QtFloatingPanels.h"
#include "platform/linux/qt/QtTitledWindows.h"
#include "ui/ViewHost.h"
#include "ui/Views.h"

#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace lq {
namespace {

using namespace desktoptest;

// Reads the window's _NET_WM_NAME property as UTF-8 text, asking for at most 256 32-bit units from
// its start; the result is empty when the read fails or returns no data.
QString windowName(Display* display, WId window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    QString name;
    if (XGetWindowProperty(display, Window(window), XInternAtom(display, "_NET_WM_NAME", False), 0, 256, False,
                           XInternAtom(display, "UTF8_STRING", False), &type, &format, &count, &after, &data)
            == Success
        && data)
        name = QString::fromUtf8(reinterpret_cast<const char*>(data), int(count));
    // The buffer is allocated by XGetWindowProperty, so it is freed whenever it was set, whatever
    // the result was.
    if (data) XFree(data);
    return name;
}

// What the window manager sends when the user clicks the close button.
void requestClose(Display* display, WId window)
{
    // Zero-initialised so the unused data slots of the WM_PROTOCOLS client message stay at zero.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = Window(window);
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // Sent to the window itself with an empty event mask, which delivers it to the client that
    // created the window; the flush pushes it to the server before the test starts waiting.
    XSendEvent(display, Window(window), False, NoEventMask, &event);
    XFlush(display);
}

TEST(QtTitledWindow, TitledFixedSizeAndTheWindowManagersCloseOnlyHidesIt)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    // Each callback counts its runs, checked after the show, the close request and the second
    // show.
    int appeared = 0, disappeared = 0, willClose = 0;
    QtFloatingPanels panels;
    QtTitledWindows windows(panels);
    std::unique_ptr<TitledWindow> window = windows.createWindow(QStringLiteral("Lumenquill Settings"), QSizeF(640, 460), [&] {
        return ui::View(ui::Color::white())
            .onAppear([&] { ++appeared; })
            .onDisappear([&] { ++disappeared; });
    });
    window->onWillClose = [&] { ++willClose; };
    // The cast reaches the Qt window beneath, whose X id and exposure the test reads.
    QWindow& qwindow = static_cast<QtTitledWindow&>(*window).window();

    window->center();
    window->makeKeyAndOrderFront();
    ASSERT_TRUE(waitUntil([&] { return qwindow.isExposed(); }, 10));
    EXPECT_EQ(appeared, 1);
    // Polled, because the title reaches the X server asynchronously after the window is shown.
    EXPECT_TRUE(waitUntil([&] { return windowName(display, qwindow.winId()) == QStringLiteral("Lumenquill Settings"); }, 5));
    XSizeHints hints{};
    long supplied = 0;
    // Equal minimum and maximum sizes in the normal hints are what tell the window manager the
    // size is fixed.
    ASSERT_TRUE(XGetWMNormalHints(display, Window(qwindow.winId()), &hints, &supplied));
    EXPECT_TRUE(hints.flags & PMinSize);
    EXPECT_TRUE(hints.flags & PMaxSize);
    EXPECT_EQ(QSize(hints.min_width, hints.min_height), QSize(640, 460));
    EXPECT_EQ(QSize(hints.max_width, hints.max_height), QSize(640, 460)) << "the window manager offers no resizing";
    EXPECT_EQ(qwindow.size(), QSize(640, 460));

    // The close arrives as the window manager would send it, not through close().
    requestClose(display, qwindow.winId());
    // Hidden rather than destroyed: onWillClose and the view's disappear callback each ran exactly
    // once.
    EXPECT_TRUE(waitUntil([&] { return !window->isVisible(); }, 10));
    EXPECT_EQ(willClose, 1);
    EXPECT_EQ(disappeared, 1);

    window->makeKeyAndOrderFront();
    EXPECT_TRUE(waitUntil([&] { return qwindow.isExposed(); }, 10)) << "the same window comes back";
    EXPECT_EQ(appeared, 2);
    // A close from code also runs onWillClose, bringing the count to 2.
    window->close();
    EXPECT_EQ(willClose, 2);
    XCloseDisplay(display);
}

TEST(QtTitledWindow, KeysPassTheLocalKeyMonitorsFirst)
{
    QtFloatingPanels panels;
    std::vector<std::uint16_t> monitored;
    // Records every key code it sees, swallows Escape by returning nullopt and passes every other
    // key on unchanged.
    const std::uint64_t token = panels.addLocalKeyMonitor([&](const KeyEvent& event) -> std::optional<KeyEvent> {
        monitored.push_back(event.keyCode);
        if (event.keyCode == VirtualKey::escape) return std::nullopt; // Escape is taken, as the panel manager does
        return event;
    });
    // Built on the same panels object, so the window's keys go through the monitor registered
    // above.
    QtTitledWindows windows(panels);
    std::unique_ptr<TitledWindow> window =
        windows.createWindow(QStringLiteral("Lumenquill Settings"), QSizeF(400, 300), [] { return ui::View(ui::Color::white()); });
    QWindow& qwindow = static_cast<QtTitledWindow&>(*window).window();
    window->center();
    window->makeKeyAndOrderFront();
    // The key is sent only once the window is key, so xdotool's Escape goes to it.
    ASSERT_TRUE(waitUntil([&] { return qwindow.isExposed() && window->isKey(); }, 10));

    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    // Exactly one Escape recorded shows the key passed the monitor once.
    EXPECT_TRUE(waitUntil([&] { return std::ranges::count(monitored, std::uint16_t(VirtualKey::escape)) == 1; }, 5))
        << "Escape reaches the monitors while the settings window is key";
    // Removed by its token before the captured vector goes out of scope.
    panels.removeLocalKeyMonitor(token);
    window->close();
}

} // namespace
} // namespace lq
