#pragma once
// The General page: launch at login and the Dock icon (switches bound to the settings store),
// and the four permission rows, polled once a second while they are on screen.

#include "base/Lifetime.h"
#include "base/Observable.h"
#include "base/Scheduler.h"
#include "ui/View.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace lq {

class Permissions;
class PermissionManager;
struct SettingsServices;

/// The permission rows' state: the four grants, re-read at once and then every second while the
/// rows are on screen (startPolling on appearing, stopPolling on disappearing), never stored.
/// The reads never prompt. Main thread only.
class PermissionRowsModel {
public:
    static constexpr Duration kPollInterval{1.0};

    /// Reads the four grants once. All must outlive the model.
    PermissionRowsModel(PermissionManager& manager, Permissions& permissions, Scheduler& scheduler);
    PermissionRowsModel(const PermissionRowsModel&) = delete;
    PermissionRowsModel& operator=(const PermissionRowsModel&) = delete;

    Observable<bool> accessibilityEnabled;
    Observable<bool> inputMonitoringEnabled;
    Observable<bool> microphoneEnabled;
    Observable<bool> screenRecordingEnabled;

    void refresh();
    /// Refreshes now; starts the one-second poll unless it runs.
    void startPolling();
    void stopPolling();
    bool isPolling() const { return pollTimer_.has_value(); }

    /// "Grant" while the microphone was never asked about, "Open Settings…" otherwise.
    QString microphoneActionTitle() const;
    /// Asks when never decided (the answer, from any thread, is stored on the main thread);
    /// otherwise opens the Microphone pane.
    void microphoneAction();
    void requestAccessibility();
    void requestInputMonitoring();
    void requestScreenRecording();

private:
    PermissionManager& manager_;
    Permissions& permissions_;
    Scheduler& scheduler_;
    std::optional<ScopedTimer> pollTimer_;
    Lifetime lifetime_;
};

/// A permission row's name on this desktop: on Linux, "Keyboard Shortcuts" for Input Monitoring
/// and "Window Pictures" for Screen Recording; the others keep their names.
QString permissionRowName(const QString& macName);

/// The four rows; the first one starts the poll when it appears and stops it when it goes.
struct PermissionRows {
    PermissionRowsModel* model;
    ui::View body() const;
};

struct GeneralPreferencesPage {
    const SettingsServices* services;
    /// The form's sections: "Startup", "Appearance", "Permissions".
    std::vector<ui::View> sections() const;
    ui::View body() const;
};

} // namespace lq
