// A floating panel as a real Qt window (offscreen): a frameless, always-on-top tool window that
// takes no focus when shown or made key, AppKit frames mirrored about the primary screen, and its hosted views.

#include "platform/VirtualKeys.h"
#include "platform/linux/qt/QtFloatingPanels.h"
#include "ui/ViewHostWindow.h"
#include "ui/Views.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

namespace lq {
namespace {

TEST(QtFloatingPanelsTest, ShowsWithoutFocusEvenWhenMadeKey)
{
    // The flags are read before the panel is ever shown, so they must already be set when the
    // panel is created, not on first show.
    QtFloatingPanels panels;
    auto made = panels.createPanel([] { return ui::View(ui::Text("Shortcut Conflict")).accessibilityIdentifier("text"); });
    // createPanel hands back the platform-neutral panel; the cast relies on QtFloatingPanels
    // making QtFloatingPanel objects and gives access to the Qt window behind it.
    auto& panel = static_cast<QtFloatingPanel&>(*made);
    const Qt::WindowFlags flags = panel.window().flags();
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    // Masking with Qt::WindowType_Mask keeps only the window type, since the hint bits checked
    // above share the same flags value.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool) << "kept out of the taskbar";
    EXPECT_EQ(panel.window().requestedFormat().alphaBufferSize(), 8) << "transparent where nothing is drawn";
    EXPECT_FALSE(panel.isVisible());

    panel.orderFront();
    EXPECT_TRUE(panel.isVisible());
    // WindowDoesNotAcceptFocus must hold once the panel is shown, and makeKey below must not clear
    // it.
    EXPECT_TRUE(panel.window().flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    panel.makeKey();
    EXPECT_TRUE(panel.window().flags().testFlag(Qt::WindowDoesNotAcceptFocus))
        << "focus would deactivate the application in front: only the user's press gives it";
    panel.orderOut();
    EXPECT_FALSE(panel.isVisible());

    panel.setAlpha(0.5);
    EXPECT_DOUBLE_EQ(panel.alpha(), 0.5);
    panel.content().update();
    // frameOf finds the text view by the accessibility identifier given at creation, once update
    // has laid out the content.
    EXPECT_TRUE(panel.content().frameOf("text").has_value());
}

TEST(QtFloatingPanelsTest, FramesAreMirroredAboutThePrimaryScreen)
{
    const double height = QGuiApplication::primaryScreen()->geometry().height();
    QtFloatingPanels panels;
    auto panel = panels.createPanel([] { return ui::View(ui::EmptyView()); });
    // Frames count y up from the bottom of the primary screen of height H: the top edge at H - 400
    // + 350 = H - 50 is 50 points down, so the Qt window's y is 50.
    const QRectF frame(100, height - 400, 440, 350); // 50 points below the top edge
    panel->setFrame(frame);
    EXPECT_EQ(panel->frame(), frame);
    EXPECT_EQ(static_cast<QtFloatingPanel&>(*panel).window().geometry(), QRect(100, 50, 440, 350));
}

TEST(QtFloatingPanelsTest, KeysReachTheLocalMonitorsAsPlatformKeysAndMayBeSwallowed)
{
    QtFloatingPanels panels;
    auto made = panels.createPanel([] { return ui::View(ui::EmptyView()); });
    auto& panel = static_cast<QtFloatingPanel&>(*made);
    std::vector<KeyEvent> seen;
    // A monitor returns nullopt to swallow a key and the event itself to let it through; escape is
    // swallowed, every other key passes on.
    const auto token = panels.addLocalKeyMonitor([&](const KeyEvent& e) -> std::optional<KeyEvent> {
        seen.push_back(e);
        if (e.keyCode == VirtualKey::escape) return std::nullopt;
        return e;
    });
    bool unhandledEscape = false, unhandledC = false;
    panel.window().onUnhandledKey = [&](const ui::KeyEvent& k) {
        if (k.key == Qt::Key_Escape) unhandledEscape = true;
        if (k.key == Qt::Key_C) unhandledC = true;
    };
    QKeyEvent command(QEvent::KeyPress, Qt::Key_C, Qt::MetaModifier); // Super is Command
    QCoreApplication::sendEvent(&panel.window(), &command);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&panel.window(), &escape);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].keyCode, VirtualKey::c);
    // Only the bits above the low 16 are compared, and of those the Super key must set the Command
    // mask alone.
    EXPECT_EQ(seen[0].flags & ~std::uint64_t(0xFFFF), EventFlags::maskCommand);
    EXPECT_EQ(seen[1].keyCode, VirtualKey::escape);
    EXPECT_TRUE(unhandledC) << "passed on to the window";
    EXPECT_FALSE(unhandledEscape) << "swallowed";
    panels.removeLocalKeyMonitor(token);
}

} // namespace
} // namespace lq
