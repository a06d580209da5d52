#pragma once
// The control that changes one global shortcut: a field showing the shortcut that turns into
// "Press shortcut…" when clicked and records the next key press with Command or Control, and a
// button that puts the default back. Escape cancels; Command+H/Q/W/Tab and the platform's
// editing shortcuts (Command+C/V/X/Z/A, Control on Linux) are refused, and the refusal is said
// beside the field until the next recording.
// While idle the field takes no keys: they go on to the window.

#include "app/Shortcut.h"
#include "platform/KeyboardEvents.h"
#include "ui/Binding.h"
#include "ui/Events.h"
#include "ui/View.h"

#include <functional>
#include <optional>

namespace lq {

/// The view layer's key as the platform's key-down (key code and event flags); none for a key
/// without a position (a modifier pressed alone).
using ViewKeyTranslator = std::function<std::optional<KeyEvent>(const ui::KeyEvent&)>;

struct ShortcutRecorderView {
    ui::Binding<Shortcut> shortcut;
    Shortcut defaultShortcut;
    ViewKeyTranslator translateKey;
    /// The platform's editing modifier (event flags, KeyboardEvents::editingModifier).
    std::uint64_t editingModifier = EventFlags::maskCommand;

    ui::View body(ui::ViewContext& ctx) const;
};

} // namespace lq
