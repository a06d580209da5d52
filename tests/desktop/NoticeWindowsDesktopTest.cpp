// The welcome notice on the real X11 desktop (Xvfb and a window manager), in front of another
// application's window: it shows without taking the focus and above that window, and a click in
// the other application does not close it. The session runs no compositor, so the notice's window
// is shaped to its card: its transparent margin is not drawn, and a click there reaches the window
// beneath instead of closing the notice.

#include "DesktopSupport.h"

#include "base/Scheduler.h"
#include "onboarding/NoticeWindows.h"
#include "platform/linux/x11/LinuxWorkspace.h"
#include "platform/linux/qt/QtFloatingPanels.h"
#include "platform/linux/common/QtScreens.h"
#include "ui/ViewHostWindow.h"

#include <QGuiApplication>
#include <QRasterWindow>
#include <QScreen>

namespace lq {
namespace {

using namespace desktoptest;

QString activeWindow()
{
    return runTool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
}

TEST(NoticeWindowsDesktop, ShowsAboveAnotherApplicationWithoutFocusAndIsShapedToItsCard)
{
    RealApp editor(QStringLiteral(LQ_TEST_EDITOR), {QStringLiteral("Notice backdrop"), QStringLiteral("text")},
                   qtEnvironment());
    const QString editorWindow = editor.window();
    ASSERT_FALSE(editorWindow.isEmpty());
    // The editor fills the screen, so every click below lands on it unless a notice is in front.
    xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), editorWindow, QStringLiteral("0"), QStringLiteral("0")});
    xdotool({QStringLiteral("windowsize"), QStringLiteral("--sync"), editorWindow, QStringLiteral("1280"),
             QStringLiteral("800")});
    editor.activate();
    ASSERT_TRUE(waitUntil([&] { return activeWindow() == editorWindow; }, 10));

    QtScheduler scheduler;
    QtScreens screens;
    QtFloatingPanels panels;
    NoticeWindows notices{{.panels = panels,
                           .screens = screens,
                           .scheduler = scheduler,
                           .shortcutInEffect = {},
                           .anotherWindowIsKey = [] { return false; },
                           .prepareHost = {}}};
    int dismissed = 0;
    notices.showWelcomeNotice([&] { ++dismissed; });
    auto* panel = static_cast<QtFloatingPanel*>(notices.panel(NoticeWindows::Kind::welcome));
    ASSERT_TRUE(panel);
    ASSERT_TRUE(waitUntil([&] { return panel->window().isExposed(); }, 10));
    waitUntil([] { return false; }, 0.5); // let the window manager settle
    EXPECT_EQ(activeWindow(), editorWindow) << "showing the notice takes no focus";
    EXPECT_FALSE(panel->isKey());

    // In X coordinates: the panel's top-left corner and a point of its bottom margin.
    const double primaryHeight = QGuiApplication::primaryScreen()->geometry().height();
    const QRectF frame = panel->frame();
    const QPoint topLeft(int(frame.left()), int(primaryHeight - frame.bottom()));
    const QPoint inMargin = topLeft + QPoint(200, int(frame.height()) - 20);

    // The other application, beside the notice: the notice stays.
    click({200, 600});
    waitUntil([] { return false; }, 0.5);
    EXPECT_TRUE(notices.panel(NoticeWindows::Kind::welcome));
    EXPECT_EQ(dismissed, 0);

    // The editor raised and activated again stays below; the margin is not the notice's.
    editor.activate();
    waitUntil([] { return false; }, 0.5);
    click(inMargin);
    waitUntil([] { return false; }, 0.5);
    EXPECT_EQ(dismissed, 0) << "without a compositor the window is shaped to the card";
    EXPECT_TRUE(notices.panel(NoticeWindows::Kind::welcome));
}

// The permission walkthrough refreshes when the user comes back to the application.
TEST(NoticeWindowsDesktop, TheApplicationBecomingActiveIsReported)
{
    RealApp editor(QStringLiteral(LQ_TEST_EDITOR), {QStringLiteral("Elsewhere"), QStringLiteral("text")}, qtEnvironment());
    editor.activate();
    ASSERT_TRUE(waitUntil([] { return QGuiApplication::applicationState() != Qt::ApplicationActive; }, 10));

    LinuxWorkspace workspace;
    int becameActive = 0;
    const Subscription observation = workspace.observeApplicationDidBecomeActive([&] { ++becameActive; });
    QRasterWindow ours;
    ours.setGeometry(100, 100, 300, 200);
    ours.show();
    ours.requestActivate();
    EXPECT_TRUE(waitUntil([&] { return becameActive >= 1; }, 10));
}

} // namespace
} // namespace lq
