#include "app/MenuShortcutConflict.h"

namespace lq {

namespace {
constexpr std::uint32_t kKey1 = 18, kKey2 = 19, kKey3 = 20, kEscape = 53;
} // namespace

bool isFixedDefaultShortcut(const Shortcut& shortcut)
{
    if (shortcut.keyCode == kEscape && shortcut.modifiers == 0) return true;
    const bool digitKey = shortcut.keyCode == kKey1 || shortcut.keyCode == kKey2 || shortcut.keyCode == kKey3;
    return digitKey && shortcut.modifiers == Shortcut::kCommand;
}

std::optional<ShortcutSuggestion> suggestAlternativeShortcut(const std::vector<MenuShortcutConflict>& conflicts)
{
    for (const MenuShortcutConflict& conflict : conflicts) {
        const Shortcut& s = conflict.shortcut;
        if (isFixedDefaultShortcut(s)) continue;
        if (!(s.modifiers & Shortcut::kCommand) || (s.modifiers & Shortcut::kControl)) continue;
        return ShortcutSuggestion{conflict, Shortcut{s.keyCode, Shortcut::kControl | Shortcut::kCommand}};
    }
    return std::nullopt;
}

} // namespace lq
