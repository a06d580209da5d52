#pragma once
// A menu item of another application that uses one of this program's global shortcuts. The tap
// takes such a key combination before the application sees it, so the user is told and offered
// an alternative.

#include "app/Shortcut.h"

#include <QString>

#include <optional>
#include <vector>

namespace lq {

struct MenuShortcutConflict {
    /// This program's shortcut that the menu item also uses.
    Shortcut shortcut;
    /// The other application's localized name, "Unknown" when it has none.
    QString appName;
    /// Titles from the top level down to the item, joined by " → ".
    QString menuPath;
    /// The desktop itself keeps the keys (GNOME's own bindings): they stay the desktop's.
    bool heldByDesktop = false;

    friend bool operator==(const MenuShortcutConflict&, const MenuShortcutConflict&) = default;
};

/// A conflict and the one-click replacement offered for it.
struct ShortcutSuggestion {
    MenuShortcutConflict conflict;
    Shortcut alternative;

    friend bool operator==(const ShortcutSuggestion&, const ShortcutSuggestion&) = default;
};

/// Command+1, Command+2, Command+3 or Escape alone: the fixed defaults (not the user's current
/// bindings), whose conflicts are listed but never raise a notice.
bool isFixedDefaultShortcut(const Shortcut& shortcut);

/// The first conflict, in list order, that is not on a fixed default and whose modifiers hold
/// Command but not Control, with Control+Command on the same key (Shift and Option dropped).
std::optional<ShortcutSuggestion> suggestAlternativeShortcut(const std::vector<MenuShortcutConflict>& conflicts);

} // namespace lq
