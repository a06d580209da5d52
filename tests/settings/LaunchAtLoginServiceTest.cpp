// The login item service: what it asks of the system for each state, which outcomes count as
// success, what it logs, and how it brings the launch-at-login setting in line with the system.

#include "app/DockIconService.h"
#include "app/PreferencesManager.h"
#include "base/Log.h"
#include "base/ManualScheduler.h"
#include "platform/InstallLocation.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/sim/SimActivationPolicy.h"
#include "platform/sim/SimLoginItem.h"
#include "settings/LaunchAtLoginService.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace lq {
namespace {

using Status = LoginItemStatus;

// The log category every login item record is expected under.
const QString kLoginItemCategory = QStringLiteral("LaunchAtLogin");
// An install path the installed-program check accepts; the pending-install test swaps in a path on
// a mounted volume.
const QString kInstalled = QStringLiteral("/Applications/Lumenquill.app");

class LaunchAtLoginServiceTest : public ::testing::Test {
protected:
    /// The settings store wired to the service as the composition root wires them.
    std::unique_ptr<PreferencesManager> makePreferences(SimLoginItem& item)
    {
        // The installed check reads bundlePath when it is called, not when it is created, so a
        // test can change the path between syncs. The service is replaced on each call, and the
        // setting's callback reaches it through the fixture member.
        auto prefs = std::make_unique<PreferencesManager>(defaults, dock, [this] { return isInstalledProgram(bundlePath); });
        service = std::make_unique<LaunchAtLoginService>(item, *prefs);
        prefs->onSetLoginItemEnabled = [this](bool enabled) { return service->setEnabled(enabled); };
        return prefs;
    }

    ManualScheduler scheduler;
    MemoryUserDefaults defaults;
    SimActivationPolicy policy;
    DockIconService dock{policy};
    QString bundlePath = kInstalled;
    std::unique_ptr<LaunchAtLoginService> service;
};

// When the system already matches the request, nothing is asked and nothing is logged; otherwise
// exactly one register or unregister is made. In these rows a failure still counts as success,
// with no log, when the item ends up Enabled after a register or NotFound after an unregister.
// Ending up in RequiresApproval counts as a failure.
TEST_F(LaunchAtLoginServiceTest, SetEnabledForEveryStateAndOutcome)
{
    struct Case {
        const char* name;
        Status initial;
        bool enable;
        std::optional<QString> failure;       // the system's error for the request
        // The status the simulated item reports after the armed failure.
        std::optional<Status> statusAfterFailure;
        bool result;
        int registers, unregisters;
        std::optional<QString> logged;        // the one record expected, none for silence
        LogLevel level = LogLevel::Info;
    };
    const QString refused = QStringLiteral("Operation not permitted");
    const Case cases[] = {
        {"already enabled", Status::Enabled, true, {}, {}, true, 0, 0, {}},
        {"not registered, disabling", Status::NotRegistered, false, {}, {}, true, 0, 0, {}},
        {"not found, disabling", Status::NotFound, false, {}, {}, true, 0, 0, {}},
        {"registering", Status::NotRegistered, true, {}, {}, true, 1, 0, QStringLiteral("Login item registered")},
        {"registering again while waiting for approval", Status::RequiresApproval, true, {}, {}, true, 1, 0,
         QStringLiteral("Login item registered")},
        {"registering an item the system cannot find", Status::NotFound, true, {}, {}, true, 1, 0,
         QStringLiteral("Login item registered")},
        {"unregistering", Status::Enabled, false, {}, {}, true, 0, 1, QStringLiteral("Login item unregistered")},
        {"unregistering while waiting for approval", Status::RequiresApproval, false, {}, {}, true, 0, 1,
         QStringLiteral("Login item unregistered")},
        {"an error that still left the item enabled", Status::NotRegistered, true, refused, Status::Enabled, true,
         1, 0, {}},
        {"an error that still removed the item", Status::Enabled, false, refused, Status::NotFound, true, 0, 1, {}},
        {"a refused registration", Status::NotRegistered, true, refused, {}, false, 1, 0,
         QStringLiteral("Login item register failed: Operation not permitted"), LogLevel::Error},
        {"a registration left waiting for approval", Status::NotRegistered, true, refused,
         Status::RequiresApproval, false, 1, 0, QStringLiteral("Login item register failed: Operation not permitted"),
         LogLevel::Error},
        {"a refused removal", Status::Enabled, false, refused, {}, false, 0, 1,
         QStringLiteral("Login item unregister failed: Operation not permitted"), LogLevel::Error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimLoginItem item(c.initial);
        // The failure is armed only on the operation that matches the direction of the request.
        if (c.failure && c.enable) item.failNextRegister(*c.failure, c.statusAfterFailure);
        if (c.failure && !c.enable) item.failNextUnregister(*c.failure, c.statusAfterFailure);
        auto prefs = makePreferences(item);
        // Created after set-up, so the records compared are those from setEnabled.
        LogCapture log;

        EXPECT_EQ(service->setEnabled(c.enable), c.result);

        EXPECT_EQ(item.registerCount(), c.registers);
        EXPECT_EQ(item.unregisterCount(), c.unregisters);
        const auto records = log.records();
        if (!c.logged) {
            EXPECT_TRUE(records.empty());
        } else {
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].category, kLoginItemCategory);
            EXPECT_EQ(records[0].level, c.level);
            EXPECT_EQ(records[0].message, *c.logged);
        }
    }
}

// A sync copies the system state into the setting and never changes the system. RequiresApproval
// counts as off, and a record is logged only when the stored value actually changes.
TEST_F(LaunchAtLoginServiceTest, SyncCopiesTheSystemStateIntoTheStoredSetting)
{
    struct Case {
        const char* name;
        Status system;
        std::optional<bool> stored;
        bool expected;
        std::optional<QString> logged;
    };
    const Case cases[] = {
        {"enabled in the system, off here", Status::Enabled, false, true,
         QStringLiteral("Syncing preference with system: true")},
        {"waiting for approval counts as off", Status::RequiresApproval, true, false,
         QStringLiteral("Syncing preference with system: false")},
        {"removed in the system", Status::NotRegistered, true, false,
         QStringLiteral("Syncing preference with system: false")},
        {"in agreement: on", Status::Enabled, true, true, std::nullopt},
        {"in agreement: off", Status::NotFound, false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row gives a stored value, so dereferencing is safe here.
        defaults.setBool(PreferencesManager::kLaunchAtLoginKey, *c.stored);
        SimLoginItem item(c.system);
        auto prefs = makePreferences(item);
        LogCapture log;

        service->syncWithSystem();
        scheduler.runUntilIdle();

        EXPECT_EQ(prefs->launchAtLogin.get(), c.expected);
        EXPECT_EQ(defaults.boolValue(PreferencesManager::kLaunchAtLoginKey), c.expected);
        EXPECT_EQ(item.registerCount() + item.unregisterCount(), 0); // the system's state wins
        EXPECT_EQ(item.status(), c.system);
        const auto records = log.records();
        if (c.logged) {
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].message, *c.logged);
            EXPECT_EQ(records[0].level, LogLevel::Info);
        } else {
            EXPECT_TRUE(records.empty());
        }
    }
}

// While the app runs from a path that is not installed, a sync only marks new-install setup as
// pending and writes no key. Once it is installed, the next sync completes setup: the setting
// turns on, is stored, and the item is registered.
TEST_F(LaunchAtLoginServiceTest, SyncWhileANewInstallIsPendingOnlyCompletesItOnceInstalled)
{
    SimLoginItem item(Status::Enabled); // differs from the setting, yet is not looked at
    bundlePath = QStringLiteral("/Volumes/Lumenquill/Lumenquill.app");
    auto prefs = makePreferences(item);

    service->syncWithSystem();
    scheduler.runUntilIdle();
    EXPECT_TRUE(prefs->isPendingNewInstallSetup());
    EXPECT_FALSE(prefs->launchAtLogin.get());
    EXPECT_FALSE(defaults.contains(PreferencesManager::kLaunchAtLoginKey));

    item.setStatus(Status::NotRegistered);
    bundlePath = kInstalled;
    service->syncWithSystem();
    scheduler.runUntilIdle();
    EXPECT_FALSE(prefs->isPendingNewInstallSetup());
    EXPECT_TRUE(prefs->launchAtLogin.get());
    EXPECT_EQ(defaults.boolValue(PreferencesManager::kLaunchAtLoginKey), true);
    EXPECT_EQ(item.status(), Status::Enabled);
    EXPECT_EQ(item.registerCount(), 1); // the second request finds it enabled already
}

// Switching on when the system refuses registration turns the setting back off, stores off, and
// logs one error.
TEST_F(LaunchAtLoginServiceTest, SwitchingOnWhenTheSystemRefusesFlipsTheSettingBack)
{
    defaults.setBool(PreferencesManager::kLaunchAtLoginKey, false);
    SimLoginItem item(Status::NotRegistered);
    auto prefs = makePreferences(item);
    item.failNextRegister(QStringLiteral("Operation not permitted"));
    LogCapture log;

    prefs->launchAtLogin.set(true);
    scheduler.runUntilIdle();

    EXPECT_FALSE(prefs->launchAtLogin.get());
    EXPECT_EQ(defaults.boolValue(PreferencesManager::kLaunchAtLoginKey), false);
    EXPECT_EQ(item.registerCount(), 1);
    EXPECT_EQ(item.unregisterCount(), 0);
    EXPECT_EQ(log.records().size(), 1u);
    EXPECT_TRUE(log.contains(QStringLiteral("Login item register failed: Operation not permitted"), kLoginItemCategory));
}

// On first run, with no stored key, the setting starts on and registration is scheduled. When that
// registration is refused and left waiting for approval, the setting turns off and off is stored.
TEST_F(LaunchAtLoginServiceTest, FirstRunRegistrationRefusedLeavesTheSettingOff)
{
    SimLoginItem item(Status::NotRegistered);
    item.failNextRegister(QStringLiteral("Operation not permitted"), Status::RequiresApproval);
    auto prefs = makePreferences(item);
    EXPECT_TRUE(prefs->launchAtLogin.get());

    scheduler.runUntilIdle();

    EXPECT_FALSE(prefs->launchAtLogin.get());
    EXPECT_EQ(defaults.boolValue(PreferencesManager::kLaunchAtLoginKey), false);
    // A later sync finds the two in agreement.
    service->syncWithSystem();
    EXPECT_FALSE(prefs->launchAtLogin.get());
}

} // namespace
} // namespace lq
