#pragma once
// The view layer's keys (Qt key codes and modifiers, as a window receives them on X11) as the
// platform's key presses: macOS virtual key codes at US-ANSI positions and event flags, through
// the one X11 key table. Shifted symbols name their key ("!" is the 1 key, code 18); Super is
// Command, as in the global grabs, and Control stays Control.

#include "platform/KeyboardEvents.h"

#include <Qt>

#include <functional>
#include <optional>

namespace lq {
class FloatingPanels;
namespace ui {
struct KeyEvent;
}
} // namespace lq

namespace lq::x11keys {

/// The key-down of a view key; none for keys without a position in the table.
std::optional<KeyEvent> keyEventForViewKey(int qtKey, Qt::KeyboardModifiers modifiers);
/// The same for a key as a view host receives it.
std::optional<KeyEvent> keyEventForView(const ui::KeyEvent& key);

/// The key monitor of one of our view windows: its keys go through the application's local key
/// monitors (the floating panels' chain) first; true when one of them swallowed the key.
std::function<bool(const ui::KeyEvent&)> localKeyMonitor(FloatingPanels& panels);

} // namespace lq::x11keys
