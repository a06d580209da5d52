#pragma once
// The settings store: launch at login, the Dock icon, how much of other windows a capture may
// read, and the model per kind of request. Each published field is written to the user defaults
// when it really changes (assigning the current value writes nothing) and applied at once.
//
// Fields are read, written and observed on the main thread. Worker threads (context assembly,
// request building) read snapshot() instead, a copy kept under a lock and updated on every change.

#include "app/PreferencesSnapshot.h"
#include "app/ScreenContextMode.h"
#include "base/Lifetime.h"
#include "base/Observable.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace lq {

class DockIconService;
class UserDefaults;

class PreferencesManager {
public:
    static inline const QString kLaunchAtLoginKey = QStringLiteral("launchAtLogin");
    static inline const QString kShowInDockKey = QStringLiteral("showInDock");
    static inline const QString kScreenContextModeKey = QStringLiteral("screenContextMode");
    static inline const QString kExcludedBundleIDsKey = QStringLiteral("screenContextExcludedBundleIDs");
    static inline const QString kExplainerModelKey = QStringLiteral("selectedModel_explainer");
    static inline const QString kAskAnythingModelKey = QStringLiteral("selectedModel_askAnything");
    static inline const QString kTranscribeModelKey = QStringLiteral("selectedModel_transcribe");
    static inline const QString kMigrationKey = QStringLiteral("preferencesManager_migrated_v1");
    /// The single model choice of earlier versions: read by the migration, never written.
    static inline const QString kLegacyModelKey = QStringLiteral("selectedModel");

    /// Loads the settings (on the main thread). `isInstalled` answers whether the program runs
    /// installed (isInstalledProgram). `defaults` and `dock` must outlive the store.
    PreferencesManager(UserDefaults& defaults, DockIconService& dock, std::function<bool()> isInstalled);
    ~PreferencesManager();
    PreferencesManager(const PreferencesManager&) = delete;
    PreferencesManager& operator=(const PreferencesManager&) = delete;

    /// Asks the login-item service to enable (true) or disable (false) the login item; answers
    /// whether the item ended up as asked. Called on the main thread, from posted work only, so
    /// the composition root may set it right after construction.
    std::function<bool(bool enabled)> onSetLoginItemEnabled;

    Observable<bool> launchAtLogin;
    Observable<bool> showInDock;
    Observable<ScreenContextMode> screenContextMode;
    Observable<QStringList> screenContextExcludedBundleIDs;
    Observable<QString> explainerModel;
    Observable<QString> askAnythingModel;
    Observable<QString> transcribeModel;

    /// True only while syncLaunchAtLoginFromSystem assigns launchAtLogin.
    bool isSyncingLaunchAtLogin() const { return isSyncingLaunchAtLogin_; }
    /// A first run of a copy that is not installed (isInstalledProgram) deferred launch at login
    /// until the application runs from there. Never stored.
    bool isPendingNewInstallSetup() const { return isPendingNewInstallSetup_; }

    /// Makes launchAtLogin equal to `value` (stored) without asking the login-item service.
    void syncLaunchAtLoginFromSystem(bool value);
    /// Turns launch at login on for a new installation once it runs from an installed location;
    /// nothing otherwise.
    void completePendingNewInstallSetup();

    /// A copy of the capture policy and model choices; callable from any thread.
    PreferencesSnapshot snapshot() const;

    UserDefaults& userDefaults() const { return defaults_; }

private:
    void loadLaunchAtLogin();
    void loadOtherSettings();
    void migrateModelSelection();
    void observeChanges();
    bool runsInstalled() const;

    void launchAtLoginChanged(bool value);
    void showInDockChanged(bool value);
    void updateSnapshot(const std::function<void(PreferencesSnapshot&)>& change);

    /// Posts a request to the login-item service; `then` gets its answer on the main thread,
    /// unless the store is gone by then.
    void requestLoginItem(bool enabled, std::function<void(PreferencesManager&, bool succeeded)> then);
    /// A request whose answer decides the setting: the setting reads on only when the login
    /// item really is enabled.
    void requestLoginItemAndFollowAnswer();

    UserDefaults& defaults_;
    DockIconService& dock_;
    std::function<bool()> isInstalled_;
    bool isSyncingLaunchAtLogin_ = false;
    bool isPendingNewInstallSetup_ = false;

    mutable std::mutex snapshotMutex_;
    PreferencesSnapshot snapshot_;

    std::vector<Subscription> subscriptions_;
    /// Posted work holds a weak reference and does nothing once the store is gone.
    Lifetime lifetime_;
};

} // namespace lq
