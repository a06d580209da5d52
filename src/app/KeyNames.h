#pragma once
// Names of the keys a shortcut can show: letters, main-row digits, editing and navigation keys,
// F1 to F12 (58 in all), by macOS virtual key code.

#include <QString>

#include <cstdint>
#include <optional>

namespace lq {

/// The key's name ("A", "2", "⎋", "Space", "F5"); none for a key code without one.
std::optional<QString> keyName(std::uint32_t keyCode);

/// The key's name as the desktop writes it: the name above, with the editing keys spelled out
/// where the desktop does so ("Enter", "Tab", "Esc", "Backspace", "Delete").
std::optional<QString> keyDisplayName(std::uint32_t keyCode);

} // namespace lq
