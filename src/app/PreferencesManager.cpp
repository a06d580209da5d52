/*
 * Keeps the application's preferences as observable fields, mirrored into the user defaults and
 * into a snapshot guarded by a lock. The constructor loads the stored values first: launch at
 * login, then the rest, with a one-time migration of the legacy model key. Only then does it
 * subscribe handlers, so that later changes persist, patch the snapshot and, for launch at login
 * and the Dock, trigger work posted to the main thread. Login-item requests go through
 * onSetLoginItemEnabled. Their answers reconcile launchAtLogin through
 * syncLaunchAtLoginFromSystem, whose flag stops the reconciling assignment from sending a request
 * of its own.
 */
#include "app/PreferencesManager.h"

#include "app/AIModel.h"
#include "app/DockIconService.h"
#include "base/Main.h"
#include "platform/UserDefaults.h"

#include <QtGlobal>

namespace lq {

PreferencesManager::PreferencesManager(UserDefaults& defaults, DockIconService& dock,
                                       std::function<bool()> isInstalled)
    : defaults_(defaults), dock_(dock), isInstalled_(std::move(isInstalled))
{
    // Initial values are set before the change handlers exist, so loading writes nothing but
    // the first-run launch-at-login value and the migration's keys.
    loadLaunchAtLogin();
    loadOtherSettings();
    observeChanges();
}

PreferencesManager::~PreferencesManager() = default;

bool PreferencesManager::runsInstalled() const
{
    // Without an isInstalled callback the copy counts as not installed.
    return isInstalled_ && isInstalled_();
}

void PreferencesManager::loadLaunchAtLogin()
{
    // A stored value wins, even false, and later runs never ask the login-item service at load.
    if (const std::optional<bool> stored = defaults_.boolValue(kLaunchAtLoginKey)) {
        launchAtLogin.set(*stored);
        return;
    }
    // First run: an installed copy starts at login; any other copy waits until it is installed.
    if (runsInstalled()) {
        // Storing true before the answer arrives means a refusal shows up later as sync(false),
        // which stores false.
        launchAtLogin.set(true);
        defaults_.setBool(kLaunchAtLoginKey, true);
        requestLoginItemAndFollowAnswer();
    } else {
        launchAtLogin.set(false);
        // The flag is not stored, so every launch of a copy that is not installed and has no
        // stored key sets it again.
        isPendingNewInstallSetup_ = true;
    }
}

void PreferencesManager::loadOtherSettings()
{
    // Only later changes reach dock_, because the handler is not subscribed yet during loading.
    showInDock.set(defaults_.boolValue(kShowInDockKey).value_or(false));

    const auto storedMode = defaults_.stringValue(kScreenContextModeKey);
    // A missing value and an unknown stored string both fall back to full.
    screenContextMode.set(storedMode ? screenContextModeFromRaw(*storedMode).value_or(ScreenContextMode::full)
                                     : ScreenContextMode::full);
    screenContextExcludedBundleIDs.set(defaults_.stringArrayValue(kExcludedBundleIDsKey).value_or(QStringList()));

    // The migration runs before the model reads, so the keys it writes are picked up just below.
    migrateModelSelection();

    // A stored id is used only when AIModel knows it for that kind of request; an absent or
    // unknown id gives the fallback.
    auto knownModel = [this](const QString& key, AIModel::Preference preference, const QString& fallback) {
        const std::optional<QString> stored = defaults_.stringValue(key);
        return stored && AIModel::isKnownModel(*stored, preference) ? *stored : fallback;
    };
    explainerModel.set(knownModel(kExplainerModelKey, AIModel::Preference::explainer, AIModel::kDefaultLanguageModelId));
    askAnythingModel.set(
        knownModel(kAskAnythingModelKey, AIModel::Preference::askAnything, AIModel::kDefaultLanguageModelId));
    transcribeModel.set(knownModel(kTranscribeModelKey, AIModel::Preference::transcribe, AIModel::kDefaultVoiceModelId));

    // The snapshot starts equal to the loaded fields; after this, the observers patch it one field
    // at a time.
    std::lock_guard lock(snapshotMutex_);
    snapshot_.screenContextMode = screenContextMode.get();
    snapshot_.screenContextExcludedBundleIDs = screenContextExcludedBundleIDs.get();
    snapshot_.explainerModel = explainerModel.get();
    snapshot_.askAnythingModel = askAnythingModel.get();
    snapshot_.transcribeModel = transcribeModel.get();
}

void PreferencesManager::migrateModelSelection()
{
    // The flag is written even when no legacy value exists, so a legacy key that appears later is
    // never read.
    if (defaults_.boolValue(kMigrationKey).value_or(false)) return;
    const std::optional<QString> legacy = defaults_.stringValue(kLegacyModelKey);
    // The legacy choice is checked against the explainer preference and copied to explainer and
    // ask-anything only; transcription keeps its own default.
    if (legacy && AIModel::isKnownModel(*legacy, AIModel::Preference::explainer)) {
        defaults_.setString(kExplainerModelKey, *legacy);
        defaults_.setString(kAskAnythingModelKey, *legacy);
    }
    defaults_.setBool(kMigrationKey, true);
}

void PreferencesManager::observeChanges()
{
    // Each remaining handler stores the new value under its key, then patches the matching
    // snapshot field under the lock.
    subscriptions_.push_back(launchAtLogin.observe([this](bool value) { launchAtLoginChanged(value); }));
    subscriptions_.push_back(showInDock.observe([this](bool value) { showInDockChanged(value); }));
    subscriptions_.push_back(screenContextMode.observe([this](ScreenContextMode mode) {
        defaults_.setString(kScreenContextModeKey, rawValue(mode));
        updateSnapshot([mode](PreferencesSnapshot& s) { s.screenContextMode = mode; });
    }));
    subscriptions_.push_back(screenContextExcludedBundleIDs.observe([this](const QStringList& ids) {
        defaults_.setStringArray(kExcludedBundleIDsKey, ids);
        // updateSnapshot runs the change before returning, so capturing the argument by reference
        // is enough.
        updateSnapshot([&ids](PreferencesSnapshot& s) { s.screenContextExcludedBundleIDs = ids; });
    }));
    subscriptions_.push_back(explainerModel.observe([this](const QString& id) {
        defaults_.setString(kExplainerModelKey, id);
        updateSnapshot([&id](PreferencesSnapshot& s) { s.explainerModel = id; });
    }));
    subscriptions_.push_back(askAnythingModel.observe([this](const QString& id) {
        defaults_.setString(kAskAnythingModelKey, id);
        updateSnapshot([&id](PreferencesSnapshot& s) { s.askAnythingModel = id; });
    }));
    subscriptions_.push_back(transcribeModel.observe([this](const QString& id) {
        defaults_.setString(kTranscribeModelKey, id);
        updateSnapshot([&id](PreferencesSnapshot& s) { s.transcribeModel = id; });
    }));
}

void PreferencesManager::launchAtLoginChanged(bool value)
{
    // The value is stored before the sync check, so a value restored by
    // syncLaunchAtLoginFromSystem is persisted too.
    defaults_.setBool(kLaunchAtLoginKey, value);
    // During a sync the value already reflects the system, so no request goes out.
    if (isSyncingLaunchAtLogin_) return;
    const bool previous = !value; // the observer runs only on a real change
    // Example: the user turns the setting on and the service refuses, so sync(false) sets false,
    // the handler stores false, and no second request is sent.
    requestLoginItem(value, [previous](PreferencesManager& self, bool succeeded) {
        // A refused change puts the old value back, without asking the service again.
        if (!succeeded) self.syncLaunchAtLoginFromSystem(previous);
    });
}

void PreferencesManager::showInDockChanged(bool value)
{
    defaults_.setBool(kShowInDockKey, value);
    // Applying the Dock preference is posted and is skipped if the manager is destroyed before the
    // work runs.
    Main::post([weak = lifetime_.watch(), this, value] {
        if (!weak.isAlive()) return;
        dock_.setUserPrefersDock(value);
    });
}

void PreferencesManager::updateSnapshot(const std::function<void(PreferencesSnapshot&)>& change)
{
    // Changes and snapshot() readers on worker threads are serialized by the same mutex.
    std::lock_guard lock(snapshotMutex_);
    change(snapshot_);
}

PreferencesSnapshot PreferencesManager::snapshot() const
{
    std::lock_guard lock(snapshotMutex_);
    return snapshot_;
}

void PreferencesManager::syncLaunchAtLoginFromSystem(bool value)
{
    // An equal value changes nothing and stores nothing.
    if (value == launchAtLogin.get()) return;
    // The flag is set only around the assignment, so the change handler stores the value but skips
    // its request.
    isSyncingLaunchAtLogin_ = true;
    launchAtLogin.set(value);
    isSyncingLaunchAtLogin_ = false;
}

void PreferencesManager::completePendingNewInstallSetup()
{
    // The pending flag stays set while the copy is still not installed, so a later call can finish
    // the setup.
    if (!isPendingNewInstallSetup_ || !runsInstalled()) return;
    isPendingNewInstallSetup_ = false;
    launchAtLogin.set(true); // when it was off, its change handler asks for the login item
    // Storing explicitly covers the case where launchAtLogin was already true and its handler did
    // not run.
    defaults_.setBool(kLaunchAtLoginKey, true);
    requestLoginItemAndFollowAnswer();
}

void PreferencesManager::requestLoginItem(bool enabled, std::function<void(PreferencesManager&, bool)> then)
{
    // Posting lets the composition root assign onSetLoginItemEnabled after construction. If the
    // store is gone or the callback is unset, `then` never runs and the setting stays as it is.
    Main::post([weak = lifetime_.watch(), this, enabled, then = std::move(then)] {
        if (!weak.isAlive() || !onSetLoginItemEnabled) return;
        const bool succeeded = onSetLoginItemEnabled(enabled);
        if (!!weak.isAlive()) then(*this, succeeded);
    });
}

void PreferencesManager::requestLoginItemAndFollowAnswer()
{
    // If the service succeeds, the value stays true. If it fails, sync sets false and stores it
    // without asking the service again.
    requestLoginItem(true, [](PreferencesManager& self, bool succeeded) {
        self.syncLaunchAtLoginFromSystem(succeeded);
    });
}

} // namespace lq
