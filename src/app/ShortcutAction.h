#pragma once
// The four global actions a shortcut can trigger, with their current and former defaults.

#include "app/Shortcut.h"

#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace lq {

enum class ShortcutAction { explainSelection, transcribeOnly, askAnything, cancelTranscription };

/// Every action, in case order.
inline constexpr std::array<ShortcutAction, 4> kAllShortcutActions = {
    ShortcutAction::explainSelection, ShortcutAction::transcribeOnly, ShortcutAction::askAnything,
    ShortcutAction::cancelTranscription};

/// "explainSelection", "transcribeOnly", "askAnything", "cancelTranscription".
QString rawValue(ShortcutAction action);
/// The action with this raw value; none for any other string.
std::optional<ShortcutAction> shortcutActionFromRaw(const QString& raw);

/// Command+2, Command+3, Command+1, Escape alone.
Shortcut defaultShortcut(ShortcutAction action);

/// How flows and notices read the shortcut in effect for an action: the composition root hands
/// them the configuration's.
using ShortcutsInEffect = std::function<Shortcut(ShortcutAction)>;
/// `shortcuts(action)`; the action's default when none are handed over (previews, tests).
Shortcut shortcutInEffect(const ShortcutsInEffect& shortcuts, ShortcutAction action);
/// The Control+Command defaults of earlier versions (only the one-time migration uses them);
/// none for the cancel action.
std::optional<Shortcut> formerDefaultShortcut(ShortcutAction action);

} // namespace lq
