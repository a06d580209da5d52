// What the application's own windows do on the real X11 desktop: alerts are modal message boxes
// answered by the position of the chosen button, and the activation policy shows or hides the
// windows in the taskbar as the window manager records it.

#include "DesktopSupport.h"

#include "platform/linux/x11/LinuxActivationPolicy.h"
#include "platform/linux/freedesktop/LinuxAlerts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>

namespace lq {
namespace {

using namespace desktoptest;

// Each case blocks in runModal until the box is answered, so the answering is done by a timer
// whose ticks run while the box is up, and what the box showed is captured there.
TEST(LinuxAlerts, AMessageBoxShowsTheRequestAndAnswersTheChosenButtonsPosition)
{
    // Filled inside the timer while the box is on screen; once runModal returns the box is gone
    // and shownFrames is empty.
    struct Seen {
        QString text, informative;
        QStringList buttons;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString defaultButton;
        std::vector<QRectF> frames; // what answer cards keep clear of
        QSizeF size;
    };
    // The buttons of the request, the index (in the request's order) of the one clicked, and the
    // answer runModal must return; an empty list gets a single "OK", so index 0 answers 0.
    const struct {
        QStringList buttons;
        int click;
        int expected;
    } cases[] = {
        {{QStringLiteral("Move to Applications"), QStringLiteral("Not Now")}, 1, 1},
        {{QStringLiteral("Open Settings"), QStringLiteral("Later"), QStringLiteral("Cancel")}, 0, 0},
        {{}, 0, 0}, // one "OK"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.buttons.join(QLatin1Char('|')).toStdString());
        Seen seen;
        LinuxAlerts alerts;
        // Answered by a user stand-in once the box is on screen.
        QTimer poll;
        // Ticks every 20 ms and does nothing until a visible QMessageBox is the active modal
        // widget; stopping first keeps a later tick from clicking a second time.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            poll.stop();
            seen.text = box->text();
            seen.informative = box->informativeText();
            seen.icon = box->icon();
            // A box without a default button records an empty title here, which fails against the
            // request's first button.
            seen.defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
            // Read while the box is visible: exactly one frame is expected, as large as the box's
            // frame geometry.
            seen.frames = alerts.shownFrames();
            seen.size = box->frameGeometry().size();
            const auto buttons = box->buttons();
            std::vector<QAbstractButton*> ordered(buttons.begin(), buttons.end());
            // The request's order, whatever order the style lays the buttons out in.
            for (const QString& title : effectiveAlertButtons(AlertRequest{.buttons = c.buttons}))
                for (auto* b : ordered)
                    if (b->text() == title) seen.buttons << title;
            // The click goes to the button whose title sits at c.click in the request's order,
            // e.g. "Not Now" for the first case, which answers 1.
            for (auto* b : ordered)
                if (b->text() == seen.buttons.value(c.click)) b->click();
        });
        poll.start(20);

        const int answer = alerts.runModal(AlertRequest{AlertStyle::Informational, QStringLiteral("Message"),
                                                        QStringLiteral("More about it."), c.buttons});
        EXPECT_EQ(answer, c.expected);
        EXPECT_EQ(seen.text, QStringLiteral("Message"));
        EXPECT_EQ(seen.informative, QStringLiteral("More about it."));
        EXPECT_EQ(seen.icon, QMessageBox::Information);
        EXPECT_EQ(seen.buttons, effectiveAlertButtons(AlertRequest{.buttons = c.buttons}));
        // The request's first button is the default, whatever its position on screen.
        EXPECT_EQ(seen.defaultButton, seen.buttons.value(0));
        ASSERT_EQ(seen.frames.size(), 1u);
        EXPECT_EQ(seen.frames.front().size(), seen.size);
        EXPECT_TRUE(alerts.shownFrames().empty()) << "answered, the box is gone";
    }
}

/// The window manager's record of whether the window is left out of the taskbar.
bool skipsTaskbar(Display* display, WId window)
{
    // Reads at most 64 atoms of _NET_WM_STATE; a window without the property leaves data null and
    // counts as not skipping.
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool skips = false;
    if (XGetWindowProperty(display, Window(window), XInternAtom(display, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM,
                           &type, &format, &count, &after, &data)
            == Success
        && data) {
        // Xlib returns 32-bit format properties as an array of long, so the atoms are read as
        // unsigned long, not as 32-bit values.
        const auto* atoms = reinterpret_cast<const unsigned long*>(data);
        skips = std::find(atoms, atoms + count, XInternAtom(display, "_NET_WM_STATE_SKIP_TASKBAR", False)) != atoms + count;
    }
    if (data) XFree(data);
    return skips;
}

// The window manager writes _NET_WM_STATE on its own time, so each check polls; both the window
// shown before the switch and one shown after it must follow the policy, and both must lose the
// mark again on going back to regular.
TEST(LinuxActivationPolicy, AnAccessoryKeepsItsWindowsOutOfTheTaskbarAlsoThoseShownLater)
{
    // A connection of the test's own, apart from Qt's, to read the window manager's properties.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    LinuxActivationPolicy policy;
    EXPECT_EQ(policy.activationPolicy(), ActivationPolicy::regular);

    QWindow shown;
    shown.resize(200, 120);
    shown.show();
    // Exposed means mapped, so the window manager has given it a state before the first read.
    ASSERT_TRUE(waitUntil([&] { return shown.isExposed(); }, 10));
    EXPECT_FALSE(skipsTaskbar(display, shown.winId()));

    policy.setActivationPolicy(ActivationPolicy::accessory);
    EXPECT_TRUE(waitUntil([&] { return skipsTaskbar(display, shown.winId()); }, 10));
    QWindow later;
    later.resize(200, 120);
    later.show();
    ASSERT_TRUE(waitUntil([&] { return later.isExposed(); }, 10));
    EXPECT_TRUE(waitUntil([&] { return skipsTaskbar(display, later.winId()); }, 10));

    policy.setActivationPolicy(ActivationPolicy::regular);
    EXPECT_TRUE(waitUntil([&] { return !skipsTaskbar(display, shown.winId()) && !skipsTaskbar(display, later.winId()); }, 10));
    EXPECT_EQ(policy.activationPolicy(), ActivationPolicy::regular);
    XCloseDisplay(display);
}

} // namespace
} // namespace lq
