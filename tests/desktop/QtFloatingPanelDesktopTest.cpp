// The application's own floating panel on the real X11 desktop (Xvfb and a window manager): it
// shows without taking the focus from the active window, takes the focus only when made key,
// stays above a normal window that is raised and activated, and only its card takes the mouse:
// a click in its transparent margin reaches the window behind it.

#include "DesktopSupport.h"

#include "platform/linux/QtFloatingPanels.h"
#include "ui/ViewHostWindow.h"
#include "ui/Views.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QRasterWindow>
#include <QScreen>

namespace lq {
namespace {

using namespace desktoptest;

void click(QPoint globalQt)
{
    xdotool({QStringLiteral("mousemove"), QString::number(globalQt.x()), QString::number(globalQt.y()),
             QStringLiteral("click"), QStringLiteral("1")});
}

TEST(QtFloatingPanelDesktop, ShowsWithoutFocusStaysAboveAndLetsMarginClicksThrough)
{
    PressCounter behind;
    behind.setGeometry(0, 0, 1000, 760);
    behind.show();
    behind.requestActivate();
    ASSERT_TRUE(waitUntil([&] { return behind.isExposed() && behind.isActive(); }, 10));

    int cardTaps = 0;
    QtFloatingPanels panels;
    auto made = panels.createPanel([&cardTaps] {
        ui::View card = ui::View(ui::Rectangle().fill(ui::Color::gray(0.2)))
                            .frame(480, 76)
                            .onTapGesture([&cardTaps] { ++cardTaps; });
        return ui::View(card.padding(ui::EdgeInsets{40, 40, 0, 0}))
            .frame({.maxWidth = ui::infinity, .maxHeight = ui::infinity, .alignment = ui::Alignment::topLeading()});
    });
    auto& panel = static_cast<QtFloatingPanel&>(*made);
    const double primaryHeight = QGuiApplication::primaryScreen()->geometry().height();
    // At (100, 100) in X coordinates; the card occupies (140, 140) to (620, 216).
    panel.setFrame(QRectF(100, primaryHeight - 100 - 664, 560, 664));
    panel.setInputRegion(QRectF(40, 664 - 40 - 76, 480, 76));
    int becameKey = 0;
    panel.onBecameKey = [&] { ++becameKey; };

    panel.orderFront();
    ASSERT_TRUE(waitUntil([&] { return panel.window().isExposed(); }, 10));
    waitUntil([] { return false; }, 0.5); // let the window manager settle
    EXPECT_TRUE(behind.isActive()) << "showing the panel takes no focus";
    EXPECT_FALSE(panel.isKey());

    // The normal window raised and activated again stays below the panel.
    behind.raise();
    behind.requestActivate();
    waitUntil([] { return false; }, 0.5);
    click({300, 170});
    ASSERT_TRUE(waitUntil([&] { return cardTaps == 1; }, 5)) << "the card is on top";
    EXPECT_EQ(behind.presses, 0);

    // The transparent margin below the card: the click reaches the window behind.
    click({300, 500});
    EXPECT_TRUE(waitUntil([&] { return behind.presses == 1; }, 5));
    EXPECT_EQ(cardTaps, 1);

    panel.makeKey();
    EXPECT_TRUE(waitUntil([&] { return panel.isKey(); }, 5)) << "make-key gives it the focus";
    EXPECT_TRUE(waitUntil([&] { return becameKey >= 1; }, 5));
    panel.orderOut();
}

} // namespace
} // namespace lq
