// The install wizard's window on the real X11 desktop (Xvfb and a window manager): it comes up
// key above an ordinary window, a quick click on its background moves nothing, the window
// manager's close only asks to skip and leaves it open, a resize keeps it centred on the screen
// and a drag on its background moves it.

#include "DesktopSupport.h"

#include "app/DockIconService.h"
#include "base/Scheduler.h"
#include "onboarding/OnboardingService.h"
#include "onboarding/WizardPresence.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/linux/x11/LinuxWorkspace.h"
#include "platform/linux/qt/QtFloatingPanels.h"
#include "platform/linux/common/QtScreens.h"
#include "platform/linux/qt/QtWizardWindows.h"
#include "platform/sim/SimActivationPolicy.h"
#include "support/ScriptedFinishAdvisor.h"
#include "ui/Button.h"
#include "ui/ViewHostWindow.h"
#include "wizard/InstallWizardView.h"
#include "wizard/WizardPanel.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QRasterWindow>
#include <QScreen>

namespace lq {
namespace {

using namespace desktoptest;

TEST(QtWizardWindowDesktop, ComesUpKeyAboveAWindowRefusesTheCloseStaysCentredAndMoves)
{
    PressCounter behind;
    behind.setGeometry(0, 0, 1280, 760);
    behind.show();
    behind.requestActivate();
    ASSERT_TRUE(waitUntil([&] { return behind.isExposed() && behind.isActive(); }, 10));

    QtScheduler scheduler;
    QtFloatingPanels panels;
    QtWizardWindows windows(panels, &scheduler);
    QtScreens screens;
    LinuxWorkspace workspace;
    SimActivationPolicy policy;
    DockIconService dock(policy);
    MemoryUserDefaults defaults;
    OnboardingService onboarding(defaults);
    WizardPresence presence;
    testing::ScriptedFinishAdvisor advisor{scheduler};
    InstallWizardServices services{
        .onboarding = onboarding,
        .advisor = advisor,
        .welcome = [](std::function<void()> onContinue) {
            return ui::View(ui::Button(QStringLiteral("Continue"), std::move(onContinue)));
        },
        .practice = {},
        .recap = {}};
    WizardPanel panel(WizardPanelEnvironment{
        .windows = windows,
        .panels = panels,
        .screens = screens,
        .workspace = workspace,
        .dock = dock,
        .onboarding = onboarding,
        .presence = presence,
        .hasOpenAnswerPanels = [] { return false; },
        .scheduler = &scheduler,
        .defaults = &defaults,
        .motion = nullptr},
                      InstallWizardView::builder(services));
    int skips = 0;
    panel.showInstallWizard({}, [&] { ++skips; }, std::nullopt);
    ASSERT_NE(panel.panel(), nullptr);
    auto& window = static_cast<QtWizardWindow&>(*panel.panel());
    ASSERT_TRUE(waitUntil([&] { return window.window().isExposed() && window.isKey(); }, 10)) << "it comes up key";
    EXPECT_FALSE(behind.isActive());

    // A 20 ms click on the background, as a touchpad tap makes, starts no move: the next pointer
    // motion leaves the window where it is.
    {
        const QRect at = window.window().geometry();
        const QPoint spot(at.left() + 40, at.top() + 60);
        xdotool({QStringLiteral("mousemove"), QString::number(spot.x()), QString::number(spot.y()),
                 QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("sleep"), QStringLiteral("0.02"),
                 QStringLiteral("mouseup"), QStringLiteral("1")});
        waitUntil([] { return false; }, 0.3);
        xdotool({QStringLiteral("mousemove"), QString::number(spot.x() + 150), QString::number(spot.y() + 120)});
        xdotool({QStringLiteral("mousemove"), QString::number(spot.x() + 220), QString::number(spot.y() + 160)});
        waitUntil([] { return false; }, 0.5);
        EXPECT_EQ(window.window().geometry(), at) << "the click left a move running";
        EXPECT_EQ(window.frame(), QtScreens::toAppKit(QRectF(at), QtScreens::primaryHeight()));
    }

    // Above the ordinary window even when that one is raised and activated.
    behind.raise();
    behind.requestActivate();
    waitUntil([] { return false; }, 0.5);
    const QRect shown = window.window().geometry();
    xdotool({QStringLiteral("mousemove"), QString::number(shown.center().x()), QString::number(shown.top() + 200),
             QStringLiteral("click"), QStringLiteral("1")});
    waitUntil([] { return false; }, 0.5);
    EXPECT_EQ(behind.presses, 0) << "the wizard lies on top";

    // The window manager's close (Alt+F4 in openbox) asks for the confirmation and the window stays.
    window.makeKeyAndOrderFront();
    ASSERT_TRUE(waitUntil([&] { return window.isKey(); }, 5));
    xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
    ASSERT_TRUE(waitUntil([&] { return panel.skipConfirm() && panel.skipConfirm()->isPresented(); }, 5));
    waitUntil([] { return false; }, 0.3);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(skips, 0);

    // A resize to the tall size stays centred on the screen.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    panel.resizeWizardPanel(460, 560);
    const QRect centred(screen.x() + (screen.width() - 460) / 2, screen.y() + (screen.height() - 560) / 2, 460, 560);
    EXPECT_TRUE(waitUntil([&] { return window.window().geometry() == centred; }, 5))
        << "at " << window.window().geometry().x() << "," << window.window().geometry().y() << " "
        << window.window().geometry().width() << "x" << window.window().geometry().height();

    // A drag on the background (the dimmed confirmation layer, away from its buttons) moves it.
    const QRect before = window.window().geometry();
    const QPoint grab(before.left() + 40, before.top() + 60);
    xdotool({QStringLiteral("mousemove"), QString::number(grab.x()), QString::number(grab.y()), QStringLiteral("mousedown"),
             QStringLiteral("1")});
    waitUntil([] { return false; }, 0.3);
    xdotool({QStringLiteral("mousemove"), QString::number(grab.x() + 60), QString::number(grab.y() + 40)});
    waitUntil([] { return false; }, 0.3);
    xdotool({QStringLiteral("mousemove"), QString::number(grab.x() + 120), QString::number(grab.y() + 80),
             QStringLiteral("mouseup"), QStringLiteral("1")});
    // The window manager runs the move; where it ends depends on its pointer handling, so the test
    // asks only that the window moved and that the frame others read followed it.
    EXPECT_TRUE(waitUntil([&] { return window.window().geometry().topLeft() != before.topLeft(); }, 5));
    waitUntil([] { return false; }, 0.3);
    EXPECT_EQ(int(presence.frame()->x()), window.window().geometry().x());
    panel.closeInstallWizard();
}

} // namespace
} // namespace lq
