// The shortcuts on sway from the manager's side: granted, the three shortcuts become sway
// bindings; a shortcut the user changes is unbound in sway and its new keys bound; a press sway
// reports runs the action; stopping them all (quitting) leaves no binding of ours behind.

#include "app/KeyboardEventTap.h"
#include "app/ShortcutManager.h"
#include "base/ManualScheduler.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/VirtualKeys.h"
#include "platform/linux/wayland/SwayShortcutKeyboard.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimWorkspace.h"
#include "support/FakeSway.h"
#include "support/RecordingShortcutNotices.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lq {
namespace {

TEST(SwayShortcutBindingsTest, ChangedShortcutsAreBoundAnewAndQuittingUnbindsThemAll)
{
    QTemporaryDir dir;
    const QString socket = dir.filePath(QStringLiteral("sway-ipc.sock"));
    testing::FakeSway sway(socket);
    ManualScheduler scheduler;
    SimDesktop desktop{scheduler};
    testing::QuietKeyboard x11;
    SwayShortcutKeyboard keyboard(x11, scheduler, socket);
    MemoryUserDefaults defaults;
    ShortcutConfiguration configuration{defaults};
    KeyboardEventTap tap{keyboard, desktop.workspace(), scheduler};
    testing::RecordingShortcutNotices notices;
    ShortcutManager manager(tap, configuration, desktop.workspace(), desktop.accessibility(), scheduler, notices);
    int explains = 0;
    manager.setupShortcuts([&] { ++explains; }, [] {}, [] {}, [] {});
    manager.handleInputMonitoringChange(true);
    manager.startObservingShortcuts();
    scheduler.runUntilIdle();
    for (const char* key : {"1", "2", "3"})
        EXPECT_TRUE(sway.commands().contains(QStringLiteral("bindsym Mod4+%1 nop lumenquill Mod4+%1").arg(QLatin1String(key)))) << key;

    // The user gives explain Super+K in the settings.
    ShortcutMap map = configuration.shortcuts.get();
    map[ShortcutAction::explainSelection] = Shortcut{VirtualKey::k, Shortcut::kCommand};
    configuration.shortcuts.set(map);
    scheduler.runUntilIdle();
    EXPECT_TRUE(sway.commands().contains(QStringLiteral("unbindsym Mod4+2")));
    EXPECT_TRUE(sway.commands().contains(QStringLiteral("bindsym Mod4+k nop lumenquill Mod4+k")));

    sway.runBinding(QStringLiteral("nop lumenquill Mod4+k"));
    QDeadlineTimer limit(5000);
    while (explains == 0 && !limit.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        scheduler.advance(Duration(0.05));
    }
    EXPECT_EQ(explains, 1);

    manager.stopAll();
    EXPECT_TRUE(keyboard.boundNow().empty());
    scheduler.runUntilIdle();
    for (const char* key : {"1", "k", "3"})
        EXPECT_TRUE(sway.commands().contains(QStringLiteral("unbindsym Mod4+%1").arg(QLatin1String(key)))) << key;
}

} // namespace
} // namespace lq
