/*
 * Registers one shortcut with the shared keyboard event tap under this service's own owner handle.
 * It records why a start failed, and it unregisters both on stop and in the destructor.
 */
#include "app/GlobalShortcutService.h"

#include "app/ShortcutConfiguration.h"
#include "base/ComponentLog.h"
#include "base/Log.h"

namespace lq {

namespace {

constexpr auto serviceLog = &componentLog<"GlobalShortcut">;

} // namespace

GlobalShortcutService::GlobalShortcutService(KeyboardEventTap& tap, const Shortcut& shortcut,
                                             std::function<void()> onTrigger)
    : onTrigger(std::move(onTrigger)), tap_(tap), owner_(tap.makeOwner()), currentShortcut_(shortcut)
{
}

GlobalShortcutService::~GlobalShortcutService()
{
    // Without this, the tap would keep an entry whose owner is gone.
    stopMonitoring();
}

void GlobalShortcutService::startMonitoring()
{
    tap_.ensureTapEnabled();
    if (!tap_.hasTap()) {
        registrationError_ = kTapMissingError;
        serviceLog().error(QStringLiteral("Cannot start monitoring: event tap is nil"));
        return;
    }
    // The callback holds a watch on the service's lifetime, so a press dispatched after
    // destruction runs nothing instead of touching freed state.
    auto trigger = [this, alive = lifetime_.watch()] {
        if (alive.isAlive() && onTrigger) onTrigger();
    };
    tap_.registerShortcut(owner_, ShortcutKey::of(currentShortcut_), std::move(trigger));
    tap_.ensureTapEnabled();
    // The tap is enabled again after registering. A refused key is then recorded as
    // kKeysTakenError without removing the registration, and a clean start clears any earlier
    // error.
    if (tap_.isRefused(ShortcutKey::of(currentShortcut_))) registrationError_ = kKeysTakenError;
    else registrationError_.reset();
    serviceLog().info(QStringLiteral("Started monitoring shortcut: %1")
                          .arg(ShortcutConfiguration::displayString(currentShortcut_)));
}

void GlobalShortcutService::stopMonitoring()
{
    tap_.unregister(owner_);
    serviceLog().info(QStringLiteral("Stopped monitoring shortcut: %1")
                          .arg(ShortcutConfiguration::displayString(currentShortcut_)));
}

} // namespace lq
