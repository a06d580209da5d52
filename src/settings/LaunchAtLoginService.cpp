#include "settings/LaunchAtLoginService.h"

#include "app/PreferencesManager.h"
#include "base/ComponentLog.h"
#include "base/Log.h"
#include "platform/LoginItem.h"
#include "platform/UserDefaults.h"

#include <QtGlobal>

namespace lq {

namespace {

constexpr auto loginItemLog = &componentLog<"LaunchAtLogin">;

bool isAbsent(LoginItemStatus status)
{
    return status == LoginItemStatus::NotRegistered || status == LoginItemStatus::NotFound;
}

} // namespace

LaunchAtLoginService::LaunchAtLoginService(LoginItem& loginItem, PreferencesManager& preferences)
    : loginItem_(loginItem), preferences_(preferences)
{
}

bool LaunchAtLoginService::setEnabled(bool enabled)
{
    const LoginItemStatus status = loginItem_.status();
    if (enabled ? status == LoginItemStatus::Enabled : isAbsent(status)) return true;

    // An item waiting for approval is registered again, or removed, like any other.
    const LoginItemResult result = enabled ? loginItem_.registerItem() : loginItem_.unregisterItem();
    if (result) {
        loginItemLog().info(enabled ? QStringLiteral("Login item registered") : QStringLiteral("Login item unregistered"));
        return true;
    }

    // The system may report an error and still have done what was asked.
    const LoginItemStatus after = loginItem_.status();
    if (enabled ? after == LoginItemStatus::Enabled : isAbsent(after)) return true;
    loginItemLog().error(QStringLiteral("Login item %1 failed: %2")
                       .arg(enabled ? QStringLiteral("register") : QStringLiteral("unregister"),
                            result.errorDescription));
    return false;
}

void LaunchAtLoginService::syncWithSystem()
{
    if (preferences_.isPendingNewInstallSetup()) {
        preferences_.completePendingNewInstallSetup();
        return;
    }
    // Waiting for approval counts as off: the item does not start the application yet.
    const bool systemEnabled = loginItem_.status() == LoginItemStatus::Enabled;
    const bool stored =
        preferences_.userDefaults().boolValue(PreferencesManager::kLaunchAtLoginKey).value_or(false);
    if (systemEnabled == stored) return;
    loginItemLog().info(QStringLiteral("Syncing preference with system: %1")
                      .arg(systemEnabled ? QStringLiteral("true") : QStringLiteral("false")));
    preferences_.syncLaunchAtLoginFromSystem(systemEnabled);
}

} // namespace lq
