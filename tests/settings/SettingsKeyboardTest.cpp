// The settings window by keyboard alone: Tab and Shift+Tab walk its controls in reading order
// (the sidebar top to bottom, its quit button, then the page top to bottom) and round again,
// and Space presses the one the keyboard is on as a click does.

#include "SettingsTestSupport.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

using testing::SettingsFixture;

class SettingsKeyboardTest : public ::testing::Test, public SettingsFixture {
protected:
    /// The name of the item the keyboard is on.
    QString focused() const
    {
        for (const ui::AccessibilityItem& i : host().accessibilityItems(ui::AccessibilityScope::withTexts))
            if (i.focused) return i.label.isEmpty() ? i.identifier : i.label;
        return QStringLiteral("<none>");
    }
    QStringList walk(int steps, bool forward)
    {
        QStringList order;
        for (int i = 0; i < steps; ++i) {
            host().key(ui::KeyEvent::press(forward ? Qt::Key_Tab : Qt::Key_Backtab, forward ? Qt::NoModifier : Qt::ShiftModifier));
            settle();
            order << focused();
        }
        return order;
    }
};

TEST_F(SettingsKeyboardTest, TabWalksTheControlsInReadingOrderAndSpacePressesThem)
{
    desktop.permissions().setGranted(SimPermission::screenRecording, false);
    open();
    // The sidebar, its quit button, the page's switches, the one permission row's button, and round.
    const QStringList controls{"General",         "Shortcuts",       "Intelligence", "Account", "Quit Lumenquill",
                               "Launch at Login", "Show in Dock",    "Grant"};
    EXPECT_EQ(walk(9, true).join(", ").toStdString(), (controls + QStringList{"General"}).join(", ").toStdString());
    QStringList back = controls;
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(walk(9, false).join(", ").toStdString(), (back + QStringList{"Grant"}).join(", ").toStdString());

    // Space on the switch the keyboard is on flips the setting, as a click does.
    walk(7, true);
    ASSERT_EQ(focused().toStdString(), "Show in Dock");
    const bool before = prefs.showInDock();
    host().key(ui::KeyEvent::press(Qt::Key_Space));
    settle();
    EXPECT_NE(prefs.showInDock(), before);
    EXPECT_TRUE(defaults.contains(PreferencesManager::kShowInDockKey));
}

} // namespace
} // namespace lq
