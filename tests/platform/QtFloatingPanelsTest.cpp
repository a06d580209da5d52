// A floating panel as a real Qt window (offscreen): a frameless, always-on-top tool window that
// takes no focus when shown, AppKit frames mirrored about the primary screen, and its hosted views.
#include "platform/linux/QtFloatingPanels.h"
#include "ui/ViewHostWindow.h"
#include "ui/Views.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

namespace lq {
namespace {

TEST(QtFloatingPanelsTest, ShowsWithoutFocusUntilMadeKey)
{
    QtFloatingPanels panels;
    auto made = panels.createPanel([] { return ui::View(ui::Text("Shortcut Conflict")).accessibilityIdentifier("text"); });
    auto& panel = static_cast<QtFloatingPanel&>(*made);
    const Qt::WindowFlags flags = panel.window().flags();
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool) << "kept out of the taskbar";
    EXPECT_EQ(panel.window().requestedFormat().alphaBufferSize(), 8) << "transparent where nothing is drawn";
    EXPECT_FALSE(panel.isVisible());

    panel.orderFront();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(panel.window().flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    panel.makeKey();
    EXPECT_FALSE(panel.window().flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    panel.orderFront();
    EXPECT_TRUE(panel.window().flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    panel.orderOut();
    EXPECT_FALSE(panel.isVisible());

    panel.setAlpha(0.5);
    EXPECT_DOUBLE_EQ(panel.alpha(), 0.5);
    panel.content().update();
    EXPECT_TRUE(panel.content().frameOf("text").has_value());
}

TEST(QtFloatingPanelsTest, FramesAreMirroredAboutThePrimaryScreen)
{
    const double height = QGuiApplication::primaryScreen()->geometry().height();
    QtFloatingPanels panels;
    auto panel = panels.createPanel([] { return ui::View(ui::EmptyView()); });
    const QRectF frame(100, height - 400, 440, 350); // 50 points below the top edge
    panel->setFrame(frame);
    EXPECT_EQ(panel->frame(), frame);
    EXPECT_EQ(static_cast<QtFloatingPanel&>(*panel).window().geometry(), QRect(100, 50, 440, 350));
}

} // namespace
} // namespace lq
