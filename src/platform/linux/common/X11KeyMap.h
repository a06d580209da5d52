#pragma once
// The one table between the platform's keys (macOS virtual key codes and event flags) and X11's
// (keysyms and modifier masks). Command is the Super key; Linux applications copy, paste, cut,
// undo and select all with Control, which editingModifier names for everyone who sends or
// recognises those keys.

#include "platform/KeyboardEvents.h"

#include <cstdint>
#include <optional>

namespace lq::x11keys {

/// The X keysym of a virtual key code; none for keys without one here.
std::optional<unsigned long> keysymFor(std::uint16_t keyCode);
/// The virtual key code of an X keysym (either case for letters); none when unmapped.
std::optional<std::uint16_t> keyCodeFor(unsigned long keysym);

/// The X modifier mask of global-shortcut flags (Command as Super).
unsigned grabModifiers(std::uint64_t flags);
/// The event flags of an X modifier state (Super as Command, Lock as Caps Lock).
std::uint64_t flagsFor(unsigned state);

/// The modifier of the editing keys on X11.
inline constexpr std::uint64_t editingModifier = EventFlags::maskControl;

/// The modifier keys a synthetic event with these flags holds down, as keysyms, at most four
/// (Command as Super).
struct SyntheticModifiers {
    unsigned long keysyms[4] = {};
    int count = 0;
};
SyntheticModifiers syntheticModifiers(std::uint64_t flags);

} // namespace lq::x11keys
