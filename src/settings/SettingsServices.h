#pragma once
// What the settings pages read and write: the shared objects of the application core and the
// session, the update service, the version, and a few actions. The pages store nothing
// themselves; every change goes to one of these objects, which persists and applies it.
// Everything here outlives the settings window. Main thread only.

#include "appviews/ShortcutRecorderView.h"
#include "base/Observable.h"
#include "platform/Availability.h"
#include "settings/AppVersion.h"

#include <QString>

#include <functional>
#include <optional>

namespace lq {

class PermissionRowsModel;
class PreferencesManager;
class ShortcutConfiguration;
class ShortcutConflictStore;
class UpdateService;

namespace ui {
class ViewHost;
}

struct SettingsServices {
    PreferencesManager& preferences;
    ShortcutConfiguration& shortcuts;
    ShortcutConflictStore& conflicts;
    PermissionRowsModel& permissionRows;
    /// The device session's readiness and its no-keyring notice.
    Observable<bool>& sessionReady;
    Observable<std::optional<QString>>& keychainNotice;
    UpdateService& updates;
    AppVersionProvider version = AppVersion::compiledIn;
    /// Asks the application to terminate (the quit button).
    std::function<void()> quit;
    /// The recorders' key translation (the platform's key codes).
    ViewKeyTranslator translateKey;
    /// The platform's editing modifier, whose shortcuts the recorders refuse.
    std::uint64_t editingModifier = EventFlags::maskCommand;
    /// Missing where the desktop gives programs no global shortcuts: the page then says what the
    /// user can bind in the desktop's own keyboard settings.
    Availability globalShortcuts = Availability::here();
    /// What holds the global shortcuts on this desktop, shown under them; may be empty.
    QString shortcutsNote = {};
    /// Asks the user again to unlock the keyring the session waits for (the Account page's button).
    std::function<void()> unlockKeyring = {};
    /// Whether the backend has answered the session's registration, and why it has not; absent:
    /// a ready session counts as active.
    Observable<bool>* sessionRegistered = nullptr;
    Observable<std::optional<QString>>* sessionError = nullptr;
};

/// Makes `host` evaluate again whenever anything the pages show changes.
void observeSettingsModels(ui::ViewHost& host, SettingsServices& services);

} // namespace lq
