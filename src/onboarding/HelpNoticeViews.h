#pragma once
// The views of the welcome and visibility notices: each card lists the three shortcuts and a tip
// above a "Got it" button, on the notice surface, inside a transparent margin that closes the
// notice when pressed.

#include "app/ShortcutAction.h"
#include "app/Shortcut.h"
#include "ui/View.h"

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>

namespace lq {

/// The shortcut texts a card shows, read when the card is built.
struct NoticeShortcuts {
    QString ask;
    QString explain;
    QString transcribe;

    /// Each action's configured shortcut, or its default (⌘1, ⌘2, ⌘3) when it has none.
    static NoticeShortcuts read(const ShortcutsInEffect& shortcuts);
};

/// The card's button, as wide as the card: the design system's primary style with the legacy
/// material, else the prominent glass style tinted with the accent.
struct NoticePrimaryCTA {
    QString title;
    std::function<void()> action;
    ui::View body(ui::ViewContext& ctx) const;
};

struct WelcomeHelpView {
    NoticeShortcuts shortcuts;
    std::function<void()> onDismiss;
    /// The desktop gives programs no global shortcuts: the card names the commands to bind in its
    /// keyboard settings instead of keys that would do nothing.
    bool triggerCommands = false;
    ui::View body(ui::ViewContext& ctx) const;
};

struct VisibilityHelpView {
    NoticeShortcuts shortcuts;
    std::function<void()> onDismiss;
    ui::View body(ui::ViewContext& ctx) const;
};

/// The card's surface (rounded, shadowed; with the legacy material an idle rim over it) and the
/// transparent margins around it, the card at the top.
struct NoticeSurfaceModifier {
    ui::View body(const ui::View& content, ui::ViewContext& ctx) const;
};

/// The whole window's content: the card inside its margins, over the margin catcher, a view that
/// takes every press outside the card so that it never drags the window.
struct NoticeHostingView {
    static constexpr double sideMargin = 40;
    static constexpr double topMargin = 40;
    static constexpr double bottomMargin = 64;
    static constexpr double cornerRadius = 22;

    ui::View card;
    ui::View body(ui::ViewContext& ctx) const;

    /// The card's rectangle in a view of `bounds`: inset 40 left, right and top and 64 at the
    /// bottom; y counts from the top in a flipped view, from the bottom otherwise.
    static QRectF cardRect(QSizeF bounds, bool flipped);
};

} // namespace lq
