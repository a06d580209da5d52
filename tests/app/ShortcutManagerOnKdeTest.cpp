// The shortcuts on KDE Plasma from the manager's side, against a stand-in for kglobalaccel on a
// private bus: a key the service gives to another component is a conflict the status item shows,
// a key the user changes in the desktop's own shortcut settings becomes the stored shortcut (what
// the settings page shows), our component then holds an action on the new key alone, and
// quitting leaves none.

#include "app/KeyboardEventTap.h"
#include "app/ShortcutManager.h"
#include "base/ManualScheduler.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/VirtualKeys.h"
#include "platform/linux/wayland/KGlobalAccelShortcutKeyboard.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimWorkspace.h"
#include "support/FakeKGlobalAccel.h"
#include "support/FakeSway.h"
#include "support/RecordingShortcutNotices.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

namespace lq {
namespace {

class MenuRebuilds final : public ShortcutStatusBar {
public:
    void setShortcut(ShortcutAction, const Shortcut&) override {}
    void rebuildMenu(bool withAttentionItems) override { attention += withAttentionItems ? 1 : 0; }
    void updateTooltip() override {}
    void setShortcutConflicts(const std::vector<MenuShortcutConflict>&) override {}
    int attention = 0;
};

TEST(KdeShortcutSettingsTest, AKeyChangedInTheDesktopsSettingsBecomesTheStoredShortcut)
{
    testing::PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    testing::FakeKGlobalAccel service(bus.connect(QStringLiteral("kglobalaccel")));
    ASSERT_TRUE(service.isRegistered());
    service.takeForAnother(int(Qt::META) | int(Qt::Key_3)); // KWin's own Meta+3, say
    QDBusConnection settings = bus.connect(QStringLiteral("kcm"));

    ManualScheduler scheduler;
    SimDesktop desktop{scheduler};
    testing::QuietKeyboard x11;
    auto keyboard = std::make_unique<KGlobalAccelShortcutKeyboard>(x11, bus.connect(QStringLiteral("lumenquill")));
    MemoryUserDefaults defaults;
    ShortcutConfiguration configuration{defaults};
    auto tap = std::make_unique<KeyboardEventTap>(*keyboard, desktop.workspace(), scheduler);
    testing::RecordingShortcutNotices notices;
    auto manager = std::make_unique<ShortcutManager>(*tap, configuration, desktop.workspace(), desktop.accessibility(), scheduler, notices);
    MenuRebuilds bar;
    manager->setStatusBar(&bar);
    manager->setupShortcuts([] {}, [] {}, [] {}, [] {});
    manager->handleInputMonitoringChange(true);
    manager->startObservingShortcuts();
    const auto settle = [&](const auto& done) {
        QDeadlineTimer limit(5000);
        while (!done() && !limit.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            scheduler.runUntilIdle();
        }
        return done();
    };
    ASSERT_TRUE(settle([&] { return service.calls().contains(QStringLiteral("setShortcut Meta+2")); }));
    const ShortcutKey superThree{VirtualKey::digit3, Shortcut::kCommand};
    ASSERT_TRUE(settle([&] { return tap->isRefused(superThree); })) << "the service's refusal comes later";
    EXPECT_EQ(tap->currentStatus(), ShortcutStatus::tapFailed);
    EXPECT_GE(bar.attention, 1) << "the status item shows it";
    EXPECT_FALSE(tap->isRefused({VirtualKey::digit2, Shortcut::kCommand}));

    // In System Settings the user gives our Meta+2 action Meta+K.
    settings.send(testing::FakeKGlobalAccel::foreignShortcut(QStringLiteral("lumenquill"), QStringLiteral("Meta+2"), {int(Qt::META) | int(Qt::Key_K)}));
    const Shortcut superK{VirtualKey::k, Shortcut::kCommand};
    ASSERT_TRUE(settle([&] { return service.calls().contains(QStringLiteral("setShortcut Meta+K")); }));
    EXPECT_EQ(configuration.shortcutInEffect(ShortcutAction::explainSelection), superK);
    EXPECT_EQ(ShortcutConfiguration(defaults).shortcutInEffect(ShortcutAction::explainSelection), superK) << "stored";
    EXPECT_TRUE(service.calls().contains(QStringLiteral("unregister lumenquill/Meta+2")));
    EXPECT_FALSE(tap->isRefused(ShortcutKey::of(superK)));

    manager->stopAll();
    manager->setStatusBar(nullptr);
    manager.reset();
    tap.reset();
    keyboard.reset();
    for (const char* action : {"Meta+1", "Meta+K"}) {
        const QString unregistered = QStringLiteral("unregister lumenquill/%1").arg(QLatin1String(action));
        EXPECT_TRUE(settle([&] { return service.calls().contains(unregistered); })) << action;
    }
}

} // namespace
} // namespace lq
