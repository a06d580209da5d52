#pragma once
// A capsule of three symbol buttons over the card's top trailing corner: copy the answer, pin or
// unpin the panel's position, dismiss the panel. Transparent until the pointer is over the card.
// A click on copy swaps the copy symbol for a check mark for 1.5 s, but only when the copy
// actually handed text to the pasteboard (a loading or error card has nothing to copy).
//
// The 1.5 s reset runs on the scheduler of DSSchedulerKey, which the host installs.

#include "ui/Color.h"
#include "ui/View.h"

#include <QString>

#include <functional>
#include <optional>

namespace lq {

struct HoverControls {
    bool isPanelHovered = false;
    bool isPinned = false;
    /// Copies the card's text; reports whether text was handed to the pasteboard.
    std::function<bool()> onCopy;
    std::function<void()> onTogglePin;
    std::function<void()> onClose;

    static constexpr double copiedSeconds = 1.5;
    static constexpr double buttonSize = 24;

    /// The pin button's symbol, tooltip and tint for the pinned state.
    struct PinLook {
        QString symbol;
        QString help;
        std::optional<ui::Color> tint;
    };
    static PinLook pinLook(bool isPinned);

    ui::View body(ui::ViewContext& ctx) const;
};

/// One button of the capsule: a 24-point symbol, brighter while hovered unless tinted.
struct HoverControlButton {
    QString symbol;
    std::optional<QString> alternateSymbol;
    bool showsAlternate = false;
    /// Tooltip and accessibility label, verbatim.
    QString help;
    std::optional<ui::Color> tint;
    std::function<void()> action;

    ui::View body(ui::ViewContext& ctx) const;
};

} // namespace lq
