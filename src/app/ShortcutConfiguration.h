#pragma once
// The store of the four global shortcuts, kept in the user defaults. Every part that shows,
// matches or changes a shortcut reads the application delegate's one store. Main thread only.
//
// `shortcuts` is published but not persisted on change: a caller that rebinds an action assigns
// the new dictionary and then calls setShortcut to store it.

#include "app/Shortcut.h"
#include "app/ShortcutAction.h"
#include "base/Observable.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>

namespace lq {

class UserDefaults;

using ShortcutMap = std::map<ShortcutAction, Shortcut>;

/// The action's entry in `shortcuts`, else its default: the shortcut that triggers it.
Shortcut shortcutInEffect(const ShortcutMap& shortcuts, ShortcutAction action);

class ShortcutConfiguration {
public:
    static inline const QString kMigrationKey = QStringLiteral("migratedShortcutDefaults_117");
    static inline const QString kDismissedConflictsKey = QStringLiteral("dismissedShortcutConflicts");

    /// Migrates the stored shortcuts once, then loads each action's saved shortcut or its
    /// default. `defaults` must outlive the store.
    explicit ShortcutConfiguration(UserDefaults& defaults);
    ShortcutConfiguration(const ShortcutConfiguration&) = delete;
    ShortcutConfiguration& operator=(const ShortcutConfiguration&) = delete;

    /// The current shortcut of each action; all four after construction.
    Observable<ShortcutMap> shortcuts;

    UserDefaults& userDefaults() const { return defaults_; }

    /// The action's current shortcut, else its default.
    Shortcut shortcutInEffect(ShortcutAction action) const { return lq::shortcutInEffect(shortcuts(), action); }

    /// "shortcut_<raw value>_keyCode" and "shortcut_<raw value>_modifiers".
    static QString keyCodeKey(ShortcutAction action);
    static QString modifiersKey(ShortcutAction action);

    /// The action's saved shortcut; none when no integer key code in range is stored.
    std::optional<Shortcut> loadShortcut(ShortcutAction action) const;
    /// The action whose current shortcut equals `shortcut` (the first in case order).
    std::optional<ShortcutAction> action(const Shortcut& shortcut) const;
    /// Stores `shortcut` as the action's saved shortcut; does not change `shortcuts`.
    void setShortcut(const Shortcut& shortcut, ShortcutAction action);

    /// Remembers that the user keeps `shortcut` although the application `bundleIdentifier`
    /// uses it in a menu; stored once however often it is dismissed.
    void dismissConflict(const Shortcut& shortcut, const QString& bundleIdentifier);
    /// The dismissed conflicts, each as conflictKey() wrote it.
    QStringList dismissedConflicts() const;
    /// Key code, "_", modifiers, "_", bundle identifier (decimal, no padding): "19_256_com.x.y".
    static QString conflictKey(const Shortcut& shortcut, const QString& bundleIdentifier);

    /// The modifiers in the order Control, Option, Shift, Command, then the key's name or "?", as
    /// the desktop writes them ("⌘2", "⌥Space" on macOS; "Super+2", "Alt+Space" on Linux).
    static QString displayString(const Shortcut& shortcut);

private:
    /// Moves users off the former Control+Command defaults; runs once per user.
    void migrateShortcutDefaults();
    void removeShortcut(ShortcutAction action);

    UserDefaults& defaults_;
};

} // namespace lq
