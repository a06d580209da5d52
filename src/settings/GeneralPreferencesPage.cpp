/*
 * Drives the General page. PermissionRowsModel mirrors the four grants from PermissionManager into
 * observables. PermissionRows renders them and starts or stops the model's poll as its first row
 * appears or disappears. GeneralPreferencesPage assembles the Startup, Appearance and Permissions
 * sections. Row buttons forward to the manager, except the microphone row, which either asks or
 * opens settings depending on the current authorization status.
 */
#include "settings/GeneralPreferencesPage.h"

#include "app/PermissionManager.h"
#include "app/PreferencesManager.h"
#include "platform/DesktopConventions.h"
#include "platform/Permissions.h"
#include "settings/PermissionStatusRow.h"
#include "settings/SettingsServices.h"
#include "ui/Form.h"
#include "ui/Toggle.h"
#include "ui/Views.h"

using namespace lq::ui;

namespace lq {

// Each observable starts from a direct read, so the rows show real values before any poll has run.
PermissionRowsModel::PermissionRowsModel(PermissionManager& manager, Permissions& permissions, Scheduler& scheduler)
    : accessibilityEnabled(manager.isAccessibilityGranted()), inputMonitoringEnabled(manager.isInputMonitoringGranted()),
      microphoneEnabled(manager.isMicrophoneAuthorized()), screenRecordingEnabled(manager.isScreenRecordingPreflighted()),
      manager_(manager), permissions_(permissions), scheduler_(scheduler)
{
}

void PermissionRowsModel::refresh()
{
    // Called by startPolling and on every tick, so a grant changed outside the application shows
    // up within one poll interval.
    accessibilityEnabled.set(manager_.isAccessibilityGranted());
    inputMonitoringEnabled.set(manager_.isInputMonitoringGranted());
    microphoneEnabled.set(manager_.isMicrophoneAuthorized());
    screenRecordingEnabled.set(manager_.isScreenRecordingPreflighted());
}

void PermissionRowsModel::startPolling()
{
    // Refreshing before the guard means a repeated appear still updates the values at once, even
    // while the timer already runs.
    refresh();
    if (pollTimer_) return;
    // The tick captures this, so the model must outlive the timer; isPolling reports this
    // optional, and stopPolling resets it.
    pollTimer_.emplace(scheduler_.every(kPollInterval, [this] { refresh(); }));
}

void PermissionRowsModel::stopPolling()
{
    pollTimer_.reset();
}

QString PermissionRowsModel::microphoneActionTitle() const
{
    // The title follows the live authorization status each time the body is built, not the cached
    // microphoneEnabled.
    return permissions_.microphoneAuthorizationStatus() == AuthorizationStatus::notDetermined ? QStringLiteral("Grant")
                                                                                              : QStringLiteral("Open Settings…");
}

void PermissionRowsModel::microphoneAction()
{
    // Any decided status, granted or denied, leads to the Microphone settings rather than a new
    // request.
    if (permissions_.microphoneAuthorizationStatus() != AuthorizationStatus::notDetermined) {
        manager_.openMicrophoneSettings();
        return;
    }
    // The permission service hands the answer to the main thread; the rows may be gone by then.
    manager_.requestMicrophoneAccess([this, alive = lifetime_.watch()](bool granted) {
        // The watch token tells whether lifetime_ still exists when the answer arrives; for a
        // destroyed model the observable is left alone.
        if (alive.isAlive()) microphoneEnabled.set(granted);
    });
}

void PermissionRowsModel::requestAccessibility()
{
    manager_.requestAccessibility();
}

void PermissionRowsModel::requestInputMonitoring()
{
    manager_.requestInputMonitoring();
}

void PermissionRowsModel::requestScreenRecording()
{
    manager_.requestScreenRecording();
}

QString permissionRowName(const QString& macName)
{
    // Linux has no such permissions: these rows stand for the global keys the desktop lets us
    // take and the window pictures its display server gives.
    if (macName == QLatin1String("Input Monitoring")) return desktopText(macName, QStringLiteral("Keyboard Shortcuts"));
    // Any other name, such as Accessibility or Microphone, is returned unchanged.
    if (macName == QLatin1String("Screen Recording")) return desktopText(macName, QStringLiteral("Window Pictures"));
    return macName;
}

View PermissionRows::body() const
{
    // Every closure below captures this raw pointer, so the model must outlive the views built
    // here.
    PermissionRowsModel* m = model;
    // Only this row carries onAppear and onDisappear, so the poll runs exactly while the first row
    // is on screen.
    const View accessibility = View(PermissionStatusRow{QStringLiteral("Accessibility"), m->accessibilityEnabled.get(),
                                                        QStringLiteral("Grant"), [m] { m->requestAccessibility(); }})
                                   .onAppear([m] { m->startPolling(); })
                                   .onDisappear([m] { m->stopPolling(); });
    // The two renamed rows pass their original names as role, so their accessibility identifiers
    // stay the same whatever the desktop calls them.
    return VStack(8, HorizontalAlignment::leading(),
                  {accessibility,
                   PermissionStatusRow{permissionRowName(QStringLiteral("Input Monitoring")), m->inputMonitoringEnabled.get(),
                                       QStringLiteral("Grant"), [m] { m->requestInputMonitoring(); },
                                       QStringLiteral("Input Monitoring")},
                   PermissionStatusRow{QStringLiteral("Microphone"), m->microphoneEnabled.get(), m->microphoneActionTitle(),
                                       [m] { m->microphoneAction(); }},
                   PermissionStatusRow{permissionRowName(QStringLiteral("Screen Recording")), m->screenRecordingEnabled.get(),
                                       QStringLiteral("Grant"), [m] { m->requestScreenRecording(); },
                                       QStringLiteral("Screen Recording")}});
}

std::vector<View> GeneralPreferencesPage::sections() const
{
    // The accessibility identifiers are fixed strings, independent of the displayed labels, which
    // for the dock switch vary by desktop.
    PreferencesManager& prefs = services->preferences;
    return {
        FormSection{QStringLiteral("Startup"),
                    {View(Toggle{QStringLiteral("Launch at Login"), bind(prefs.launchAtLogin)})
                         .accessibilityIdentifier(QStringLiteral("launchAtLogin"))}},
        FormSection{QStringLiteral("Appearance"),
                    {View(Toggle{desktopText(QStringLiteral("Show in Dock"), QStringLiteral("Show in Taskbar")), bind(prefs.showInDock)})
                         .accessibilityIdentifier(QStringLiteral("showInDock"))}},
        FormSection{QStringLiteral("Permissions"), {PermissionRows{&services->permissionRows}}},
    };
}

View GeneralPreferencesPage::body() const
{
    // The form is rebuilt from sections() on every body call.
    return Form{sections()};
}

} // namespace lq
