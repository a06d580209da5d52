#pragma once
// What the shortcut recorder makes of a key press, apart from its view: which presses record a
// shortcut (their Carbon mask is the event tap's carbonModifiers), and which shortcuts are refused.
//
// A global shortcut swallows its key everywhere, so a recorded shortcut must hold Command or
// Control: Shift+K alone would eat every typed "K". The platform's editing shortcuts (its editing
// modifier, Command here and Control on Linux, alone with C, V, X, Z or A, and with Shift and Z)
// are refused like Command+Q: they are the program's own synthesised copy and paste, and the
// keys every application edits with.

#include "app/Shortcut.h"

#include <cstdint>
#include <optional>
#include <variant>

namespace lq {

/// What a key-down does while the recorder waits for a shortcut.
namespace RecorderKey {
/// Escape: recording ends, nothing changes.
struct Cancel {
    friend bool operator==(Cancel, Cancel) = default;
};
/// Recording goes on (no Command or Control held).
struct Ignore {
    friend bool operator==(Ignore, Ignore) = default;
};
} // namespace RecorderKey
using RecorderKeyOutcome = std::variant<RecorderKey::Cancel, RecorderKey::Ignore, Shortcut>;

/// The outcome of a key-down (macOS key code and event flags) while recording.
RecorderKeyOutcome recorderKeyOutcome(std::uint16_t keyCode, std::uint64_t eventFlags);

/// Whether a captured shortcut is refused: Command alone with H, Q, W or Tab; the editing
/// modifier (a Carbon mask) alone with C, V, X, Z or A, or with Shift and Z.
bool isRefusedRecording(const Shortcut& shortcut, std::uint32_t editingModifier = Shortcut::kCommand);

} // namespace lq
