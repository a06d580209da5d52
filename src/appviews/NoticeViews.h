#pragma once
// The two shortcut notices: the conflict notice (another application's menus use one of the
// program's shortcuts; keep it, change it, or take the suggested alternative) and the dominance
// toast (an action was rebound). Both stand directly on a transparent panel: neither draws a
// background of its own.

#include "app/MenuShortcutConflict.h"
#include "ui/View.h"

#include <functional>
#include <optional>
#include <vector>

namespace lq {

/// The ghost-styled "xmark" button that closes a notice.
struct NoticeCloseButton {
    std::function<void()> action;
    ui::View body(ui::ViewContext& ctx) const;
};

struct ConflictNotificationView {
    std::vector<MenuShortcutConflict> conflicts;
    std::function<void()> onKeepLumenquill;
    std::function<void()> onChangeShortcut;
    /// None hides the suggestion button.
    std::optional<Shortcut> suggestedAlternative;
    std::function<void()> onApplySuggestion;
    std::function<void()> onDismiss;

    /// "Lumenquill stays dominant while open. <first app> won't receive this shortcut unless you
    /// change Lumenquill's binding."
    static QString explanation(const std::vector<MenuShortcutConflict>& conflicts);

    ui::View body(ui::ViewContext& ctx) const;
};

struct ShortcutDominanceToastView {
    QString actionName;
    Shortcut shortcut;
    std::function<void()> onDismiss;

    ui::View body(ui::ViewContext& ctx) const;
};

} // namespace lq
