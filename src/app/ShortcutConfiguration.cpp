#include "app/ShortcutConfiguration.h"

#include "app/KeyNames.h"
#include "platform/DesktopConventions.h"
#include "platform/UserDefaults.h"

#include <QtGlobal>

#include <limits>

namespace lq {

namespace {

/// A stored integer as a 32-bit unsigned value; none when absent, of another type or out of range.
std::optional<std::uint32_t> storedUInt32(const UserDefaults& defaults, const QString& key)
{
    const std::optional<qint64> value = defaults.integerValue(key);
    if (!value || *value < 0 || *value > qint64(std::numeric_limits<std::uint32_t>::max())) return std::nullopt;
    return std::uint32_t(*value);
}

constexpr ShortcutAction kMigratedActions[] = {ShortcutAction::explainSelection, ShortcutAction::transcribeOnly,
                                               ShortcutAction::askAnything};

} // namespace

Shortcut shortcutInEffect(const ShortcutMap& shortcuts, ShortcutAction action)
{
    const auto found = shortcuts.find(action);
    return found != shortcuts.end() ? found->second : defaultShortcut(action);
}

ShortcutConfiguration::ShortcutConfiguration(UserDefaults& defaults) : defaults_(defaults)
{
    migrateShortcutDefaults();
    ShortcutMap initial;
    for (auto a : kAllShortcutActions) initial[a] = loadShortcut(a).value_or(defaultShortcut(a));
    shortcuts.set(std::move(initial));
}

QString ShortcutConfiguration::keyCodeKey(ShortcutAction action)
{
    return QStringLiteral("shortcut_") + rawValue(action) + QStringLiteral("_keyCode");
}

QString ShortcutConfiguration::modifiersKey(ShortcutAction action)
{
    return QStringLiteral("shortcut_") + rawValue(action) + QStringLiteral("_modifiers");
}

std::optional<Shortcut> ShortcutConfiguration::loadShortcut(ShortcutAction action) const
{
    const std::optional<std::uint32_t> keyCode = storedUInt32(defaults_, keyCodeKey(action));
    if (!keyCode) return std::nullopt;
    // A key code without valid modifiers is no saved shortcut: bound as a bare key, the tap would
    // swallow that key in every application.
    const std::optional<std::uint32_t> modifiers = storedUInt32(defaults_, modifiersKey(action));
    if (!modifiers) return std::nullopt;
    return Shortcut{*keyCode, *modifiers};
}

std::optional<ShortcutAction> ShortcutConfiguration::action(const Shortcut& shortcut) const
{
    for (const auto& [a, current] : shortcuts.get())
        if (current == shortcut) return a;
    return std::nullopt;
}

void ShortcutConfiguration::setShortcut(const Shortcut& shortcut, ShortcutAction action)
{
    // One write: a crash can never leave the new key code with the old (or no) modifiers.
    defaults_.setValues({{keyCodeKey(action), qint64(shortcut.keyCode)}, {modifiersKey(action), qint64(shortcut.modifiers)}});
}

void ShortcutConfiguration::removeShortcut(ShortcutAction action)
{
    defaults_.remove(keyCodeKey(action));
    defaults_.remove(modifiersKey(action));
}

QString ShortcutConfiguration::conflictKey(const Shortcut& shortcut, const QString& bundleIdentifier)
{
    return QStringLiteral("%1_%2_%3").arg(shortcut.keyCode).arg(shortcut.modifiers).arg(bundleIdentifier);
}

QStringList ShortcutConfiguration::dismissedConflicts() const
{
    return defaults_.stringArrayValue(kDismissedConflictsKey).value_or(QStringList());
}

void ShortcutConfiguration::dismissConflict(const Shortcut& shortcut, const QString& bundleIdentifier)
{
    const QString key = conflictKey(shortcut, bundleIdentifier);
    QStringList dismissed = dismissedConflicts();
    if (dismissed.contains(key)) return;
    dismissed.append(key);
    defaults_.setStringArray(kDismissedConflictsKey, dismissed);
}

QString ShortcutConfiguration::displayString(const Shortcut& shortcut)
{
    const DesktopConventions& names = DesktopConventions::current();
    QString text;
    if (shortcut.modifiers & Shortcut::kControl) text += names.control;
    if (shortcut.modifiers & Shortcut::kOption) text += names.option;
    if (shortcut.modifiers & Shortcut::kShift) text += names.shift;
    if (shortcut.modifiers & Shortcut::kCommand) text += names.command;
    text += keyDisplayName(shortcut.keyCode).value_or(QStringLiteral("?"));
    return text;
}

void ShortcutConfiguration::migrateShortcutDefaults()
{
    if (defaults_.boolValue(kMigrationKey).value_or(false)) return;

    // Users still on a former default move to the new one.
    for (auto a : kMigratedActions) {
        const std::optional<Shortcut> saved = loadShortcut(a);
        if (saved && saved == formerDefaultShortcut(a)) removeShortcut(a);
    }

    // An unsaved action whose new default another action already holds keeps its former
    // default explicitly, so that two actions never share keys. Reads see earlier writes.
    for (auto a : kMigratedActions) {
        if (loadShortcut(a)) continue;
        bool taken = false;
        for (auto other : kAllShortcutActions)
            if (other != a && loadShortcut(other) == defaultShortcut(a)) taken = true;
        if (taken) setShortcut(*formerDefaultShortcut(a), a);
    }

    defaults_.setBool(kMigrationKey, true);
}

} // namespace lq
