#pragma once
// The Shortcuts page: a recorder for each of the three main shortcuts (the cancel shortcut is
// fixed) and the menu conflicts found when the window was last opened.
//
// A recorded (or reset) shortcut that another row already uses is not written: one press would
// otherwise start two features, or one of them silently. The row keeps its shortcut and says
// "Already used by <that row>" until the next shortcut is recorded. Duplicates already stored
// (from an earlier version) are shown as they are.

#include "app/Shortcut.h"
#include "app/ShortcutAction.h"
#include "ui/View.h"

#include <QString>

#include <optional>
#include <vector>

namespace lq {

class ShortcutConfiguration;
struct MenuShortcutConflict;
struct SettingsServices;

struct ShortcutsPreferencesPage {
    const SettingsServices* services;

    /// The rows in order: askAnything, explainSelection, transcribeOnly.
    static const std::vector<ShortcutAction>& rowActions();
    /// "Ask Anything", "Explain Selection", "Transcribe Voice".
    static QString rowLabel(ShortcutAction action);
    /// The row (other than `action`'s) whose current shortcut is `shortcut`.
    static std::optional<ShortcutAction> rowUsing(const ShortcutConfiguration& config, const Shortcut& shortcut,
                                                  ShortcutAction action);
    /// Publishes the action's new shortcut (which makes it live), then stores it.
    static void setShortcut(ShortcutConfiguration& config, ShortcutAction action, const Shortcut& shortcut);
    /// "⌘2 also used by Notes — Lumenquill wins while running".
    static QString conflictText(const MenuShortcutConflict& conflict);

    std::vector<ui::View> sections(ui::ViewContext& ctx) const;
    ui::View body(ui::ViewContext& ctx) const;
};

} // namespace lq
