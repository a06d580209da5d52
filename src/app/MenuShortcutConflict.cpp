/*
 * Two helpers over shortcuts and conflict lists. One recognises the fixed defaults: Escape alone
 * and Command+1 to Command+3. The other walks the conflicts in order and offers Control+Command on
 * the first eligible key.
 */
#include "app/MenuShortcutConflict.h"

#include "platform/VirtualKeys.h"

namespace lq {

bool isFixedDefaultShortcut(const Shortcut& shortcut)
{
    if (shortcut.keyCode == VirtualKey::escape && shortcut.modifiers == 0) return true;
    const bool digitKey = shortcut.keyCode == VirtualKey::digit1 || shortcut.keyCode == VirtualKey::digit2 || shortcut.keyCode == VirtualKey::digit3;
    return digitKey && shortcut.modifiers == Shortcut::kCommand;
}

std::optional<ShortcutSuggestion> suggestAlternativeShortcut(const std::vector<MenuShortcutConflict>& conflicts)
{
    for (const MenuShortcutConflict& conflict : conflicts) {
        const Shortcut& s = conflict.shortcut;
        if (isFixedDefaultShortcut(s)) continue;
        // Example: Shift+Command+K gives Control+Command+K; a shortcut without Command, or one
        // already holding Control, is skipped.
        if (!(s.modifiers & Shortcut::kCommand) || (s.modifiers & Shortcut::kControl)) continue;
        return ShortcutSuggestion{conflict, Shortcut{s.keyCode, Shortcut::kControl | Shortcut::kCommand}};
    }
    return std::nullopt;
}

} // namespace lq
