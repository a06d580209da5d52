// The tray menu on the X display: with the menu open, a key combination the menu shows chooses
// its entry (Settings… has no global grab, so only the menu can realise Super+comma).

#include "DesktopSupport.h"

#include "base/ManualScheduler.h"
#include "platform/linux/freedesktop/LinuxStatusBar.h"

#include <QAction>
#include <QMenu>

namespace lq {
namespace {

using namespace desktoptest;

TEST(StatusMenuShortcutsDesktopTest, AnOpenMenuChoosesTheEntryOfTheKeysItShows)
{
    QMenu menu;
    int settings = 0, quit = 0;
    fillStatusMenu(menu, {{.title = "Settings…", .key = ",", .keyModifiers = 0x100, .action = [&] { ++settings; }},
                          {.title = "Quit Lumenquill", .key = "q", .keyModifiers = 0x100, .action = [&] { ++quit; }}});
    EXPECT_EQ(menu.actions().value(0)->text(), "Settings…\tSuper+,");
    menu.popup(QPoint(200, 200));
    ASSERT_TRUE(waitUntil([&] { return menu.isVisible(); }, 5));
    waitUntil([] { return false; }, 0.3); // the menu takes the keyboard
    xdotool({QStringLiteral("key"), QStringLiteral("super+comma")});
    EXPECT_TRUE(waitUntil([&] { return settings == 1; }, 5));
    EXPECT_EQ(quit, 0);
}

} // namespace
} // namespace lq
